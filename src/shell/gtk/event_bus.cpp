/*
 * Keeps, for each web view, the (event, handler id) pairs its page subscribed with. Events are
 * delivered by asynchronously calling the page's window.__tarrymark_deliver once for each matching
 * pair. Delivery does not wait for the page: finish_call only releases the result and any error.
 */
#include "shell/gtk/event_bus.h"

#include <algorithm>

namespace tarrymark::gtk {

namespace {

// The payload goes in as an argument, never as script text, so nothing in it can become code.
constexpr const char* deliver_body = "window.__tarrymark_deliver(handler, event, payload)";

void finish_call(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page that has gone or a handler that threw is no failure of the sender.
  if (value) g_object_unref(value);
  g_clear_error(&error);
}

}  // namespace

void EventBus::listen(WebKitWebView* view, std::string event, double handler) {
  // Duplicates are kept, so listening twice with the same id makes deliver call that handler
  // twice.
  subscriptions_[view].push_back({std::move(event), handler});
}

void EventBus::unlisten(WebKitWebView* view, std::string_view event, double handler) {
  const auto found = subscriptions_.find(view);
  if (found == subscriptions_.end()) return;
  // Removes every matching pair, duplicates included; the view's entry stays in the map even when
  // it becomes empty.
  std::erase_if(found->second, [&](const Subscription& subscription) {
    return subscription.event == event && subscription.handler == handler;
  });
}

void EventBus::forget(WebKitWebView* view) {
  subscriptions_.erase(view);
}

int EventBus::deliver(WebKitWebView* view, std::string_view event,
                      const std::string& payload_json) const {
  const auto found = subscriptions_.find(view);
  if (found == subscriptions_.end()) return 0;
  int delivered = 0;
  for (const auto& subscription : found->second) {
    if (subscription.event != event) continue;
    GVariantBuilder arguments;
    // WebKit passes the a{sv} dictionary's entries as the function's named arguments handler,
    // event and payload; the payload arrives as its JSON text, a string.
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "handler",
                          g_variant_new_double(subscription.handler));
    g_variant_builder_add(&arguments, "{sv}", "event",
                          g_variant_new_string(subscription.event.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload",
                          g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(view, deliver_body, -1,
                                                   g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, &finish_call, nullptr);
    // Counts calls started, not handlers that actually ran in the page.
    ++delivered;
  }
  return delivered;
}

}  // namespace tarrymark::gtk
