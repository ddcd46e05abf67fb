/*
 * Tests the line format used by the sim link: encoding and decoding of keyboard events, posted
 * events and delivery answers, and LineReader, which splits a byte stream into lines under a
 * length cap. Each encoder ends its line with a newline, which the decoders expect to be stripped.
 * Decoders return an empty optional for any line outside the exact format.
 */
#include "macos/sim_link/sim_wire.h"

#include "macos/sim_link/sim_line_reader.h"

#include <gtest/gtest.h>
#include <string>

namespace tarrymark::sim {
namespace {

TEST(SimWire, EventsRoundTrip) {
  // Pid and user data are left zero; the encoded form has no pid, since a line carrying target_pid
  // is refused.
  const KeyboardEvent event{kCGEventFlagsChanged, 55, kCGEventFlagMaskCommand, 1};
  const std::string line = encode_event(event);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(decode_event(line.substr(0, line.size() - 1)), event);

  KeyboardEvent posted{kCGEventKeyDown, 12, kCGEventFlagMaskCommand, 0};
  // Round-tripped through encode_posted, so posted lines carry user data.
  posted.user_data = 1414679883;
  const std::string posted_line = encode_posted(posted);
  EXPECT_EQ(decode_posted(posted_line.substr(0, posted_line.size() - 1)), posted);
  EXPECT_EQ(decode_answer(R"({"answer":"swallowed"})"), Delivery::swallowed);
  EXPECT_EQ(decode_answer(encode_answer(Delivery::passed)), Delivery::passed);
  // An unknown answer string decodes to nullopt, not to either delivery.
  EXPECT_EQ(decode_answer(R"({"answer":"timed-out"})"), std::nullopt);
}

TEST(SimWire, RefusesEveryLineOutsideTheFormat) {
  // Otherwise valid fields padded with 300 spaces are refused, so line length is limited, not just
  // the JSON shape.
  const std::string long_line =
      R"({"event":"key-down","keycode":12,"flags":0,"autorepeat":0)" + std::string(300, ' ') + "}";
  // Each is refused: empty, non-object, missing or extra field, unknown event name, keycode
  // outside 0 to 65535 or not an integer, negative flags, autorepeat other than 0 or 1, trailing
  // text, non-string event.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"event":"key-down","keycode":12,"flags":0})",
      R"({"event":"key-down","keycode":12,"flags":0,"autorepeat":0,"target_pid":1})",
      R"({"event":"mouse-down","keycode":12,"flags":0,"autorepeat":0})",
      R"({"event":"key-down","keycode":65536,"flags":0,"autorepeat":0})",
      R"({"event":"key-down","keycode":-1,"flags":0,"autorepeat":0})",
      R"({"event":"key-down","keycode":"12","flags":0,"autorepeat":0})",
      R"({"event":"key-down","keycode":12.5,"flags":0,"autorepeat":0})",
      R"({"event":"key-down","keycode":12,"flags":-1,"autorepeat":0})",
      R"({"event":"key-down","keycode":12,"flags":0,"autorepeat":2})",
      R"({"event":"key-down","keycode":12,"flags":0,"autorepeat":0} trailing)",
      R"({"event":7,"keycode":12,"flags":0,"autorepeat":0})",
  };
  for (const char* line : cases) EXPECT_FALSE(decode_event(line)) << line;
  EXPECT_FALSE(decode_event(long_line));
  EXPECT_FALSE(decode_answer(R"({"answer":"maybe"})"));
  EXPECT_FALSE(decode_posted(R"({"posted":"key-down","keycode":12,"flags":0,"autorepeat":0})"));
}

TEST(SimLineReader, JoinsPiecesAndStopsAtTheCap) {
  LineReader reader;
  // An empty vector means no full line yet; the bytes are held until a newline arrives.
  auto first = reader.feed("ab", 2);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  // The held bytes join the next piece, so one feed can yield several lines.
  auto second = reader.feed("c\nde\n", 5);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (std::vector<std::string>{"abc", "de"}));

  const std::string fits(max_line_bytes - 1, 'x');
  // A line of max_line_bytes - 1 bytes plus its newline is accepted.
  EXPECT_TRUE(reader.feed((fits + "\n").data(), fits.size() + 1));
  const std::string too_long(max_line_bytes, 'x');
  // max_line_bytes bytes with no newline fail the whole feed with an empty optional.
  EXPECT_FALSE(reader.feed(too_long.data(), too_long.size()));
}

}  // namespace
}  // namespace tarrymark::sim
