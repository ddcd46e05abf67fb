// The shell's page-side module: command calls over the command bridge and event subscriptions on
// the event bus. Both pages import it; it adds nothing to the page's global scope but the hook
// through which the native side delivers events.

const bridge = () => window.webkit.messageHandlers.tarrymark;

// Calls a command with a JSON argument object. Resolves with the command's JSON reply, rejects
// with its error text.
export async function invoke(cmd, args = {}) {
  const reply = await bridge().postMessage({ cmd, args });
  if (reply && reply.ok) return reply.value;
  throw reply && typeof reply.error === "string" ? reply.error : "command bridge failure";
}

const handlers = new Map();
let nextHandler = 1;

Object.defineProperty(window, "__tarrymark_deliver", {
  value(handler, event, payloadJson) {
    const entry = handlers.get(handler);
    if (!entry || entry.event !== event) return;
    entry.callback({ event, id: handler, payload: JSON.parse(payloadJson) });
  },
  enumerable: false,
});

// Subscribes to an event sent to this page's window. Resolves with the unsubscribe operation.
export async function listen(event, callback) {
  const handler = nextHandler++;
  handlers.set(handler, { event, callback });
  try {
    await invoke("event.listen", { event, handler });
  } catch (error) {
    handlers.delete(handler);
    throw error;
  }
  return async () => {
    handlers.delete(handler);
    await invoke("event.unlisten", { event, handler });
  };
}

// Fetches the preloaded modules when the web view does not know modulepreload, so that they are
// in its cache before the page script imports them.
function preloadFallback() {
  const link = document.createElement("link");
  if (link.relList && link.relList.supports && link.relList.supports("modulepreload")) return;
  for (const preload of document.querySelectorAll('link[rel="modulepreload"]')) {
    fetch(preload.href, { credentials: preload.crossOrigin === "use-credentials" ? "include" : "same-origin" });
  }
}
preloadFallback();
