// The settings page: shows the page's own copy of the settings and sends it whole after each
// change. Failed calls are dropped on purpose: the page has no place to show an error, and
// nothing on it changes but what the user did.
import { invoke, listen } from "./event-CeUwoVRS.js";

const POLL_INTERVAL_MS = 1500;
const APP_DIALOG_OPTIONS = {
  defaultPath: "/Applications",
  filters: [{ name: "Application", extensions: ["app"] }],
};

const byId = (id) => document.getElementById(id);
const banner = byId("ax-banner");
const grantButton = byId("ax-grant");
const enabledSwitch = byId("enabled");
const delaySlider = byId("delay");
const delayLabel = byId("delay-label");
const overlaySwitch = byId("overlay");
const autostartSwitch = byId("autostart");
const excludedList = byId("excluded-list");
const suggestions = byId("suggestions");
const suggestionChips = byId("suggestion-chips");
const addAppButton = byId("add-app");

let record = { enabled: true, delay_ms: 1200, show_overlay: true, excluded: [] };

const ignore = () => {};

function formatDelay(ms) {
  return `${(ms / 1000).toFixed(1)} s`;
}

function excludedRow(app) {
  const item = document.createElement("li");
  const text = document.createElement("div");
  const name = document.createElement("div");
  name.textContent = app.name;
  const bundle = document.createElement("div");
  bundle.className = "bundle";
  bundle.textContent = app.bundle_id;
  text.append(name, bundle);
  const remove = document.createElement("button");
  remove.textContent = "Remove";
  remove.addEventListener("click", () => {
    invoke("remove_excluded_app", { bundleId: app.bundle_id }).then(takeOver, ignore);
  });
  item.append(text, remove);
  return item;
}

function emptyRow() {
  const item = document.createElement("li");
  item.className = "empty";
  item.textContent = "No excluded apps";
  return item;
}

function render() {
  enabledSwitch.checked = record.enabled === true;
  delaySlider.value = String(record.delay_ms);
  delayLabel.textContent = formatDelay(record.delay_ms);
  overlaySwitch.checked = record.show_overlay === true;
  const rows = record.excluded.map(excludedRow);
  if (rows.length === 0) rows.push(emptyRow());
  excludedList.replaceChildren(...rows);
}

function sendSettings() {
  invoke("set_settings", { settings: record }).catch(ignore);
}

// An answer that carries the whole record replaces the page's copy; the suggestions follow
// because the list they leave out may have changed.
function takeOver(answer) {
  record = answer;
  render();
  refreshSuggestions().catch(ignore);
}

function suggestionButton(app) {
  const button = document.createElement("button");
  button.textContent = app.name;
  button.addEventListener("click", () => {
    invoke("add_excluded", { app }).then(takeOver, ignore);
  });
  return button;
}

async function refreshSuggestions() {
  const answer = await invoke("get_suggestions");
  suggestions.hidden = answer.length === 0;
  suggestionChips.replaceChildren(...answer.map(suggestionButton));
}

// Runs again while the permission is missing, also while the window is hidden, so that the
// banner is already gone when the user comes back from granting it.
async function pollAccessibility() {
  let active;
  try {
    active = await invoke("ax_status");
  } catch {
    return;
  }
  banner.hidden = active === true;
  if (active !== true) setTimeout(pollAccessibility, POLL_INTERVAL_MS);
}

async function addAppFromFile() {
  let path;
  try {
    path = await invoke("dialog.open", { options: APP_DIALOG_OPTIONS });
  } catch {
    return;
  }
  if (typeof path !== "string") return;
  invoke("add_excluded_app", { path }).then(takeOver, ignore);
}

function bindControls() {
  grantButton.addEventListener("click", () => invoke("open_ax_settings").catch(ignore));
  enabledSwitch.addEventListener("change", () => {
    record.enabled = enabledSwitch.checked;
    sendSettings();
  });
  delaySlider.addEventListener("input", () => {
    record.delay_ms = Number(delaySlider.value);
    delayLabel.textContent = formatDelay(record.delay_ms);
  });
  delaySlider.addEventListener("change", sendSettings);
  overlaySwitch.addEventListener("change", () => {
    record.show_overlay = overlaySwitch.checked;
    sendSettings();
  });
  autostartSwitch.addEventListener("change", () => {
    invoke(autostartSwitch.checked ? "autostart.enable" : "autostart.disable").catch(ignore);
  });
  addAppButton.addEventListener("click", addAppFromFile);
}

async function start() {
  bindControls();
  listen("settings-changed", ({ payload }) => {
    record = payload;
    render();
  }).catch(ignore);
  listen("ax-changed", () => pollAccessibility()).catch(ignore);

  try {
    record = await invoke("get_settings");
  } catch {
    return;
  }
  render();
  autostartSwitch.checked = await invoke("autostart.is_enabled").then((on) => on === true, () => false);
  try {
    await refreshSuggestions();
  } catch {
    return;
  }
  pollAccessibility();
}

start();
