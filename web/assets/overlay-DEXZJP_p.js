// The hold indicator: reacts to the engine's three hold events and keeps all of its state in the
// document, so each handler sets everything that it needs.
import { listen } from "./event-CeUwoVRS.js";

const HINT_HOLDING = "Keep holding ⌘Q to quit";
const HINT_FIRED = "Quit";

const appName = document.getElementById("app-name");
const hint = document.getElementById("hint");
const fill = document.getElementById("fill");

function resetIndicator() {
  fill.style.transition = "none";
  fill.style.width = "0";
  hint.textContent = HINT_HOLDING;
}

listen("charge-start", ({ payload }) => {
  appName.textContent = payload.name;
  resetIndicator();
  // Reading the width lays the empty bar out now; without it the web view would merge the reset
  // with the new width and the bar would not grow from empty.
  void fill.offsetWidth;
  fill.style.transition = `width ${payload.delay_ms}ms linear`;
  fill.style.width = "100%";
});

listen("charge-cancel", () => resetIndicator());

listen("charge-fire", () => {
  fill.style.transition = "none";
  fill.style.width = "100%";
  hint.textContent = HINT_FIRED;
});
