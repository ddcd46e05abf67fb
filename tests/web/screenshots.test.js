// Pictures of both pages in both colour schemes at their window sizes, for people to look at,
// each checked for what it must show: the window's size and the colours of that scheme.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { after, afterEach, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { INDICATOR_WINDOW, SETTINGS_WINDOW, startBrowser } from "./support/browser.js";
import { deliver } from "./support/fake_bridge.js";
import { longestRun, near, screenshotPixels } from "./support/screenshot_pixels.js";
import { ARC, BRAVE, CHROME, openSettings, record, startupScript } from "./support/settings_fixture.js";

const OUT = fileURLToPath(new URL("../../test-artifacts/pages/", import.meta.url));

const ACCENT = "#30d158";
const INDICATOR_BACKGROUND = "#1c1c1e";
// What each scheme draws behind the page and in the permission banner.
const SCHEMES = {
  light: { page: "#ffffff", banner: "#fff3cd" },
  dark: { page: "#121212", banner: "#3a3020" },
};
// The banner spans the page's 400 px content width; its padding rows hold no text.
const BANNER_WIDTH = 400;
// The indicator's track is 240 px wide; after 40 % of the hold its fill is at least 96 px.
const TRACK_WIDTH = 240;

let browser;
before(async () => {
  browser = await startBrowser();
  await mkdir(OUT, { recursive: true });
});
afterEach(() => browser.closePages());
after(() => browser.close());

// Saves the picture and gives its pixels, which must cover the window exactly.
async function shoot(page, name, size, options = {}) {
  const png = await page.screenshot(options);
  await writeFile(`${OUT}${name}.png`, png);
  const pixels = await screenshotPixels(page, png);
  assert.deepEqual({ width: pixels.width, height: pixels.height }, size);
  return pixels;
}

const runOf = (pixels, colour) => longestRun(pixels, (pixel) => near(pixel, colour));

for (const [colorScheme, colours] of Object.entries(SCHEMES)) {
  test(`settings page, ${colorScheme}`, async () => {
    const page = await openSettings(
      browser,
      startupScript({
        get_settings: { value: record({ delay_ms: 1500, excluded: [CHROME, ARC] }) },
        "autostart.is_enabled": { value: true },
        get_suggestions: { value: [BRAVE] },
        ax_status: [{ value: false }, { hold: true }],
      }),
      { colorScheme, viewport: SETTINGS_WINDOW },
    );
    await page.waitForSelector("#ax-banner", { state: "visible" });
    const pixels = await shoot(page, `settings-${colorScheme}`, SETTINGS_WINDOW);
    assert.ok(near(pixels.at(5, 5), colours.page), `page background ${pixels.at(5, 5)}`);
    assert.ok(runOf(pixels, colours.banner) >= BANNER_WIDTH - 20, "no banner across the page");
    // The accent is the same in both schemes: the guard switch and the slider's filled part.
    assert.ok(runOf(pixels, ACCENT) >= 100, "no slider fill in the accent colour");
  });

  test(`settings page with an empty list, ${colorScheme}`, async () => {
    const page = await openSettings(browser, startupScript(), { colorScheme, viewport: SETTINGS_WINDOW });
    const pixels = await shoot(page, `settings-empty-${colorScheme}`, SETTINGS_WINDOW);
    assert.ok(near(pixels.at(5, 5), colours.page), `page background ${pixels.at(5, 5)}`);
    assert.equal(runOf(pixels, colours.banner), 0, "a banner while the permission is there");
  });

  test(`hold indicator filling and fired, ${colorScheme}`, async () => {
    const page = await browser.open("/overlay.html", { colorScheme, viewport: INDICATOR_WINDOW });
    await page.waitForFunction(() => window.__fake.calls.length === 3);
    await deliver(page, "charge-start", { name: "Safari", delay_ms: 8000 });
    await page.waitForFunction(() => document.getElementById("fill").getBoundingClientRect().width >= 96);
    const filling = await shoot(page, `overlay-filling-${colorScheme}`, INDICATOR_WINDOW, {
      omitBackground: true,
    });
    // Transparent around the rounded panel, which is dark in both schemes.
    assert.equal(filling.at(0, 0)[3], 0, "the window's corner is not transparent");
    assert.ok(near(filling.at(20, 65), INDICATOR_BACKGROUND), `panel ${filling.at(20, 65)}`);
    assert.ok(runOf(filling, ACCENT) >= 96, "the bar has not filled");
    await deliver(page, "charge-fire");
    await page.waitForFunction(() => document.getElementById("hint").textContent === "Quit");
    const fired = await shoot(page, `overlay-fired-${colorScheme}`, INDICATOR_WINDOW, {
      omitBackground: true,
    });
    assert.ok(runOf(fired, ACCENT) >= TRACK_WIDTH - 8, "the fired bar is not full");
  });
}
