import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import { startBrowser } from "./support/browser.js";
import { commandNames, settle, settled, waitForCalls } from "./support/fake_bridge.js";
import { BRAVE, CHROME, record, scriptWithRecord, startupScript } from "./support/settings_fixture.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
afterEach(() => browser.closePages());
after(() => browser.close());

const HELD = { hold: true };

describe("settings page document", () => {
  test("head holds its elements in order", async () => {
    const page = await browser.open("/index.html", { script: startupScript({ get_settings: HELD }) });
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      doctype: document.doctype?.name,
      title: document.title,
      children: [...document.head.children].map((node) => {
        const attributes = node.getAttributeNames().map((name) => `${name}=${node.getAttribute(name)}`);
        return [node.tagName.toLowerCase(), ...attributes].join(" ");
      }),
    }));
    assert.equal(head.doctype, "html");
    assert.equal(head.lang, "en");
    assert.equal(head.title, "Tarrymark");
    assert.deepEqual(head.children, [
      "meta charset=UTF-8",
      "meta name=viewport content=width=device-width, initial-scale=1.0",
      "title",
      "script type=module crossorigin= src=/assets/main-DHrqu1Xf.js",
      "link rel=modulepreload crossorigin= href=/assets/event-CeUwoVRS.js",
      "link rel=stylesheet crossorigin= href=/assets/main-igoAuN4D.css",
    ]);
  });

  test("shows its static texts until the settings arrive", async () => {
    const page = await browser.open("/index.html", { script: startupScript({ get_settings: HELD }) });
    await waitForCalls(page, "get_settings");
    const view = await page.evaluate(() => {
      const text = (selector) => document.querySelector(selector).innerText;
      return {
        banner: document.getElementById("ax-banner").hidden,
        bannerText: text("#ax-banner p"),
        grant: text("#ax-grant"),
        headings: [...document.querySelectorAll("h2")].map((h) => h.textContent),
        subs: [...document.querySelectorAll("section .sub")].map((p) => p.innerText),
        switches: ["enabled", "overlay", "autostart"].map((id) => document.getElementById(id).checked),
        label: text("#delay-label"),
        slider: ["min", "max", "step", "value"].map((name) =>
          document.getElementById("delay").getAttribute(name),
        ),
        rows: document.querySelectorAll("#excluded-list li").length,
        suggestions: document.getElementById("suggestions").hidden,
        addApp: text("#add-app"),
      };
    });
    assert.deepEqual(view, {
      banner: true,
      bannerText: "Tarrymark needs Accessibility access to see keystrokes.",
      grant: "Grant Access",
      headings: ["Guard enabled", "Hold duration", "Show hold indicator", "Launch at login", "Excluded apps"],
      subs: [
        "Hold \u2318Q to quit instead of a single press.",
        "On-screen progress while \u2318Q is held.",
        "\u2318Q passes straight through to these apps. Use this for apps with " +
          "their own hold-to-quit protection, like Chrome.",
        "Installed apps with built-in protection:",
      ],
      switches: [false, false, false],
      label: "1.2 s",
      slider: ["300", "3000", "100", null],
      rows: 0,
      suggestions: true,
      addApp: "Add App\u2026",
    });
  });
});

describe("start-up sequence", () => {
  test("asks one step after the other, each once the previous has answered", async () => {
    const page = await browser.open("/index.html", {
      script: startupScript({
        get_settings: HELD,
        "autostart.is_enabled": HELD,
        get_suggestions: HELD,
        ax_status: HELD,
      }),
    });
    await waitForCalls(page, "get_settings");
    assert.deepEqual(await commandNames(page), ["event.listen", "event.listen", "get_settings"]);
    const subscribed = await page.evaluate(() =>
      window.__fake.calls.slice(0, 2).map((call) => call.args.event),
    );
    assert.deepEqual(subscribed, ["settings-changed", "ax-changed"]);

    const stored = record({ delay_ms: 2500, show_overlay: false, excluded: [CHROME] });
    await settle(page, "get_settings", { value: stored });
    assert.equal((await commandNames(page)).at(-1), "autostart.is_enabled");
    // The record is drawn before launch at login has answered.
    assert.equal(await page.textContent("#delay-label"), "2.5 s");
    assert.equal(await page.isChecked("#overlay"), false);

    await settle(page, "autostart.is_enabled", { value: true });
    assert.equal((await commandNames(page)).at(-1), "get_suggestions");
    assert.equal(await page.isChecked("#autostart"), true);

    await settle(page, "get_suggestions", { value: [BRAVE] });
    assert.deepEqual((await commandNames(page)).slice(2), [
      "get_settings",
      "autostart.is_enabled",
      "get_suggestions",
      "ax_status",
    ]);
    assert.deepEqual(await page.pageErrors(), []);
  });

  const stops = [
    {
      name: "get_settings failing ends the sequence at once",
      failing: "get_settings",
      calledAfter: [],
      check: async (page) => {
        assert.equal(await page.locator("#excluded-list li").count(), 0);
        assert.equal(await page.textContent("#delay-label"), "1.2 s");
      },
    },
    {
      name: "launch-at-login query failing shows the switch off and goes on",
      failing: "autostart.is_enabled",
      calledAfter: ["get_suggestions", "ax_status"],
      check: async (page) => assert.equal(await page.isChecked("#autostart"), false),
    },
    {
      name: "get_suggestions failing ends the sequence before the banner check",
      failing: "get_suggestions",
      calledAfter: [],
      check: async (page) => {
        assert.equal(await page.isHidden("#suggestions"), true);
        assert.equal(await page.isHidden("#ax-banner"), true);
      },
    },
  ];
  for (const { name, failing, calledAfter, check } of stops) {
    test(name, async () => {
      const page = await browser.open("/index.html", {
        script: scriptWithRecord({ excluded: [CHROME] }, { [failing]: HELD }),
      });
      await waitForCalls(page, failing);
      await settle(page, failing, { error: "refused" });
      if (calledAfter.includes("ax_status")) await waitForCalls(page, "ax_status");
      await settled(page);
      const names = await commandNames(page);
      assert.deepEqual(names.slice(names.indexOf(failing) + 1), calledAfter);
      await check(page);
      assert.deepEqual(await page.pageErrors(), []);
    });
  }
});
