/*
 * Dispatches the permitted facility commands of a page. run_facility_command first answers the
 * app.* queries from the config, then the event family, which needs no registration. The dialog
 * and autostart families run only when registered in FacilityContext. Each branch reads its
 * arguments from the call and rejects the responder on a bad one. Otherwise it answers at once or
 * hands the responder to a dialog that answers later. Anything else is rejected with
 * not_available_text.
 */
#include "shell/gtk/facility_commands.h"

#include "shell/event_name.h"
#include "shell/gtk/autostart_entry.h"
#include "shell/gtk/file_dialogs.h"

namespace tarrymark::gtk {

namespace {

using nlohmann::json;

constexpr std::string_view shell_version = "0.1.0";

std::string dump(const json& value) {
  // Indent -1 gives compact one-line JSON, and replace substitutes U+FFFD for invalid UTF-8
  // instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A call whose payload holds no json gets the shared empty object, so callers can look up keys
// without checking first.
const json& args_of(const CommandCall& call) {
  static const json empty = json::object();
  const auto* args = std::get_if<json>(&call.payload);
  return args ? *args : empty;
}

std::optional<json> app_information(std::string_view command, const AppConfig& config) {
  if (command == "app.name") return config.product_name;
  if (command == "app.version") return config.version;
  if (command == "app.identifier") return config.identifier;
  if (command == "app.shell_version") return std::string(shell_version);
  // A plain program, not one of the packaged bundle kinds.
  if (command == "app.bundle_type") return json(nullptr);
  if (command == "app.supports_multiple_windows") return true;
  // nullopt means the command is not an app query, and dispatch continues.
  return std::nullopt;
}

Result<std::string> event_argument(const CommandCall& call) {
  auto event = call.arg<std::string>("event", read_string_argument);
  if (!event) return event;
  if (auto checked = check_event_name(event.value()); !checked) {
    return call.argument_error("event", checked.error().message);
  }
  return event;
}

Result<double> handler_argument(const CommandCall& call) {
  return call.arg<double>("handler", [](const json& value) -> Result<double> {
    if (!value.is_number()) return Error{"invalid type: expected a number"};
    return value.get<double>();
  });
}

std::string payload_argument(const CommandCall& call) {
  const auto& args = args_of(call);
  const auto payload = args.is_object() ? args.find("payload") : args.end();
  // An absent payload, or args that are not an object, give the JSON text null; {"payload": {"a":
  // 1}} gives {"a":1}.
  return payload == args.end() ? "null" : dump(*payload);
}

void run_event_command(FacilityHost& host, WebKitWebView* view, CommandCall& call) {
  // The event name is checked before anything else, so every event command with a bad name is
  // rejected the same way, whatever its other arguments.
  auto event = event_argument(call);
  if (!event) return call.responder.reject(event.error().message);
  if (call.name == "event.listen" || call.name == "event.unlisten") {
    auto handler = handler_argument(call);
    if (!handler) return call.responder.reject(handler.error().message);
    if (call.name == "event.listen") {
      host.listen(view, event.value(), handler.value());
      // listen resolves with the handler id it registered, and unlisten resolves with null.
      return call.responder.resolve_json(dump(handler.value()));
    }
    host.unlisten(view, event.value(), handler.value());
    return call.responder.resolve_json("null");
  }
  std::optional<std::string> target;
  // Only emit_to takes a target label; every other event command falls through to an emit with no
  // target, which the host sends to every window.
  if (call.name == "event.emit_to") {
    auto label = call.arg<std::string>("target", read_string_argument);
    if (!label) return call.responder.reject(label.error().message);
    target = label.value();
  }
  host.emit_from_page(target, event.value(), payload_argument(call));
  call.responder.resolve_json("null");
}

void run_dialog_command(FacilityHost& host, CommandCall& call) {
  GtkWindow* parent = host.gtk_window_of(call.window_label);
  if (call.name == "dialog.message") {
    auto options = read_message_options(args_of(call));
    if (!options) {
      // Errors from reading the options are wrapped by argument_error under a key name: message
      // for the message dialog, options for the file dialogs.
      return call.responder.reject(call.argument_error("message", options.error().message).message);
    }
    return run_message_dialog(parent, options.value(), std::move(call.responder));
  }
  const auto& args = args_of(call);
  const auto found = args.is_object() ? args.find("options") : args.end();
  // A missing options key is read as null, which yields the default FileDialogOptions.
  auto options = read_file_dialog_options(found == args.end() ? json(nullptr) : *found);
  if (!options) {
    return call.responder.reject(call.argument_error("options", options.error().message).message);
  }
  if (call.name == "dialog.open") {
    return run_open_dialog(parent, options.value(), std::move(call.responder));
  }
  // Every dialog command other than message and open runs as a save dialog.
  run_save_dialog(parent, options.value(), std::move(call.responder));
}

void run_autostart_command(const FacilityContext& facilities, const AutostartOptions& options,
                           CommandCall& call) {
  const std::string& identifier = facilities.config->identifier;
  if (call.name == "autostart.is_enabled") {
    return call.responder.resolve_json(autostart_enabled(identifier) ? "true" : "false");
  }
  if (call.name == "autostart.disable") {
    auto removed = disable_autostart(identifier);
    return removed ? call.responder.resolve_json("null")
                   : call.responder.reject(removed.error().message);
  }
  // A configured executable overrides the running program's own path, and the entry's name falls
  // back to the product name.
  auto executable =
      options.executable ? Result<std::string>(*options.executable) : own_executable_path();
  if (!executable) return call.responder.reject(executable.error().message);
  const AutostartTarget target{identifier,
                               options.app_name.value_or(facilities.config->product_name),
                               executable.value(), options.arguments};
  auto written = enable_autostart(target);
  written ? call.responder.resolve_json("null") : call.responder.reject(written.error().message);
}

}  // namespace

void run_facility_command(FacilityHost& host, const FacilityContext& facilities,
                          WebKitWebView* view, CommandCall& call) {
  const std::string_view name = call.name;
  // The family is the text before the first dot, or the whole name when there is none; dialog.open
  // gives dialog.
  const std::string_view family = name.substr(0, name.find('.'));
  if (auto answer = app_information(name, *facilities.config)) {
    return call.responder.resolve_json(dump(*answer));
  }
  if (family == "event") return run_event_command(host, view, call);
  const auto registered = facilities.registered.find(family);
  if (registered != facilities.registered.end()) {
    if (family == "dialog") return run_dialog_command(host, call);
    if (family == "autostart") {
      return run_autostart_command(facilities, registered->second.autostart, call);
    }
  }
  call.responder.reject(not_available_text(name));
}

std::string not_available_text(std::string_view command) {
  return "command " + std::string(command) + " is permitted but not available in this shell";
}

std::string not_permitted_text(std::string_view command, std::string_view window_label) {
  return "command " + std::string(command) + " is not allowed on window " +
         std::string(window_label);
}

}  // namespace tarrymark::gtk
