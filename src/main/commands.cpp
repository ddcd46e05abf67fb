/*
 * Implements the settings page's commands. dispatch_command answers ax_status and open_ax_settings
 * directly. It looks every other name up in a fixed table, fetches the "ctx" state from the call,
 * and passes it on; it returns false only for unknown names. The stateful commands read or change
 * the Settings behind ctx.settings' lock and save to ctx.settings_path while still holding it.
 * They reply with a copy made under the lock, so the JSON is built after the lock is released.
 * Browser suggestions walk candidate_browsers through next_browser_suggestion, reading bundles
 * from the environment's folder.
 */
#include "main/commands.h"

#include "guard/bundle_info.h"
#include "guard/ctx.h"
#include "main/tray_menu.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <functional>
#include <map>

namespace tarrymark {

namespace {

// Builds a new Settings from the four fields, copying the excluded list through
// clone_excluded_list.
Settings copy_settings(const Settings& settings) {
  return Settings{settings.enabled, settings.delay_ms, settings.show_overlay,
                  clone_excluded_list(settings.excluded)};
}

// Runs `change` on the live record under its lock, saves, and answers a copy of the result.
template <class Change>
void change_and_reply(CommandCall& call, Ctx& ctx, Change change) {
  // Changing, saving and copying in one lock hold makes the file and the reply show the same
  // state.
  Settings copy;
  {
    auto settings = ctx.settings.lock();
    change(*settings);
    save_settings(*settings, ctx.settings_path);
    copy = copy_settings(*settings);
  }
  reply_settings_result(call.responder, copy);
}

void get_settings(CommandCall& call, Ctx& ctx, const CommandEnvironment&) {
  Settings copy;
  {
    auto settings = ctx.settings.lock();
    copy = copy_settings(*settings);
  }
  reply_settings_result(call.responder, copy);
}

void set_settings(CommandCall& call, Ctx& ctx, const CommandEnvironment&) {
  // A missing or unreadable argument is rejected with its error message.
  auto incoming = call.arg<Settings>("settings", settings_from_value);
  if (!incoming) return call.responder.reject(incoming.error().message);
  Settings fresh = std::move(incoming).value();
  // Clamps to 300 through 5000 ms, so 100 becomes 300 and 9000 becomes 5000.
  fresh.delay_ms = std::clamp<std::uint64_t>(fresh.delay_ms, 300, 5000);
  // Read before `fresh` is moved into the record.
  const bool enabled = fresh.enabled;
  {
    auto settings = ctx.settings.lock();
    *settings = std::move(fresh);
    save_settings(*settings, ctx.settings_path);
  }
  // The tray follows the new enabled state; this command replies null rather than the settings.
  schedule_tray_refresh(call.app, enabled);
  call.responder.resolve_json("null");
}

void add_excluded(CommandCall& call, Ctx& ctx, const CommandEnvironment&) {
  auto app = call.arg<ExcludedApp>("app", excluded_app_from_value);
  if (!app) return call.responder.reject(app.error().message);
  change_and_reply(call, ctx, [&](Settings& settings) {
    // Only an entry equal to an existing one is skipped; add_excluded_app matches on bundle_id
    // alone.
    if (std::find(settings.excluded.begin(), settings.excluded.end(), app.value()) ==
        settings.excluded.end()) {
      settings.excluded.push_back(app.value());
    }
  });
}

void get_suggestions(CommandCall& call, Ctx& ctx, const CommandEnvironment& environment) {
  // The ids are copied under the lock, so the bundle reads below run without holding it.
  std::vector<std::string> excluded_ids;
  {
    auto settings = ctx.settings.lock();
    for (const auto& app : settings->excluded) excluded_ids.push_back(app.bundle_id);
  }
  std::vector<ExcludedApp> suggestions;
  std::size_t position = 0;
  // Each call moves `position` forward. For example, with only Chrome and Arc installed and
  // Chrome's id already listed, the result is just Arc.
  while (auto next = next_browser_suggestion(position, excluded_ids, environment.applications)) {
    suggestions.push_back(std::move(*next));
  }
  std::string reply;
  excluded_list_to_json(suggestions, reply);
  call.responder.resolve_json(std::move(reply));
}

void add_excluded_app(CommandCall& call, Ctx& ctx, const CommandEnvironment&) {
  auto path = call.arg<std::string>("path", read_string_argument);
  if (!path) return call.responder.reject(path.error().message);
  // The bundle is read before the lock: the tap thread must not wait on the disk.
  auto app = read_bundle_info(path.value());
  // Every read failure gets the same fixed text.
  if (!app) return call.responder.reject(std::string(bundle_unreadable_text));
  change_and_reply(call, ctx, [&](Settings& settings) {
    const bool listed =
        std::any_of(settings.excluded.begin(), settings.excluded.end(),
                    [&](const ExcludedApp& e) { return e.bundle_id == app->bundle_id; });
    if (!listed) settings.excluded.push_back(*app);
  });
}

void remove_excluded_app(CommandCall& call, Ctx& ctx, const CommandEnvironment&) {
  auto bundle_id = call.arg<std::string>("bundleId", read_string_argument);
  if (!bundle_id) return call.responder.reject(bundle_id.error().message);
  change_and_reply(call, ctx, [&](Settings& settings) {
    // Removes every entry with that id. An unknown id changes nothing, but the settings are still
    // saved and sent back.
    std::erase_if(settings.excluded,
                  [&](const ExcludedApp& e) { return e.bundle_id == bundle_id.value(); });
  });
}

void ax_status(CommandCall& call) {
  const auto* ctx = global_ctx.get();
  // Replies "true" only when a global context exists and its tap is active.
  call.responder.resolve_json(ctx != nullptr && (*ctx)->tap_active.load() ? "true" : "false");
}

void open_ax_settings(CommandCall& call) {
  // Whether the tool starts or not, the page gets null.
  ignore_result(
      call.app.spawn_detached(open_tool_program(), std::string(accessibility_settings_url)));
  call.responder.resolve_json("null");
}

using StatefulCommand = void (*)(CommandCall&, Ctx&, const CommandEnvironment&);

// The keys view string literals, so they stay valid for the life of the program.
const std::map<std::string_view, StatefulCommand>& stateful_commands() {
  static const std::map<std::string_view, StatefulCommand> commands = {
      {"get_settings", get_settings},         {"set_settings", set_settings},
      {"add_excluded", add_excluded},         {"get_suggestions", get_suggestions},
      {"add_excluded_app", add_excluded_app}, {"remove_excluded_app", remove_excluded_app},
  };
  return commands;
}

}  // namespace

std::string candidate_bundle_path(std::string_view folder, std::string_view name) {
  // For folder "/Applications" and name "Arc", this gives "/Applications/Arc.app".
  return std::string(folder) + "/" + std::string(name) + ".app";
}

std::optional<ExcludedApp> next_browser_suggestion(std::size_t& position,
                                                   const std::vector<std::string>& excluded_ids,
                                                   std::string_view folder) {
  while (position < candidate_browsers.size()) {
    // `position` moves past each candidate before it is read, so a missing bundle is skipped for
    // good.
    auto found = read_bundle_info(candidate_bundle_path(folder, candidate_browsers[position++]));
    if (!found) continue;
    if (std::find(excluded_ids.begin(), excluded_ids.end(), found->bundle_id) !=
        excluded_ids.end()) {
      continue;
    }
    return found;
  }
  return std::nullopt;
}

void reply_settings_result(Responder& responder, const Result<Settings>& result) {
  // A failed result is rejected with its message; otherwise the settings are sent as JSON.
  if (!result) return responder.reject(result.error().message);
  responder.resolve_json(settings_to_json(result.value()));
}

bool dispatch_command(CommandCall& call) {
  // The default environment reads the applications folder when it is constructed.
  return dispatch_command(call, CommandEnvironment{});
}

bool dispatch_command(CommandCall& call, const CommandEnvironment& environment) {
  // These two commands need no stored state, so they are handled before the table and the ctx
  // lookup.
  if (call.name == "ax_status") {
    ax_status(call);
    return true;
  }
  if (call.name == "open_ax_settings") {
    open_ax_settings(call);
    return true;
  }
  const auto found = stateful_commands().find(call.name);
  if (found == stateful_commands().end()) return false;
  auto ctx = call.state<Ctx>("ctx");
  // A known command with no state is rejected, yet still counts as handled.
  if (!ctx) {
    call.responder.reject(ctx.error().message);
    return true;
  }
  found->second(call, *ctx.value(), environment);
  return true;
}

}  // namespace tarrymark
