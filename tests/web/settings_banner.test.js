import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";
import { startBrowser } from "./support/browser.js";
import { callsOf, deliver, settled, setReplies } from "./support/fake_bridge.js";
import { openSettings, startupScript } from "./support/settings_fixture.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
afterEach(() => browser.closePages());
after(() => browser.close());

const START = new Date("2024-06-01T09:00:00Z").getTime();

// The page's timers run only when the test moves its clock on. The pause lies well ahead of the
// start, since the clock runs on until it is paused.
const pausedClock = async (page) => {
  await page.clock.install({ time: START });
  await page.clock.pauseAt(START + 60000);
};

async function openWithClock(script) {
  const page = await openSettings(browser, script, { beforeLoad: pausedClock });
  return page;
}

async function pollsAfter(page, ms) {
  await page.clock.runFor(ms);
  await settled(page);
  return (await callsOf(page, "ax_status")).length;
}

test("a missing permission is asked again every 1500 ms until it is granted", async () => {
  const answers = [{ value: false }, { value: false }, { value: true }];
  const page = await openWithClock(startupScript({ ax_status: answers }));
  await settled(page);
  assert.equal(await page.isVisible("#ax-banner"), true);

  assert.equal(await pollsAfter(page, 1499), 1);
  assert.equal(await pollsAfter(page, 1), 2);
  assert.equal(await page.isVisible("#ax-banner"), true);
  assert.equal(await pollsAfter(page, 1500), 3);
  assert.equal(await page.isHidden("#ax-banner"), true);
  // A true answer ends the chain.
  assert.equal(await pollsAfter(page, 15000), 3);
});

test("ax-changed starts one more chain, which repeats while the answer is false", async () => {
  const page = await openWithClock(startupScript({ ax_status: { value: true } }));
  await settled(page);
  assert.equal(await page.isHidden("#ax-banner"), true);

  await setReplies(page, "ax_status", [{ value: false }, { value: false }, { value: true }]);
  await deliver(page, "ax-changed");
  await settled(page);
  assert.equal((await callsOf(page, "ax_status")).length, 2);
  assert.equal(await page.isVisible("#ax-banner"), true);
  assert.equal(await pollsAfter(page, 1500), 3);
  assert.equal(await pollsAfter(page, 1500), 4);
  assert.equal(await page.isHidden("#ax-banner"), true);
  assert.equal(await pollsAfter(page, 15000), 4);
});

test("an ax-changed while a chain waits runs beside it; both end at their first true", async () => {
  const page = await openWithClock(startupScript({ ax_status: { value: false } }));
  await settled(page);
  await page.clock.runFor(500);
  await deliver(page, "ax-changed");
  await settled(page);
  assert.equal((await callsOf(page, "ax_status")).length, 2);
  // The first chain asks at 1500 ms, the second at 2000 ms.
  assert.equal(await pollsAfter(page, 1000), 3);
  assert.equal(await pollsAfter(page, 500), 4);
  await setReplies(page, "ax_status", { value: true });
  assert.equal(await pollsAfter(page, 1000), 5);
  assert.equal(await pollsAfter(page, 500), 6);
  assert.equal(await pollsAfter(page, 15000), 6);
  assert.equal(await page.isHidden("#ax-banner"), true);
});

test("a failing check ends the chain and the banner keeps its state until ax-changed", async () => {
  const page = await openWithClock(startupScript({ ax_status: [{ value: false }, { error: "refused" }] }));
  await settled(page);
  assert.equal(await pollsAfter(page, 1500), 2);
  assert.equal(await page.isVisible("#ax-banner"), true);
  assert.equal(await pollsAfter(page, 15000), 2);
  assert.equal(await page.isVisible("#ax-banner"), true);

  await setReplies(page, "ax_status", { value: true });
  await deliver(page, "ax-changed");
  await settled(page);
  assert.equal(await page.isHidden("#ax-banner"), true);
  assert.deepEqual(await page.pageErrors(), []);
});
