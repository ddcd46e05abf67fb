/*
 * Checks handle_main_window_close against each label and event kind. Only a close request on the
 * window labelled exactly "main" is refused and turned into a hide. "Main" and "main2" are left
 * alone, as are moves, resizes and focus events on main, and in those cases no backend operation
 * is recorded.
 */
#include "main/main_window.h"

#include "support/recording_backend.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

struct CloseCase {
  const char* name;
  const char* label;
  WindowEventKind kind;
  bool refused_and_hidden;
};

// gtest uses this to name a failing parameter by its case name rather than by raw bytes.
void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.name;
}

class MainWindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(MainWindowClose, OnlyACloseOfMainIsTurnedIntoAHide) {
  testing::RecordingShell shell;
  const CloseCase& c = GetParam();
  const std::string label = c.label;
  ASSERT_NO_FATAL_FAILURE(shell.backend->add_window(label));
  ignore_result(shell.handle.window(label)->show());
  // The records are cleared after the show, so only operations made by the handler are counted.
  shell.backend->clear_records();

  bool refused = false;
  handle_main_window_close(*shell.handle.window(label),
                           WindowEvent(c.kind, [&] { refused = true; }));
  EXPECT_EQ(refused, c.refused_and_hidden);
  EXPECT_EQ(shell.backend->visible(label), !c.refused_and_hidden);
  // When a close is refused, the single recorded operation is the hide.
  EXPECT_EQ(shell.backend->operations().size(), c.refused_and_hidden ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MainWindowClose,
    ::testing::Values(CloseCase{"main_close", "main", WindowEventKind::close_requested, true},
                      CloseCase{"overlay_close", "overlay", WindowEventKind::close_requested,
                                false},
                      CloseCase{"main2_close", "main2", WindowEventKind::close_requested, false},
                      CloseCase{"Main_close", "Main", WindowEventKind::close_requested, false},
                      CloseCase{"main_moved", "main", WindowEventKind::moved, false},
                      CloseCase{"main_resized", "main", WindowEventKind::resized, false},
                      CloseCase{"main_focused", "main", WindowEventKind::focused, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarrymark
