/*
 * Loads the settings, seeds excluded browsers on a first run, and publishes them in one shared
 * context that is both managed by the shell and set globally. The context is registered before the
 * tray exists, so tray events always find it, and before the watcher thread starts with it. A
 * first run, or missing Accessibility trust, opens the settings window, and missing trust also
 * shows the system prompt.
 */
#include "main/setup.h"

#include "guard/bundle_info.h"
#include "guard/ctx.h"
#include "guard/tap_watcher.h"
#include "macos/macos.h"
#include "main/tray_menu.h"
#include "settings/settings_file.h"

#include <thread>

namespace tarrymark {

namespace {

// Asks the system to show its prompt for the Accessibility permission; its answer is not used.
void request_accessibility_prompt() {
  // One key and one value: the count 1 passed below must match these arrays.
  const void* keys[] = {kAXTrustedCheckOptionPrompt};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks);
  (void)AXIsProcessTrustedWithOptions(options);
  // Made by a Create function, so it is released here; creation may give null.
  if (options != nullptr) CFRelease(options);
}

}  // namespace

void seed_excluded_browsers(Settings& settings, std::string_view applications) {
  for (std::string_view name : candidate_browsers) {
    if (auto app = read_bundle_info(candidate_bundle_path(applications, name))) {
      settings.excluded.push_back(std::move(*app));
    }
  }
}

Result<void> setup_app(ShellHandle& app, const SetupEnvironment& environment) {
  ignore_result(app.set_activation_policy(ActivationPolicy::accessory));

  auto settings_path = settings_file_path();
  if (!settings_path) return settings_path.error();
  // Checked before loading, since load_settings gives the defaults for a missing file and cannot
  // tell that case apart.
  const bool first_run = is_first_run(settings_path.value());
  Settings settings = load_settings(settings_path.value());
  if (first_run) {
    seed_excluded_browsers(settings, environment.applications);
    // With no browser found nothing is written, so the next start is again a first run.
    if (!settings.excluded.empty()) save_settings(settings, settings_path.value());
  }

  // Read before the settings are moved into the context.
  const bool enabled = settings.enabled;
  auto ctx = std::make_shared<Ctx>(settings_path.value(), std::move(settings));
  ctx->app.set(app);
  global_ctx.set(ctx);
  app.manage(ctx);

  if (const auto overlay = app.window("overlay"))
    ignore_result(overlay->set_ignore_mouse_events(true));

  auto menu = build_tray_menu(app, enabled, false);
  if (!menu) return menu.error();
  auto image = app.decode_png(environment.tray_icon_png);
  if (!image) return image.error();
  auto tray = app.create_tray(TrayIconSpec{
      std::string(tray_id), std::move(image).value(), true, std::move(menu).value(),
      [](const ShellHandle& shell, const std::string& id) { handle_tray_menu_event(shell, id); }});
  if (!tray) return tray.error();

  const bool trusted = AXIsProcessTrusted();
  if (!trusted) request_accessibility_prompt();

  if (const auto* published = global_ctx.get()) {
    // std::thread throws when no thread can be started; setup does not catch it: fatal.
    std::thread(ax_watch_loop, app, *published).detach();
  }

  if (!trusted || first_run) show_settings_window(app);
  return {};
}

}  // namespace tarrymark
