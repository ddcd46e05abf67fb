import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import { startBrowser } from "./support/browser.js";
import {
  callsOf,
  commandNames,
  deliver,
  settle,
  settled,
  setReplies,
  waitForCalls,
} from "./support/fake_bridge.js";
import {
  ARC,
  BRAVE,
  CHROME,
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

const rows = (page) =>
  page.$$eval("#excluded-list li", (items) =>
    items.map((item) => ({
      className: item.className,
      name: item.querySelector("div > div:first-child")?.textContent ?? null,
      bundle: item.querySelector(".bundle")?.textContent ?? null,
      button: item.querySelector("button")?.textContent ?? null,
      text: item.children.length === 0 ? item.textContent : null,
    })),
  );

const chips = (page) =>
  page.$$eval("#suggestion-chips button", (buttons) => buttons.map((b) => b.textContent));

describe("exclusion list", () => {
  test("an empty list shows one italic row in the secondary colour, without a button", async () => {
    const page = await openSettings(browser, startupScript());
    assert.deepEqual(await rows(page), [
      { className: "empty", name: null, bundle: null, button: null, text: "No excluded apps" },
    ]);
    const look = await page.$eval("#excluded-list li", (item) => ({
      fontStyle: getComputedStyle(item).fontStyle,
      color: getComputedStyle(item).color,
      sub: getComputedStyle(document.querySelector(".sub")).color,
    }));
    assert.equal(look.fontStyle, "italic");
    assert.equal(look.color, look.sub);
  });

  test("one row per entry in list order, duplicates each with their own Remove", async () => {
    const duplicate = { bundle_id: CHROME.bundle_id, name: "Chrome (old copy)" };
    const page = await openSettings(
      browser,
      scriptWithRecord({ excluded: [CHROME, ARC, duplicate] }),
    );
    const row = (app) => ({
      className: "",
      name: app.name,
      bundle: app.bundle_id,
      button: "Remove",
      text: null,
    });
    assert.deepEqual(await rows(page), [row(CHROME), row(ARC), row(duplicate)]);

    await setReplies(page, "remove_excluded_app", { value: record({ excluded: [ARC] }) });
    await setReplies(page, "get_suggestions", { value: [CHROME] });
    await page.locator("#excluded-list li").nth(2).getByRole("button", { name: "Remove" }).click();
    await waitForCalls(page, "get_suggestions", 2);
    await settled(page);
    assert.deepEqual((await callsOf(page, "remove_excluded_app")).map((call) => call.args), [
      { bundleId: CHROME.bundle_id },
    ]);
    assert.deepEqual(await rows(page), [row(ARC)]);
    assert.deepEqual(await chips(page), [CHROME.name]);
  });

  test("a failing remove leaves the list as it was", async () => {
    const page = await openSettings(browser, scriptWithRecord({ excluded: [ARC] }));
    await setReplies(page, "remove_excluded_app", { error: "refused" });
    await page.getByRole("button", { name: "Remove" }).click();
    await waitForCalls(page, "remove_excluded_app");
    await settled(page);
    assert.deepEqual((await rows(page)).map((r) => r.name), [ARC.name]);
    assert.equal((await callsOf(page, "get_suggestions")).length, 1);
    assert.deepEqual(await page.pageErrors(), []);
  });

  test("markup in names and bundle identifiers is shown as written", async () => {
    const tricky = {
      bundle_id: "<i>com.example</i>&amp;",
      name: '<img src=x onerror="window.__hit=1">Tools & <b>Co</b>',
    };
    const page = await openSettings(
      browser,
      scriptWithRecord({ excluded: [tricky] }, { get_suggestions: { value: [tricky] } }),
    );
    const [row] = await rows(page);
    assert.equal(row.name, tricky.name);
    assert.equal(row.bundle, tricky.bundle_id);
    assert.deepEqual(await chips(page), [tricky.name]);
    const injected = await page.evaluate(
      () => document.querySelectorAll("#excluded-list img, #excluded-list i, #suggestion-chips img").length,
    );
    assert.equal(injected, 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
  });
});

describe("suggestions", () => {
  test("an empty answer hides the whole block, caption included", async () => {
    const page = await openSettings(browser, startupScript({ get_suggestions: { value: [] } }));
    assert.equal(await page.isHidden("#suggestions"), true);
    assert.equal(await page.isHidden("text=Installed apps with built-in protection:"), true);
  });

  test("one button per suggestion in answer order, each marked with a plus", async () => {
    const page = await openSettings(browser, startupScript({ get_suggestions: { value: [BRAVE, ARC] } }));
    assert.equal(await page.isVisible("#suggestions"), true);
    assert.deepEqual(await chips(page), [BRAVE.name, ARC.name]);
    const plus = await page.$eval("#suggestion-chips button", (b) => getComputedStyle(b, "::before").content);
    assert.equal(plus, '"+ "');
  });

  test("adding a suggestion takes over the answer and no longer offers it", async () => {
    const page = await openSettings(browser, startupScript({ get_suggestions: { value: [BRAVE, ARC] } }));
    await setReplies(page, "add_excluded", { value: record({ excluded: [BRAVE] }) });
    await setReplies(page, "get_suggestions", { value: [ARC] });
    await page.getByRole("button", { name: BRAVE.name }).click();
    await waitForCalls(page, "get_suggestions", 2);
    await settled(page);
    assert.deepEqual((await callsOf(page, "add_excluded")).map((call) => call.args), [{ app: BRAVE }]);
    assert.deepEqual((await rows(page)).map((r) => r.name), [BRAVE.name]);
    assert.deepEqual(await chips(page), [ARC.name]);

    // The last suggestion taken hides the block again.
    await setReplies(page, "add_excluded", { value: record({ excluded: [BRAVE, ARC] }) });
    await setReplies(page, "get_suggestions", { value: [] });
    await page.getByRole("button", { name: ARC.name }).click();
    await waitForCalls(page, "get_suggestions", 3);
    await settled(page);
    assert.equal(await page.isHidden("#suggestions"), true);
    assert.deepEqual(await chips(page), []);
  });

  test("a failing refresh keeps the earlier buttons", async () => {
    const page = await openSettings(browser, startupScript({ get_suggestions: { value: [BRAVE, ARC] } }));
    await setReplies(page, "add_excluded", { value: record({ excluded: [BRAVE] }) });
    await setReplies(page, "get_suggestions", { error: "refused" });
    await page.getByRole("button", { name: BRAVE.name }).click();
    await waitForCalls(page, "get_suggestions", 2);
    await settled(page);
    assert.deepEqual((await rows(page)).map((r) => r.name), [BRAVE.name]);
    assert.deepEqual(await chips(page), [BRAVE.name, ARC.name]);
    assert.deepEqual(await page.pageErrors(), []);
  });
});

describe("adding an app from a file", () => {
  test("opens the dialog on /Applications with the app filter, then adds the chosen path", async () => {
    const page = await openSettings(browser, startupScript());
    await setReplies(page, "dialog.open", { value: "/Applications/Arc.app" });
    await setReplies(page, "add_excluded_app", { value: record({ excluded: [ARC] }) });
    await page.click("#add-app");
    await waitForCalls(page, "get_suggestions", 2);
    await settled(page);
    assert.deepEqual((await callsOf(page, "dialog.open")).map((call) => call.args), [
      { options: { defaultPath: "/Applications", filters: [{ name: "Application", extensions: ["app"] }] } },
    ]);
    assert.deepEqual((await callsOf(page, "add_excluded_app")).map((call) => call.args), [
      { path: "/Applications/Arc.app" },
    ]);
    assert.deepEqual((await rows(page)).map((r) => r.name), [ARC.name]);
  });

  const endings = [
    { name: "a cancelled dialog sends no command", dialog: { value: null }, adds: 0 },
    { name: "a failing dialog sends no command", dialog: { error: "no dialog" }, adds: 0 },
    {
      name: "a path the app cannot read leaves the list unchanged",
      dialog: { value: "/tmp/x.app" },
      adds: 1,
    },
  ];
  for (const { name, dialog, adds } of endings) {
    test(name, async () => {
      const page = await openSettings(browser, startupScript());
      await setReplies(page, "dialog.open", { hold: true });
      await setReplies(page, "add_excluded_app", { error: "Could not read that app's bundle info" });
      await page.click("#add-app");
      await waitForCalls(page, "dialog.open");
      await settle(page, "dialog.open", dialog);
      await settled(page);
      const names = await commandNames(page);
      assert.deepEqual(names.slice(names.indexOf("dialog.open") + 1), adds ? ["add_excluded_app"] : []);
      assert.deepEqual(await rows(page), [
        { className: "empty", name: null, bundle: null, button: null, text: "No excluded apps" },
      ]);
      assert.deepEqual(await page.pageErrors(), []);
    });
  }
});

test("settings-changed redraws the record but leaves suggestions and launch at login alone", async () => {
  const page = await openSettings(
    browser,
    startupScript({ "autostart.is_enabled": { value: true }, get_suggestions: { value: [BRAVE] } }),
  );
  const changed = record({ enabled: false, delay_ms: 2000, show_overlay: false, excluded: [ARC] });
  await deliver(page, "settings-changed", changed);
  assert.equal(await page.isChecked("#enabled"), false);
  assert.equal(await page.isChecked("#overlay"), false);
  assert.equal(await page.inputValue("#delay"), "2000");
  assert.equal(await page.textContent("#delay-label"), "2.0 s");
  assert.deepEqual((await rows(page)).map((r) => r.name), [ARC.name]);
  assert.equal(await page.isChecked("#autostart"), true);
  assert.deepEqual(await chips(page), [BRAVE.name]);
  await settled(page);
  assert.deepEqual((await commandNames(page)).slice(2), [
    "get_settings",
    "autostart.is_enabled",
    "get_suggestions",
    "ax_status",
  ]);
});

test("what arrives last decides, and the controls stay usable meanwhile", async () => {
  const page = await openSettings(browser, scriptWithRecord({ excluded: [ARC] }));
  await setReplies(page, "remove_excluded_app", { hold: true });
  await setReplies(page, "set_settings", { value: null });
  await page.getByRole("button", { name: "Remove" }).click();
  await waitForCalls(page, "remove_excluded_app");

  await page.click("label:has(#enabled)");
  await waitForCalls(page, "set_settings");
  const [sent] = await callsOf(page, "set_settings");
  assert.deepEqual(sent.args.settings, record({ enabled: false, excluded: [ARC] }));

  await deliver(page, "settings-changed", record({ excluded: [ARC, BRAVE] }));
  assert.deepEqual((await rows(page)).map((r) => r.name), [ARC.name, BRAVE.name]);
  await settle(page, "remove_excluded_app", { value: record({ enabled: false, excluded: [BRAVE] }) });
  assert.deepEqual((await rows(page)).map((r) => r.name), [BRAVE.name]);
  assert.equal(await page.isChecked("#enabled"), false);
});
