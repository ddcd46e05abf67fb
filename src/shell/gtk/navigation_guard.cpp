/*
 * Keeps a web view on the app's own pages: it ignores every request for a new window and every
 * navigation to an address that is neither the app's own nor an about:blank or about:srcdoc frame.
 */
#include "shell/gtk/navigation_guard.h"

#include "shell/context/page_address.h"

#include <string_view>

namespace tarrymark::gtk {

namespace {

bool allowed_address(std::string_view address) {
  // about:blank and about:srcdoc frames take the origin of the page that made them.
  return is_own_page_address(address) || address == "about:blank" || address == "about:srcdoc";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves responses to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A navigation without an address is refused like any foreign one.
  if (address && allowed_address(address)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
  // The handler keeps no state, so no user data is passed.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tarrymark::gtk
