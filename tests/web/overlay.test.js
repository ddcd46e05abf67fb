import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import { INDICATOR_WINDOW, startBrowser } from "./support/browser.js";
import { calls, deliver } from "./support/fake_bridge.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
afterEach(() => browser.closePages());
after(() => browser.close());

const HOLDING = "Keep holding \u2318Q to quit";

async function openIndicator() {
  const page = await browser.open("/overlay.html", { viewport: INDICATOR_WINDOW });
  await page.waitForFunction(() => window.__fake.calls.length === 3);
  return page;
}

// Delivers an event, when one is given, and reads the indicator in the same task, before the web
// view has drawn. The fill's share of the track is its laid-out width, so a running transition
// shows where it stands.
const deliverAndView = (page, event = null, payload = null) =>
  page.evaluate(
    ({ event, payload }) => {
      if (event) window.__fake.deliver(event, payload);
      const fill = document.getElementById("fill");
      return {
        name: document.getElementById("app-name").textContent,
        hint: document.getElementById("hint").textContent,
        transition: fill.style.transition,
        width: fill.style.width,
        share: fill.getBoundingClientRect().width / document.querySelector(".track").clientWidth,
      };
    },
    { event, payload },
  );

const view = (page) => deliverAndView(page);

// Waits until the fill's share of the track lies within [min, max].
const waitForShare = (page, min, max = 1) =>
  page.waitForFunction(
    ({ min, max }) => {
      const fill = document.getElementById("fill").getBoundingClientRect();
      const share = fill.width / document.querySelector(".track").clientWidth;
      return share >= min && share <= max;
    },
    { min, max },
  );

describe("hold indicator document", () => {
  test("loads with its placeholder texts and subscribes to the three events in order", async () => {
    const page = await openIndicator();
    const subscriptions = (await calls(page)).map((call) => [call.cmd, call.args.event]);
    assert.deepEqual(subscriptions, [
      ["event.listen", "charge-start"],
      ["event.listen", "charge-cancel"],
      ["event.listen", "charge-fire"],
    ]);
    assert.deepEqual(await view(page), { name: "App", hint: HOLDING, transition: "", width: "", share: 0 });
    const structure = await page.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      body: [...document.body.children].map((node) => node.className),
      hud: [...document.querySelector(".hud").children].map((node) => node.id || node.className),
      track: [...document.querySelector(".track").children].map((node) => node.id),
      head: [...document.head.querySelectorAll("script, link")].map((node) => {
        const kind = node.getAttribute("type") ?? node.getAttribute("rel");
        return `${kind} ${node.getAttribute("src") ?? node.getAttribute("href")}`;
      }),
    }));
    assert.deepEqual(structure, {
      title: "overlay",
      lang: "en",
      body: ["hud"],
      hud: ["app-name", "hint", "track"],
      track: ["fill"],
      head: [
        "module /assets/overlay-DEXZJP_p.js",
        "modulepreload /assets/event-CeUwoVRS.js",
        "stylesheet /assets/overlay-di5BTt9h.css",
      ],
    });
  });

  test("only the panel is drawn, centred in a transparent window", async () => {
    const page = await openIndicator();
    const look = await page.evaluate(() => {
      const hud = document.querySelector(".hud").getBoundingClientRect();
      return {
        html: getComputedStyle(document.documentElement).backgroundColor,
        body: getComputedStyle(document.body).backgroundColor,
        hud: [hud.width, hud.left + hud.width / 2, hud.top + hud.height / 2],
        window: [innerWidth / 2, innerHeight / 2],
        scrolls: document.documentElement.scrollHeight > innerHeight,
      };
    });
    assert.equal(look.html, "rgba(0, 0, 0, 0)");
    assert.equal(look.body, "rgba(0, 0, 0, 0)");
    assert.equal(look.hud[0], 280);
    assert.ok(Math.abs(look.hud[1] - look.window[0]) <= 0.5, "centred across");
    assert.ok(Math.abs(look.hud[2] - look.window[1]) <= 0.5, "centred down");
    assert.equal(look.scrolls, false);
  });
});

describe("hold indicator states", () => {
  test("charge-start fills the bar from empty over the hold time", async () => {
    const page = await openIndicator();
    const start = await deliverAndView(page, "charge-start", { name: "Safari", delay_ms: 2000 });
    assert.deepEqual(start, {
      name: "Safari",
      hint: HOLDING,
      transition: "width 2000ms linear",
      width: "100%",
      share: 0,
    });
    await waitForShare(page, 1);
  });

  test("the fill is one linear width transition from empty over the hold time", async () => {
    const page = await openIndicator();
    // Read in the delivering task, from the web view itself, so that a slow machine cannot let
    // the transition end first.
    const transitions = await page.evaluate(() => {
      window.__fake.deliver("charge-start", { name: "Safari", delay_ms: 2000 });
      return document
        .getElementById("fill")
        .getAnimations()
        .map((animation) => {
          const { duration, easing } = animation.effect.getTiming();
          const frames = animation.effect.getKeyframes().map((frame) => frame.width);
          return { property: animation.transitionProperty, duration, easing, frames };
        });
    });
    assert.deepEqual(transitions, [
      { property: "width", duration: 2000, easing: "linear", frames: ["0px", "100%"] },
    ]);
  });

  const restarts = [
    { from: "filling", reach: (page) => waitForShare(page, 0.3) },
    {
      from: "fired",
      reach: async (page) => assert.equal((await deliverAndView(page, "charge-fire")).share, 1),
    },
  ];
  for (const { from, reach } of restarts) {
    test(`a charge-start while ${from} restarts from an empty bar with the new name and time`, async () => {
      const page = await openIndicator();
      await deliver(page, "charge-start", { name: "Safari", delay_ms: 3000 });
      await reach(page);
      const restart = await deliverAndView(page, "charge-start", { name: "Mail", delay_ms: 4000 });
      assert.equal(restart.name, "Mail");
      assert.equal(restart.hint, HOLDING);
      assert.equal(restart.transition, "width 4000ms linear");
      assert.ok(restart.share < 0.05, `the restarted bar starts at ${restart.share}`);
    });
  }

  test("charge-fire fills the bar at once, cutting a running fill short", async () => {
    const page = await openIndicator();
    await deliver(page, "charge-start", { name: "Safari", delay_ms: 5000 });
    const fired = await deliverAndView(page, "charge-fire");
    assert.deepEqual(fired, { name: "Safari", hint: "Quit", transition: "none", width: "100%", share: 1 });
    assert.deepEqual(await deliverAndView(page, "charge-fire"), fired);
  });

  test("charge-cancel empties the bar at once and puts the hint back", async () => {
    const page = await openIndicator();
    await deliver(page, "charge-start", { name: "Safari", delay_ms: 3000 });
    await waitForShare(page, 0.1);
    const cancelled = await deliverAndView(page, "charge-cancel");
    const empty = { name: "Safari", hint: HOLDING, transition: "none", width: "0px", share: 0 };
    assert.deepEqual(cancelled, empty);
    await deliver(page, "charge-fire");
    assert.deepEqual(await deliverAndView(page, "charge-cancel"), cancelled);
    assert.deepEqual(await deliverAndView(page, "charge-cancel"), cancelled);
  });

  test("cancel or fire before any start keeps the placeholder name", async () => {
    const page = await openIndicator();
    assert.deepEqual(await deliverAndView(page, "charge-fire"), {
      name: "App",
      hint: "Quit",
      transition: "none",
      width: "100%",
      share: 1,
    });
    assert.deepEqual(await deliverAndView(page, "charge-cancel"), {
      name: "App",
      hint: HOLDING,
      transition: "none",
      width: "0px",
      share: 0,
    });
  });

  test("a hold time of 0 ms shows a full bar at once", async () => {
    const page = await openIndicator();
    const start = await deliverAndView(page, "charge-start", { name: "Safari", delay_ms: 0 });
    assert.equal(start.share, 1);
    assert.equal(await page.$eval("#fill", (fill) => getComputedStyle(fill).transitionDuration), "0s");
  });
});

describe("application names", () => {
  const names = ["", '<b>Tools</b> & <img src=x onerror="window.__hit=1">'];
  for (const name of names) {
    test(`the name ${JSON.stringify(name)} is shown as written`, async () => {
      const page = await openIndicator();
      const start = await deliverAndView(page, "charge-start", { name, delay_ms: 1200 });
      assert.equal(start.name, name);
      assert.equal(await page.evaluate(() => document.getElementById("app-name").children.length), 0);
      assert.equal(await page.evaluate(() => window.__hit), undefined);
    });
  }

  test("a name too wide for the panel stays on one line and ends in an ellipsis", async () => {
    const page = await openIndicator();
    const before = await page.$eval(".hud", (hud) => hud.getBoundingClientRect().toJSON());
    const name = "A Very Long Application Name That Goes On And On.app";
    await deliver(page, "charge-start", { name, delay_ms: 1200 });
    const line = await page.$eval("#app-name", (node) => ({
      overflows: node.scrollWidth > node.clientWidth,
      clientWidth: node.clientWidth,
      oneLine: node.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(node).fontSize) * 1.1,
      textOverflow: getComputedStyle(node).textOverflow,
      whiteSpace: getComputedStyle(node).whiteSpace,
      overflow: getComputedStyle(node).overflow,
    }));
    const afterLong = await page.$eval(".hud", (hud) => hud.getBoundingClientRect().toJSON());
    assert.deepEqual(line, {
      overflows: true,
      clientWidth: 240,
      oneLine: true,
      textOverflow: "ellipsis",
      whiteSpace: "nowrap",
      overflow: "hidden",
    });
    assert.deepEqual(afterLong, before);
  });
});

test("the indicator calls nothing but its three subscriptions", async () => {
  const page = await openIndicator();
  await deliver(page, "charge-start", { name: "Safari", delay_ms: 300 });
  await deliver(page, "charge-fire");
  await deliver(page, "charge-cancel");
  assert.equal((await calls(page)).length, 3);
  assert.deepEqual(await page.pageErrors(), []);
});
