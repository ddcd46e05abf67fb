#pragma once

#include "shell/command_call.h"

#include <string>
#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

// A responder that answers the page's pending message with {ok, value} or {ok, error}. Answer it
// on the main thread. Should every copy be dropped unanswered, the page gets an error that says
// so instead of a promise that never settles.
Responder page_responder(WebKitScriptMessageReply* reply, JSCContext* context, std::string command);

}  // namespace tarrymark::gtk
