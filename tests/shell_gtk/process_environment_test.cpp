/*
 * Checks that preparing the process environment sets the DMA-BUF renderer variable to "1" when it
 * is unset and keeps any value already set, an empty one included.
 */
#include "shell/gtk/process_environment.h"

#include "support/fresh_process.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tarrymark {
namespace {

constexpr const char* dmabuf_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

TEST(ProcessEnvironment, TurnsTheDmaBufRendererOffUnlessTheUserHasChosen) {
  struct Case {
    std::optional<std::string> users;
    std::string expected;
  };
  // An empty value counts as a choice: it stays empty instead of becoming "1".
  const Case cases[] = {{std::nullopt, "1"}, {"0", "0"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users.value_or("(not set)"));
    // A child of its own, where no other thread reads the environment while it changes.
    testing::in_fresh_process([&] {
      if (c.users) {
        ASSERT_EQ(::setenv(dmabuf_variable, c.users->c_str(), 1), 0);
      } else {
        ASSERT_EQ(::unsetenv(dmabuf_variable), 0);
      }
      gtk::prepare_process_environment();
      const char* value = std::getenv(dmabuf_variable);
      // The variable must exist after preparation in every case, so the unset case cannot stay
      // unset.
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(value), c.expected);
    });
  }
}

}  // namespace
}  // namespace tarrymark
