#pragma once

// The pages' event subscriptions, per web view. Main thread only.

#include <map>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

class EventBus {
 public:
  void listen(WebKitWebView* view, std::string event, double handler);
  void unlisten(WebKitWebView* view, std::string_view event, double handler);
  // A new document in the view starts with no subscriptions.
  void forget(WebKitWebView* view);

  // Hands the payload (JSON text) to every handler of the view that listens to the event.
  // Returns how many handlers it was handed to.
  int deliver(WebKitWebView* view, std::string_view event, const std::string& payload_json) const;

 private:
  struct Subscription {
    std::string event;
    double handler = 0;
  };
  std::map<WebKitWebView*, std::vector<Subscription>> subscriptions_;
};

}  // namespace tarrymark::gtk
