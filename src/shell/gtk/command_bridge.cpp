/*
 * Connects a web view's script messages to a PageCallTarget. attach_command_bridge registers the
 * reply-capable handler and ties a heap Binding to the signal. For each message, on_message parses
 * the envelope with read_message and checks that the view currently shows one of the program's own
 * pages. It then hands the command, the args and a Responder to the target. Both failed checks are
 * answered here with a rejection.
 */
#include "shell/gtk/command_bridge.h"

#include "shell/context/page_address.h"
#include "shell/gtk/page_reply.h"

#include <optional>

namespace tarrymark::gtk {

namespace {

struct Binding {
  WebKitWebView* view;
  std::string window_label;
  PageCallTarget* target;
};

// Destroy notifier of the signal connection: GLib calls it when the handler is disconnected or the
// manager is finalized, and that is the only place the Binding is freed.
void delete_binding(gpointer data, GClosure*) {
  delete static_cast<Binding*>(data);
}

struct Message {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// The envelope the page module sends; nothing for anything else.
std::optional<Message> read_message(JSCValue* value) {
  // Turns any JS value back into JSON text, so every value shape is accepted here and judged after
  // parsing. The non-throwing parse yields a discarded value that fails is_object.
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!parsed.is_object()) return std::nullopt;
  const auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string()) return std::nullopt;
  Message message{command->get<std::string>()};
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    message.args = *args;
  }
  return message;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& binding = *static_cast<Binding*>(data);
  auto message = read_message(value);
  // The responder is built before validation so that a malformed message still gets its rejection;
  // "(unnamed)" labels it when no command could be read.
  Responder responder = page_responder(reply, jsc_value_get_context(value),
                                       message ? message->command : std::string("(unnamed)"));
  if (!message) {
    responder.reject("the command bridge expects {cmd: string, args: object}");
    return TRUE;
  }
  // Uses the view's address at the moment the message arrives, not when the bridge was attached; a
  // view with no address is refused.
  const char* address = webkit_web_view_get_uri(binding.view);
  if (!address || !is_own_page_address(address)) {
    responder.reject(refused_origin_text(message->command));
    return TRUE;
  }
  binding.target->on_page_call(binding.view, binding.window_label, std::move(message->command),
                               std::move(message->args), std::move(responder));
  return TRUE;
}

}  // namespace

void attach_command_bridge(WebKitWebView* view, std::string window_label, PageCallTarget* target) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string signal =
      std::string("script-message-with-reply-received::") + bridge_handler_name;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message),
                        new Binding{view, std::move(window_label), target}, &delete_binding,
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, bridge_handler_name, nullptr);
}

std::string refused_origin_text(std::string_view command) {
  return "command " + std::string(command) + " is not allowed from this page";
}

}  // namespace tarrymark::gtk
