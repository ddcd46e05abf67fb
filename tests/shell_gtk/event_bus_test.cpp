/*
 * Checks the event bus's bookkeeping of listeners, keyed by web view, event name and handler id,
 * using two web views that are never shown. deliver returns how many listeners it reached, and
 * that count is what each test compares.
 */
#include "shell/gtk/event_bus.h"

#include "gtk_test_support.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

class EventBusTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // The floating views are sunk so the fixture owns them; TearDown releases them.
    first_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    second_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  }
  void TearDown() override {
    g_object_unref(first_);
    g_object_unref(second_);
  }

  gtk::EventBus bus_;
  WebKitWebView* first_ = nullptr;
  WebKitWebView* second_ = nullptr;
};

TEST_F(EventBusTest, DeliversToTheListenersOfTheEventInTheView) {
  bus_.listen(first_, "charge-start", 1);
  bus_.listen(first_, "charge-start", 2);
  bus_.listen(first_, "charge-cancel", 3);
  bus_.listen(second_, "charge-start", 1);
  // Two listeners on first for charge-start; second's listener for the same name is not counted.
  EXPECT_EQ(bus_.deliver(first_, "charge-start", "{}"), 2);
  EXPECT_EQ(bus_.deliver(first_, "charge-fire", "null"), 0);
  EXPECT_EQ(bus_.deliver(second_, "charge-start", "{}"), 1);
}

TEST_F(EventBusTest, UnlistenAndANewDocumentRemoveListeners) {
  bus_.listen(first_, "charge-start", 1);
  bus_.listen(first_, "charge-start", 2);
  bus_.listen(second_, "charge-start", 1);
  bus_.unlisten(first_, "charge-start", 1);
  // Wrong event for id 2, so id 2 stays on charge-start and the next delivery reaches one
  // listener.
  bus_.unlisten(first_, "charge-cancel", 2);  // another event: stays
  EXPECT_EQ(bus_.deliver(first_, "charge-start", "{}"), 1);
  // Drops every listener of first, while second keeps its own.
  bus_.forget(first_);
  EXPECT_EQ(bus_.deliver(first_, "charge-start", "{}"), 0);
  EXPECT_EQ(bus_.deliver(second_, "charge-start", "{}"), 1);
}

}  // namespace
}  // namespace tarrymark
