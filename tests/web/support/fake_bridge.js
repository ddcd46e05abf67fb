// A scripted stand-in for the native side of the command bridge. It runs in the page before any
// page script, records every call and answers it from a per-test script:
//   { value }        answers at once with the value (null when left out)
//   { error }        fails at once with the error text
//   { hold: true }   waits until the test settles it with settle(page, cmd, reply)
// A command's entry is one reply or a list of replies used in turn, the last one repeated.
// A command without an entry fails, so an unexpected call cannot pass unnoticed.

function installFakeBridge(script) {
  const calls = [];
  const held = [];
  const queues = new Map();
  const setReplies = (cmd, replies) => queues.set(cmd, Array.isArray(replies) ? [...replies] : [replies]);
  for (const [cmd, replies] of Object.entries(script)) setReplies(cmd, replies);

  const nextReply = (cmd) => {
    const queue = queues.get(cmd);
    if (!queue) return { error: `unexpected command ${cmd}` };
    return queue.length > 1 ? queue.shift() : queue[0];
  };
  const envelope = (reply) =>
    "error" in reply ? { ok: false, error: reply.error } : { ok: true, value: reply.value ?? null };

  window.__fake = {
    calls,
    deliver(event, payload) {
      const subscriptions = calls.filter((call) => call.cmd === "event.listen" && call.args.event === event);
      if (subscriptions.length === 0) throw new Error(`the page did not subscribe to ${event}`);
      for (const { args } of subscriptions) {
        window.__tarrymark_deliver(args.handler, event, JSON.stringify(payload));
      }
    },
    script: setReplies,
    // One turn of the event loop, so that every answer already given has been handled. A message
    // channel is used because the test clock does not replace it.
    turn: () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      }),
    settle(cmd, reply) {
      const index = held.findIndex((entry) => entry.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [entry] = held.splice(index, 1);
      entry.resolve(envelope(reply));
    },
  };
  window.webkit = {
    messageHandlers: {
      tarrymark: {
        postMessage(message) {
          // A copy, as the real bridge serialises the message when it is posted.
          const call = JSON.parse(JSON.stringify(message));
          calls.push(call);
          const reply = nextReply(call.cmd);
          if (reply.hold) return new Promise((resolve) => held.push({ cmd: call.cmd, resolve }));
          return Promise.resolve(envelope(reply));
        },
      },
    },
  };
}

export async function addFakeBridge(page, script) {
  await page.addInitScript(installFakeBridge, { "event.listen": { value: null }, ...script });
}

export async function settle(page, cmd, reply) {
  await page.evaluate(({ cmd, reply }) => {
    window.__fake.settle(cmd, reply);
    return window.__fake.turn();
  }, { cmd, reply });
}

export const settled = (page) => page.evaluate(() => window.__fake.turn());

export async function setReplies(page, cmd, replies) {
  await page.evaluate(({ cmd, replies }) => window.__fake.script(cmd, replies), { cmd, replies });
}

export const calls = (page) => page.evaluate(() => window.__fake.calls);

export const commandNames = async (page) => (await calls(page)).map((call) => call.cmd);

export const callsOf = async (page, cmd) => (await calls(page)).filter((call) => call.cmd === cmd);

// Waits until the page has made `count` calls of `cmd`.
export async function waitForCalls(page, cmd, count = 1) {
  await page.waitForFunction(
    ({ cmd, count }) => window.__fake.calls.filter((call) => call.cmd === cmd).length >= count,
    { cmd, count },
  );
}

// Sends an event the way the native side does, to the handler that the page subscribed with.
export async function deliver(page, event, payload = null) {
  await page.evaluate(({ event, payload }) => window.__fake.deliver(event, payload), { event, payload });
}
