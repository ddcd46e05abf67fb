import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";
import { startBrowser } from "./support/browser.js";
import { openSettings, scriptWithRecord } from "./support/settings_fixture.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
afterEach(() => browser.closePages());
after(() => browser.close());

const schemes = {
  light: {
    text: "rgb(29, 29, 31)",
    sub: "rgb(110, 110, 115)",
    line: "rgba(0, 0, 0, 0.1)",
    control: "rgba(120, 120, 128, 0.16)",
    bannerBg: "rgb(255, 243, 205)",
    bannerText: "rgb(102, 77, 3)",
  },
  dark: {
    text: "rgb(245, 245, 247)",
    sub: "rgb(152, 152, 157)",
    line: "rgba(255, 255, 255, 0.12)",
    control: "rgba(120, 120, 128, 0.32)",
    bannerBg: "rgb(58, 48, 32)",
    bannerText: "rgb(255, 214, 10)",
  },
};

for (const [colorScheme, expected] of Object.entries(schemes)) {
  test(`colours follow the ${colorScheme} scheme`, async () => {
    const script = scriptWithRecord({ enabled: true, show_overlay: false }, { ax_status: { value: false } });
    const page = await openSettings(browser, script, { colorScheme });
    await page.waitForSelector("#ax-banner", { state: "visible" });
    // The switches slide into place when the record is drawn.
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const seen = await page.evaluate(() => {
      const style = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo);
      return {
        text: style("body").color,
        sub: style(".sub").color,
        line: style("section").borderBottomColor,
        control: style("#add-app").backgroundColor,
        bannerBg: style("#ax-banner").backgroundColor,
        bannerText: style("#ax-banner").color,
        switchOn: style("#enabled + .knob").backgroundColor,
        switchOff: style("#overlay + .knob").backgroundColor,
        knobOn: style("#enabled + .knob", "::after").transform,
        lastBorder: style("section.excluded").borderBottomStyle,
        canvas: style("html").colorScheme,
      };
    });
    assert.deepEqual(seen, {
      ...expected,
      switchOn: "rgb(48, 209, 88)",
      switchOff: expected.control,
      knobOn: "matrix(1, 0, 0, 1, 16, 0)",
      lastBorder: "none",
      canvas: "light dark",
    });
  });
}

test("the hidden attribute wins over the banner's own layout", async () => {
  const page = await openSettings(browser, scriptWithRecord({}));
  const display = await page.$eval("#ax-banner", (banner) => getComputedStyle(banner).display);
  assert.equal(display, "none");
});
