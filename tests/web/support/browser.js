// Starts the system's Chromium once per test file and opens pages of the local test server with
// the fake bridge in place.
import { chromium } from "playwright-core";
import { addFakeBridge } from "./fake_bridge.js";
import { startServer } from "./server.js";

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// How long any wait for the page may take before the test fails. Generous, because a busy
// machine runs several browsers at once; a passing wait ends as soon as its condition holds.
const DEADLINE_MS = 30000;

export const SETTINGS_WINDOW = { width: 440, height: 640 };
export const INDICATOR_WINDOW = { width: 300, height: 130 };

export async function startBrowser() {
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
  });
  // One context for the whole file: a new page in it is much cheaper than a new context, and the
  // pages keep no storage that could leak from one test into the next.
  const context = await browser.newContext();
  const pages = [];

  // Opens `path` with the fake bridge answering from `script`. `beforeLoad` runs on the page
  // before navigation (for example to install the test clock).
  async function open(path, options = {}) {
    const { script = {}, colorScheme = "light", viewport = SETTINGS_WINDOW, beforeLoad } = options;
    const page = await context.newPage();
    pages.push(page);
    page.setDefaultTimeout(DEADLINE_MS);
    await page.setViewportSize(viewport);
    await page.emulateMedia({ colorScheme });
    await addFakeBridge(page, script);
    if (beforeLoad) await beforeLoad(page);
    await page.goto(`${server.origin}${path}`);
    return page;
  }

  // Closes the pages opened so far, so that their timers stop costing time in later tests.
  async function closePages() {
    for (const page of pages.splice(0)) await page.close();
  }

  async function close() {
    await context.close();
    await browser.close();
    await server.close();
  }

  return { open, closePages, close };
}
