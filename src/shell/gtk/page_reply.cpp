/*
 * Turns a page's pending script message into a Responder callback. page_responder puts a
 * PendingReply in a shared_ptr that the Responder's lambda captures by value, so every copy of the
 * responder shares one reply. When the last copy goes away, the destructor answers with an error
 * if no answer was given. answer builds a JavaScript object in the reply's context and returns it
 * to the page: {ok: true, value} when the body parses as JSON, else {ok: false, error}.
 */
#include "shell/gtk/page_reply.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace tarrymark::gtk {

namespace {

class PendingReply {
 public:
  // Takes its own references on the reply and the context, so both stay valid for as long as any
  // copy of the responder lives; the destructor releases them.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  ~PendingReply() {
    // This must run before the unrefs below, because answer still uses reply_ and context_.
    if (!answered_) answer(false, "command " + command_ + " gave no answer");
    g_object_unref(context_);
    webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(bool ok, const std::string& body) {
    answered_ = true;
    JSCValue* envelope = jsc_value_new_object(context_, nullptr, nullptr);
    // Only a successful answer's body is parsed; a failing answer's body is plain error text and
    // goes out as it is.
    JSCValue* value = ok ? parse_json(body) : nullptr;
    if (ok && value) {
      set_property(envelope, "ok", jsc_value_new_boolean(context_, TRUE));
      set_property(envelope, "value", value);
    } else {
      // For example, ok with body "{" fails to parse, so the page gets ok false and "command X
      // answered with invalid JSON".
      const std::string error = ok ? "command " + command_ + " answered with invalid JSON" : body;
      set_property(envelope, "ok", jsc_value_new_boolean(context_, FALSE));
      set_property(envelope, "error", string_value(error));
    }
    webkit_script_message_reply_return_value(reply_, envelope);
    g_object_unref(envelope);
  }

 private:
  JSCValue* parse_json(const std::string& text) {
    JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
    // A JSON parse failure shows up as an exception on the context; it is cleared here so that it
    // does not stay pending for later calls in the same context.
    if (jsc_context_get_exception(context_)) {
      jsc_context_clear_exception(context_);
      if (value) g_object_unref(value);
      return nullptr;
    }
    return value;
  }

  // A C string would end at the first zero byte; as JSON every byte arrives, escaped.
  JSCValue* string_value(const std::string& text) {
    // Dumping the string gives a quoted JSON literal, such as "a\"b" for a"b; the replace handler
    // puts U+FFFD in for invalid UTF-8 instead of throwing.
    const std::string literal =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return jsc_value_new_from_json(context_, literal.c_str());
  }

  // Takes the reference of the property value.
  static void set_property(JSCValue* object, const char* name, JSCValue* property) {
    jsc_value_object_set_property(object, name, property);
    g_object_unref(property);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  bool answered_ = false;
};

}  // namespace

Responder page_responder(WebKitScriptMessageReply* reply, JSCContext* context,
                         std::string command) {
  auto pending = std::make_shared<PendingReply>(reply, context, std::move(command));
  // The lambda holds the shared_ptr, so PendingReply lives until the last Responder copy is
  // destroyed.
  return Responder([pending](bool ok, std::string body) { pending->answer(ok, std::move(body)); });
}

}  // namespace tarrymark::gtk
