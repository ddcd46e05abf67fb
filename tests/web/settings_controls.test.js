import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import { SETTINGS_WINDOW, startBrowser } from "./support/browser.js";
import { callsOf, settled, setReplies, waitForCalls } from "./support/fake_bridge.js";
import {
  ARC,
  openSettings,
  record,
  scriptWithRecord,
  startupScript,
} from "./support/settings_fixture.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
afterEach(() => browser.closePages());
after(() => browser.close());

const sent = async (page) => (await callsOf(page, "set_settings")).map((call) => call.args.settings);

describe("switches", () => {
  const switches = [
    { id: "enabled", field: "enabled" },
    { id: "overlay", field: "show_overlay" },
  ];
  for (const { id, field } of switches) {
    test(`clicking ${id} sends the whole record with ${field} changed`, async () => {
      const start = record({ delay_ms: 1700, excluded: [ARC] });
      const page = await openSettings(browser, startupScript({ get_settings: { value: start } }));
      await setReplies(page, "set_settings", { value: null });
      await page.click(`label:has(#${id})`);
      await waitForCalls(page, "set_settings");
      await page.click(`label:has(#${id})`);
      await waitForCalls(page, "set_settings", 2);
      assert.deepEqual(await sent(page), [{ ...start, [field]: false }, start]);
    });
  }

  test("a failing set_settings leaves the switch where the user put it and keeps the change", async () => {
    const page = await openSettings(browser, startupScript());
    await setReplies(page, "set_settings", { error: "refused" });
    await page.click("label:has(#enabled)");
    await waitForCalls(page, "set_settings");
    await settled(page);
    assert.equal(await page.isChecked("#enabled"), false);
    await page.click("label:has(#overlay)");
    await waitForCalls(page, "set_settings", 2);
    assert.deepEqual(await sent(page), [
      record({ enabled: false }),
      record({ enabled: false, show_overlay: false }),
    ]);
    assert.deepEqual(await page.pageErrors(), []);
  });

  test("launch at login is switched through the shell and never read back", async () => {
    const page = await openSettings(browser, startupScript());
    await setReplies(page, "autostart.enable", { value: null });
    await setReplies(page, "autostart.disable", { error: "not registered" });
    await page.click("label:has(#autostart)");
    await waitForCalls(page, "autostart.enable");
    await page.click("label:has(#autostart)");
    await waitForCalls(page, "autostart.disable");
    await settled(page);
    // A failing disable leaves the switch as the user set it.
    assert.equal(await page.isChecked("#autostart"), false);
    assert.equal((await callsOf(page, "autostart.is_enabled")).length, 1);
    assert.deepEqual(await sent(page), []);
    assert.deepEqual(await page.pageErrors(), []);
  });

  test("Grant Access opens the system settings and leaves the banner up", async () => {
    const script = startupScript({ ax_status: [{ value: false }, { hold: true }] });
    const page = await openSettings(browser, script);
    await page.waitForSelector("#ax-banner", { state: "visible" });
    await setReplies(page, "open_ax_settings", { value: null });
    await page.click("#ax-grant");
    await waitForCalls(page, "open_ax_settings");
    await settled(page);
    assert.equal(await page.isVisible("#ax-banner"), true);
  });
});

describe("hold duration slider", () => {
  test("dragging updates the text at every step and sends one record on release", async () => {
    const page = await openSettings(browser, scriptWithRecord({ excluded: [ARC] }));
    await setReplies(page, "set_settings", { value: null });
    const box = await page.locator("#delay").boundingBox();
    const y = box.y + box.height / 2;
    const at = (fraction) => box.x + box.width * fraction;

    await page.mouse.move(at(0.35), y);
    await page.mouse.down();
    const seen = [];
    for (const fraction of [0.5, 0.7, 0.9]) {
      await page.mouse.move(at(fraction), y, { steps: 4 });
      const [value, label] = await page.evaluate(() => [
        document.getElementById("delay").value,
        document.getElementById("delay-label").textContent,
      ]);
      assert.equal(label, `${(Number(value) / 1000).toFixed(1)} s`);
      seen.push(Number(value));
    }
    assert.ok(seen[0] < seen[1] && seen[1] < seen[2], `slider values ${seen} should rise`);
    await settled(page);
    assert.deepEqual(await sent(page), [], "nothing is sent while dragging");

    await page.mouse.up();
    await waitForCalls(page, "set_settings");
    await settled(page);
    const released = Number(await page.inputValue("#delay"));
    assert.deepEqual(await sent(page), [record({ delay_ms: released, excluded: [ARC] })]);
  });

  const formats = [
    { delay_ms: 300, text: "0.3 s", slider: "300" },
    { delay_ms: 3000, text: "3.0 s", slider: "3000" },
    { delay_ms: 1234, text: "1.2 s", slider: "1200" },
    { delay_ms: 5000, text: "5.0 s", slider: "3000" },
    { delay_ms: 0, text: "0.0 s", slider: "300" },
  ];
  for (const { delay_ms, text, slider } of formats) {
    test(`a stored ${delay_ms} ms reads ${text}, the slider at ${slider}`, async () => {
      const page = await openSettings(browser, scriptWithRecord({ delay_ms }));
      assert.equal(await page.textContent("#delay-label"), text);
      assert.equal(await page.inputValue("#delay"), slider);
    });
  }

  test("an out-of-range duration stays in the record until the slider moves", async () => {
    const page = await openSettings(browser, scriptWithRecord({ delay_ms: 5000 }));
    await setReplies(page, "set_settings", { value: null });
    await page.click("label:has(#overlay)");
    await waitForCalls(page, "set_settings");
    assert.equal((await sent(page))[0].delay_ms, 5000);

    await page.focus("#delay");
    await page.keyboard.press("ArrowLeft");
    await waitForCalls(page, "set_settings", 2);
    assert.equal((await sent(page))[1].delay_ms, 2900);
    assert.equal(await page.textContent("#delay-label"), "2.9 s");
  });
});

test("the settings window fits its content without a horizontal scroll bar", async () => {
  const page = await openSettings(browser, startupScript(), { viewport: SETTINGS_WINDOW });
  const [scrollWidth, clientWidth] = await page.evaluate(() => [
    document.documentElement.scrollWidth,
    document.documentElement.clientWidth,
  ]);
  assert.ok(scrollWidth <= clientWidth, `content ${scrollWidth} px wide in a ${clientWidth} px window`);
});
