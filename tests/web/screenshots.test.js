// Pictures of both pages in both colour schemes at their window sizes, for people to look at.
import assert from "node:assert/strict";
import { mkdir, stat } from "node:fs/promises";
import { after, afterEach, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { INDICATOR_WINDOW, SETTINGS_WINDOW, startBrowser } from "./support/browser.js";
import { deliver } from "./support/fake_bridge.js";
import { ARC, BRAVE, CHROME, openSettings, record, startupScript } from "./support/settings_fixture.js";

const OUT = fileURLToPath(new URL("../../test-artifacts/pages/", import.meta.url));

let browser;
before(async () => {
  browser = await startBrowser();
  await mkdir(OUT, { recursive: true });
});
afterEach(() => browser.closePages());
after(() => browser.close());

async function shoot(page, name, options = {}) {
  const path = `${OUT}${name}.png`;
  await page.screenshot({ path, ...options });
  assert.ok((await stat(path)).size > 0);
}

for (const colorScheme of ["light", "dark"]) {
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
    await shoot(page, `settings-${colorScheme}`);
  });

  test(`settings page with an empty list, ${colorScheme}`, async () => {
    const page = await openSettings(browser, startupScript(), { colorScheme, viewport: SETTINGS_WINDOW });
    await shoot(page, `settings-empty-${colorScheme}`);
  });

  test(`hold indicator filling and fired, ${colorScheme}`, async () => {
    const page = await browser.open("/overlay.html", { colorScheme, viewport: INDICATOR_WINDOW });
    await page.waitForFunction(() => window.__fake.calls.length === 3);
    await deliver(page, "charge-start", { name: "Safari", delay_ms: 8000 });
    await page.waitForFunction(() => document.getElementById("fill").getBoundingClientRect().width >= 96);
    await shoot(page, `overlay-filling-${colorScheme}`, { omitBackground: true });
    await deliver(page, "charge-fire");
    await shoot(page, `overlay-fired-${colorScheme}`, { omitBackground: true });
  });
}
