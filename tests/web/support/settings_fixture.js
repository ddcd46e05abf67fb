// Shared fixture of the settings page tests: a typical record and a script under which the
// start-up sequence runs through.
export const CHROME = { bundle_id: "com.google.Chrome", name: "Google Chrome" };
export const ARC = { bundle_id: "company.thebrowser.Browser", name: "Arc" };
export const BRAVE = { bundle_id: "com.brave.Browser", name: "Brave Browser" };

export const record = (fields = {}) => ({
  enabled: true,
  delay_ms: 1200,
  show_overlay: true,
  excluded: [],
  ...fields,
});

export const startupScript = (overrides = {}) => ({
  "event.listen": { value: null },
  get_settings: { value: record() },
  "autostart.is_enabled": { value: false },
  get_suggestions: { value: [] },
  ax_status: { value: true },
  ...overrides,
});

// The start-up script with `get_settings` answering a record with these fields.
export const scriptWithRecord = (fields, overrides = {}) =>
  startupScript({ get_settings: { value: record(fields) }, ...overrides });

// Waits until the start-up sequence has reached its last step.
export async function openSettings(browser, script, options = {}) {
  const page = await browser.open("/index.html", { script, ...options });
  await page.waitForFunction(() => window.__fake.calls.some((call) => call.cmd === "ax_status"));
  return page;
}
