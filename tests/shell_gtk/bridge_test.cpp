/*
 * Exercises the command bridge between a window's page and the program, end to end, through a
 * built App with a main and an overlay web view. Each test drives a page with run_js, which runs a
 * script body in the view and pumps the GTK main loop until it settles. page_invoke wraps
 * window.probe.invoke so that a rejected promise comes back as data instead of as a failed script.
 * The fixture's program handler records every command name that reaches it in calls_, so tests can
 * show that refused or facility commands never got that far. Dialog tests start a call, find the
 * GTK dialog it opened, answer it, and then poll window.probe.answer.
 */
#include "gtk_test_support.h"
#include "shell/context/page_address.h"
#include "shell/gtk/app_builder.h"
#include "shell/gtk/command_bridge.h"
#include "shell/gtk/navigation_guard.h"
#include "support/temp_home.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace tarrymark {
namespace {

using gtk::App;
using gtk::AppBuilder;
using nlohmann::json;
using testing::pump_until;
using testing::run_js;
using testing::wait_for_probe;

// Calls a command from the page and gives {ok, value} or {ok, error} as the page saw it.
json page_invoke(WebKitWebView* view, const std::string& command, const json& args) {
  // The command name goes through json::dump, so quotes and backslashes in it become a valid JS
  // string literal, and args.dump() is valid JS object syntax too. Catching inside the page turns
  // a rejection into {ok: false, error}, so both outcomes return a value.
  const std::string body = "try { return {ok: true, value: await window.probe.invoke(" +
                           json(command).dump() + ", " + args.dump() +
                           ")}; } catch (e) { return {ok: false, error: String(e)}; }";
  auto result = run_js(view, body);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  // A failed script yields a null json, which then fails whatever comparison the caller makes.
  return result.ok() ? result.value() : json();
}

// Builds the app with the dialog and autostart facilities plus a program handler, then waits until
// both windows' pages have window.probe, since page_invoke needs it.
class BridgeTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    auto built = AppBuilder()
                     .facility(gtk::dialog_facility())
                     .facility(gtk::autostart_facility())
                     .invoke_handler([this](CommandCall& call) {
                       // Recorded before any branch, so every command the bridge hands to the
                       // program shows up, including unknown ones such as "Echo".
                       calls_.push_back(call.name);
                       // Returns true without resolving or rejecting, so the bridge itself must
                       // settle the page's promise ("gave no answer").
                       if (call.name == "silent") return true;
                       if (call.name == "refuse") {
                         // Rejects with the page's own text unchanged, so the error-text test can
                         // compare it byte for byte.
                         call.responder.reject(std::get<json>(call.payload)["text"]);
                         return true;
                       }
                       if (call.name == "bad_json") {
                         // Malformed JSON on purpose: the page must get an "invalid JSON" error
                         // instead of a broken value.
                         call.responder.resolve_json("{nope");
                         return true;
                       }
                       // Names compare case-sensitively, so "Echo" falls through here, and
                       // returning false gives the page "command Echo not found".
                       if (call.name != "echo") return false;
                       const auto& args = std::get<json>(call.payload);
                       call.responder.resolve_json(
                           json{{"args", args}, {"window", call.window_label}}.dump());
                       return true;
                     })
                     .build(testing::test_context());
    ASSERT_TRUE(built.ok()) << built.error().message;
    // Kept in an optional because it exists only once build succeeds; TearDown checks it.
    app_.emplace(std::move(built).value());
    main_ = app_->backend().web_view("main");
    overlay_ = app_->backend().web_view("overlay");
    ASSERT_TRUE(wait_for_probe(main_));
    ASSERT_TRUE(wait_for_probe(overlay_));
  }
  void TearDown() override {
    // Guarded because a failed ASSERT in SetUp returns before app_ is set.
    if (app_) app_->backend().cleanup();
  }

  std::optional<App> app_;
  WebKitWebView* main_ = nullptr;
  WebKitWebView* overlay_ = nullptr;
  std::vector<std::string> calls_;
};

TEST_F(BridgeTest, ProgramCommandAnswersWithItsJsonAndKnowsTheWindow) {
  // The list holds a null among other types, to show that values round trip exactly.
  const json args = {{"text", "hi"}, {"n", 3}, {"list", {1, nullptr, "x"}}};
  EXPECT_EQ(page_invoke(main_, "echo", args),
            (json{{"ok", true}, {"value", {{"args", args}, {"window", "main"}}}}));
  EXPECT_EQ(page_invoke(overlay_, "echo", json::object())["value"]["window"], "overlay");
}

TEST_F(BridgeTest, UnknownProgramCommandIsNotFound) {
  // "Echo" differs from the handled "echo" only in case; calls_ shows it still reached the program
  // handler once before the not-found error.
  EXPECT_EQ(page_invoke(main_, "Echo", json::object()),
            (json{{"ok", false}, {"error", "command Echo not found"}}));
  EXPECT_EQ(calls_, std::vector<std::string>{"Echo"});
}

TEST_F(BridgeTest, EveryCallSettlesEvenWithoutAUsableAnswer) {
  EXPECT_EQ(page_invoke(main_, "silent", json::object()),
            (json{{"ok", false}, {"error", "command silent gave no answer"}}));
  EXPECT_EQ(page_invoke(main_, "bad_json", json::object()),
            (json{{"ok", false}, {"error", "command bad_json answered with invalid JSON"}}));
}

TEST_F(BridgeTest, AnErrorTextReachesThePageWhole) {
  using namespace std::string_literals;
  // The s suffix makes std::string literals, so the embedded \0 stays inside the string instead of
  // ending it, and the page must get all of it back.
  for (const std::string& text :
       {"a zero byte \0 and what follows"s, "quote \" backslash \\ \n"s}) {
    EXPECT_EQ(page_invoke(main_, "refuse", json{{"text", text}}),
              (json{{"ok", false}, {"error", text}}));
  }
}

// None of these is in the overlay's allowed table. Each error names both the command and the
// window, and calls_ stays empty because the refusal happens before the program handler.
TEST_F(BridgeTest, FacilityCommandsOutsideTheTableAreRefusedByName) {
  for (const char* command :
       {"window.show", "window.set_focus", "app.hide", "clipboard.read_text"}) {
    const auto reply = page_invoke(overlay_, command, json::object());
    EXPECT_EQ(
        reply,
        (json{{"ok", false},
              {"error", std::string("command ") + command + " is not allowed on window overlay"}}))
        << command;
  }
  EXPECT_TRUE(calls_.empty()) << "a refused command reached the program";
}

// These commands are answered by the shell's facilities, not the program, so calls_ stays empty at
// the end. menu.new is permitted but has nothing behind it in this shell.
TEST_F(BridgeTest, PermittedFacilityCommandsAnswerOrSayTheyAreMissing) {
  EXPECT_EQ(page_invoke(main_, "app.name", json::object())["value"], "Tarrymark");
  EXPECT_EQ(page_invoke(overlay_, "app.identifier", json::object())["value"], "com.tarrymark.app");
  EXPECT_EQ(page_invoke(main_, "app.version", json::object())["value"], "0.1.0");
  EXPECT_EQ(page_invoke(main_, "menu.new", json::object()),
            (json{{"ok", false},
                  {"error", "command menu.new is permitted but not available in this shell"}}));
  // An event name with a space and a numeric handler. The test checks only that the error names
  // event.listen, not its full wording.
  const auto bad_listen = page_invoke(main_, "event.listen", {{"event", "a b"}, {"handler", 1}});
  EXPECT_EQ(bad_listen["ok"], false);
  EXPECT_NE(bad_listen["error"].get<std::string>().find("event.listen"), std::string::npos);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeTest, LaunchAtLoginIsSwitchedFromThePage) {
  testing::TempHome home;
  // With XDG_CONFIG_HOME unset, the test expects the entry under the temporary home's
  // .config/autostart.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(page_invoke(main_, "autostart.is_enabled", json::object())["value"], false);
  EXPECT_EQ(page_invoke(main_, "autostart.enable", json::object()),
            (json{{"ok", true}, {"value", nullptr}}));
  // Enabled from main and read from overlay: the state lives on disk, not in one window.
  EXPECT_EQ(page_invoke(overlay_, "autostart.is_enabled", json::object())["value"], true);
  const auto entry =
      testing::read_file(home.path() + "/.config/autostart/com.tarrymark.app.desktop");
  // The Exec line must start with a quoted absolute path.
  EXPECT_NE(entry.find("Exec=\"/"), std::string::npos) << entry;
  EXPECT_EQ(page_invoke(main_, "autostart.disable", json::object())["value"], nullptr);
  EXPECT_EQ(page_invoke(main_, "autostart.is_enabled", json::object())["value"], false);
}

// The toplevel dialog that GTK shows for a page's dialog call, once it is there.
GtkDialog* wait_for_dialog(GType type) {
  // Rescans every toplevel on each pass, and the last visible match wins. It returns nullptr if
  // pump_until's default timeout passes first.
  GtkDialog* found = nullptr;
  pump_until([&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) &&
          gtk_widget_get_visible(GTK_WIDGET(w->data))) {
        found = GTK_DIALOG(w->data);
      }
    }
    // Frees only the list, not the windows in it.
    g_list_free(toplevels);
    return found != nullptr;
  });
  return found;
}

// Starts a call whose answer comes when the user closes a dialog; window.probe.answer gets it.
void start_invoke(WebKitWebView* view, const std::string& command, const json& args) {
  // The script does not await the call: it returns true at once, so run_js finishes while the
  // dialog is still open, and the promise stores the answer later.
  const std::string body = "window.probe.invoke(" + json(command).dump() + ", " + args.dump() +
                           ").then((v) => { window.probe.answer = {ok: true, value: v}; }," +
                           " (e) => { window.probe.answer = {ok: false, error: String(e)}; });" +
                           " return true;";
  ASSERT_TRUE(run_js(view, body).ok());
}

json wait_for_answer(WebKitWebView* view) {
  json answer;
  pump_until([&] {
    answer = run_js(view, "return window.probe.answer ?? null;").value();
    return !answer.is_null();
  });
  return answer;
}

TEST_F(BridgeTest, MessageBoxAnswersWhichButtonWasChosen) {
  for (const auto& [response, expected] :
       {std::pair{GTK_RESPONSE_YES, true}, std::pair{GTK_RESPONSE_NO, false}}) {
    // Cleared on each iteration so the previous button's answer cannot satisfy the next wait.
    ASSERT_TRUE(run_js(main_, "window.probe.answer = null; return true;").ok());
    start_invoke(main_, "dialog.message", {{"message", "Sure?"}, {"buttons", "YesNo"}});
    GtkDialog* dialog = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // Simulates the button press: YES must reach the page as true, NO as false.
    gtk_dialog_response(dialog, response);
    EXPECT_EQ(wait_for_answer(main_), (json{{"ok", true}, {"value", expected}}));
  }
}

// Whether the chooser has arrived in the folder. It moves there and fills its list
// asynchronously, and a file selected before then may be dropped.
bool shows_folder(GtkFileChooser* chooser, const std::string& folder) {
  gchar* current = gtk_file_chooser_get_current_folder(chooser);
  const bool there = current && folder == current;
  g_free(current);
  return there;
}

// The bundle is an empty folder named like an application. The application filter must turn the
// dialog into folder selection, which the check below confirms.
TEST_F(BridgeTest, OpenDialogPicksABundleFolderOrNothing) {
  testing::TempHome home;
  const std::string bundle = home.path() + "/Some App.app";
  std::filesystem::create_directories(bundle);
  const json options = {{"options",
                         {{"defaultPath", home.path()},
                          {"filters", {{{"name", "Application"}, {"extensions", {"app"}}}}}}}};
  start_invoke(main_, "dialog.open", options);
  GtkDialog* dialog = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // Selecting before the chooser is mapped and showing the home folder could be lost when the
  // chooser loads that folder.
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(GTK_WIDGET(dialog)) &&
           shows_folder(GTK_FILE_CHOOSER(dialog), home.path());
  }));
  ASSERT_TRUE(pump_until([&] {
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    const bool ready = chosen && bundle == chosen;
    g_free(chosen);
    // Asking again until the selection holds is harmless; one dropped by a late reload is not.
    if (!ready) gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), bundle.c_str());
    return ready;
  }));
  // Accept must answer with the bundle's path as a string.
  gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(wait_for_answer(main_), (json{{"ok", true}, {"value", bundle}}));

  ASSERT_TRUE(run_js(main_, "window.probe.answer = null; return true;").ok());
  start_invoke(main_, "dialog.open", options);
  dialog = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  // Cancel still resolves, with null, and is not an error.
  gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  EXPECT_EQ(wait_for_answer(main_), (json{{"ok", true}, {"value", nullptr}}));
}

// The listen call is awaited, so the subscription is in place before the script returns and no
// later emit is missed.
constexpr const char* record_events = R"js(
  await window.probe.listen("probe-event", (e) => window.probe.received.push(e.payload));
  return true;)js";

TEST_F(BridgeTest, EventPayloadReachesOnlyTheTargetWindowIntact) {
  ASSERT_EQ(run_js(main_, record_events).value(), true);
  ASSERT_EQ(run_js(overlay_, record_events).value(), true);
  // The text holds quotes, a backslash, markup, a closing script tag, template syntax and a
  // non-ASCII character. Each of these would break if the payload were pasted raw into a script,
  // and the whole value must arrive intact.
  const json payload = {{"text", "quote \" backslash \\ <b>markup</b> </script> ${x} `y` \u2026"},
                        {"n", 1}};
  // Emitted to main only; the overlay listens to the same event name.
  ASSERT_TRUE(app_->handle().emit_to("main", "probe-event", payload.dump()).ok());
  ASSERT_TRUE(pump_until(
      [&] { return run_js(main_, "return window.probe.received.length;").value() == 1; }));
  EXPECT_EQ(run_js(main_, "return window.probe.received[0];").value(), payload);
  // The overlay heard nothing; the main window's delivery above went out after a page emit
  // to the overlay, so by now that one would have arrived too.
  ASSERT_EQ(
      page_invoke(main_, "event.emit_to",
                  {{"target", "overlay"}, {"event", "probe-event"}, {"payload", "second"}})["ok"],
      true);
  ASSERT_TRUE(pump_until(
      [&] { return run_js(overlay_, "return window.probe.received.length;").value() == 1; }));
  // Exactly one entry, "second": the first payload never reached the overlay.
  EXPECT_EQ(run_js(overlay_, "return window.probe.received;").value(), json::array({"second"}));
}

TEST_F(BridgeTest, UnsubscribedPageHandlerHearsNothingMore) {
  // stop() removes only the probe-event handler; probe-other stays subscribed to show that
  // deliveries still arrive.
  const auto subscribed = run_js(main_, R"js(
    window.probe.other = [];
    const stop = await window.probe.listen("probe-event", (e) => window.probe.received.push(e.payload));
    await window.probe.listen("probe-other", (e) => window.probe.other.push(e.payload));
    await stop();
    return true;)js");
  ASSERT_TRUE(subscribed.ok()) << subscribed.error().message;
  ASSERT_TRUE(app_->handle().emit_to("main", "probe-event", "1").ok());
  ASSERT_TRUE(app_->handle().emit_to("main", "probe-other", "2").ok());
  // Deliveries keep their order, so once the second is in, the first would be too.
  ASSERT_TRUE(
      pump_until([&] { return run_js(main_, "return window.probe.other.length;").value() == 1; }));
  // Empty: the unsubscribed handler heard nothing, even though probe-other's later delivery did
  // arrive.
  EXPECT_EQ(run_js(main_, "return window.probe.received;").value(), json::array());
}

TEST_F(BridgeTest, EventsFromAnotherThreadArrive) {
  ASSERT_EQ(run_js(overlay_, record_events).value(), true);
  auto handle = app_->handle();
  // The handle is copied into the thread, and the thread is joined before any pumping, so delivery
  // must be queued for the main loop rather than run on the emitting thread.
  std::thread([handle] {
    ignore_result(handle.emit_to("overlay", "probe-event", "[1,2]"));
  }).join();
  ASSERT_TRUE(pump_until(
      [&] { return run_js(overlay_, "return window.probe.received.length;").value() == 1; }));
  // The payload string "[1,2]" arrives parsed as a JSON array.
  EXPECT_EQ(run_js(overlay_, "return window.probe.received[0];").value(), json::array({1, 2}));
}

// A target that records what passed the bridge's own checks.
class RecordingTarget : public gtk::PageCallTarget {
 public:
  // Answers every call with "passed", so a reply of "passed" proves the bridge let the call
  // through.
  void on_page_call(WebKitWebView*, const std::string&, std::string command, json,
                    Responder responder) override {
    commands.push_back(command);
    responder.resolve_json("\"passed\"");
  }
  std::vector<std::string> commands;
};

// Posts straight to the message handler, bypassing window.probe, so only the bridge's own checks
// decide the outcome. A thrown error comes back as {thrown}, apart from a normal reply.
constexpr const char* raw_call = R"js(
  try {
    const reply = await window.webkit.messageHandlers.tarrymark.postMessage({cmd: "echo", args: {}});
    return reply;
  } catch (e) { return {thrown: String(e)}; })js";

TEST_F(BridgeTest, PageFromAnotherOriginCannotCall) {
  RecordingTarget target;
  // The program's own web context, which serves its pages already: a context of its own would
  // have to start helper processes of its own, slow on a loaded machine.
  WebKitWebContext* context = webkit_web_view_get_context(main_);
  // g_object_ref_sink takes ownership of the floating view; it is destroyed and released at the
  // end of the test.
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
  // Label "main" with the recording target, in place of the app's handler, so calls_ is not
  // involved.
  gtk::attach_command_bridge(view, "main", &target);

  bool loaded = false;
  // The unary + turns the captureless lambda into a plain function pointer, as G_CALLBACK needs.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                   }),
                   &loaded);
  // A file URL, a local HTTP address and another host under the program's scheme: none of these is
  // the program's origin. Each must get the same refusal, and the target is never called.
  for (const char* base : {"file:///tmp/", "http://127.0.0.1:9/", "tarrymark://other/"}) {
    loaded = false;
    webkit_web_view_load_html(view, "<p>foreign</p>", base);
    ASSERT_TRUE(pump_until([&] { return loaded; })) << base;
    EXPECT_EQ(run_js(view, raw_call).value(),
              (json{{"ok", false}, {"error", "command echo is not allowed from this page"}}))
        << base;
  }
  EXPECT_TRUE(target.commands.empty());

  // The same bridge lets the program's own page through.
  loaded = false;
  // The same view and bridge, now showing the program's own index page, so only the origin has
  // changed.
  webkit_web_view_load_uri(view, page_url("index.html").c_str());
  ASSERT_TRUE(pump_until([&] { return loaded; }));
  EXPECT_EQ(run_js(view, raw_call).value(), (json{{"ok", true}, {"value", "passed"}}));
  EXPECT_EQ(target.commands, std::vector<std::string>{"echo"});
  // The widget is destroyed before the test's own reference is dropped.
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}

TEST_F(BridgeTest, WindowsStayOnTheProgramsOwnPages) {
  const std::string own = webkit_web_view_get_uri(main_);
  // Filled by both handlers below, so a blocked navigation shows up as a missing entry, not as a
  // failure.
  std::vector<std::string> loads;  // committed or failed, in order
  g_signal_connect(
      main_, "load-changed", G_CALLBACK((+[](WebKitWebView* v, WebKitLoadEvent e, gpointer d) {
        if (e == WEBKIT_LOAD_COMMITTED) {
          static_cast<std::vector<std::string>*>(d)->push_back(webkit_web_view_get_uri(v));
        }
      })),
      &loads);
  g_signal_connect(
      main_, "load-failed",
      G_CALLBACK(
          (+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer d) -> gboolean {
            static_cast<std::vector<std::string>*>(d)->push_back(std::string("failed ") + uri);
            // FALSE leaves the failure unhandled, so WebKit's other handlers still run.
            return FALSE;
          })),
      &loads);
  // A refused navigation leaves no trace, so the page navigates on to an allowed address a
  // while later. Another host under the program's scheme has no pages: were the navigation
  // let through, it would fail long before that.
  const auto navigated = run_js(main_, R"js(
    window.open("http://127.0.0.1:9/popup");
    location.href = "tarrymark://other/index.html";
    setTimeout(() => { location.href = "/index.html?after"; }, 1000);
    return true;)js");
  ASSERT_TRUE(navigated.ok());
  ASSERT_TRUE(pump_until([&] { return !loads.empty() && loads.back() == own + "?after"; }))
      << ::testing::PrintToString(loads);
  // The only entry: neither the popup nor the other-host navigation committed or failed; both were
  // refused silently.
  EXPECT_EQ(loads, std::vector<std::string>{own + "?after"});
}

TEST_F(BridgeTest, FramesOfOtherOriginsAreNotLoaded) {
  // Were the data: frame loaded, it would call from inside the program's own page.
  const auto seen = run_js(main_, R"js(
    const seen = [];
    window.addEventListener("message", (e) => seen.push(e.data));
    const foreign = document.createElement("iframe");
    foreign.src = "data:text/html,<script>window.webkit.messageHandlers.tarrymark" +
        ".postMessage({cmd: 'echo', args: {}}).then(() => parent.postMessage('called', '*'))" +
        "</script>";
    document.body.append(foreign);
    const own = document.createElement("iframe");
    own.src = "/overlay.html";
    await new Promise((resolve) => { own.onload = resolve; document.body.append(own); });
    await new Promise((resolve) => setTimeout(resolve, 300));
    let address;
    try { address = foreign.contentWindow.location.href; } catch (e) { address = String(e); }
    return {seen, address};)js");
  ASSERT_TRUE(seen.ok()) << seen.error().message;
  // No message was seen, and the foreign frame stayed at about:blank, so its source was never
  // loaded.
  EXPECT_EQ(seen.value(), (json{{"seen", json::array()}, {"address", "about:blank"}}));
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace tarrymark
