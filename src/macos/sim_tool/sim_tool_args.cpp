/*
 * Turns the tarrymark-sim argument list into a ToolCommand. parse_tool_command chooses the action
 * from the verb and the argument count, then parses the fields with number, flags_from and
 * type_from. Any failure returns the usage text as the error.
 */
#include "macos/sim_tool/sim_tool_args.h"

#include <charconv>
#include <map>
#include <optional>

namespace tarrymark::sim {

namespace {

// Accepts only plain unsigned decimal that uses the whole string. "12a", "" and "-1" fail, and so
// does a value past 64 bits, since from_chars then reports an error.
std::optional<std::uint64_t> number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<CGEventFlags> flags_from(const std::string& text) {
  // A plain number is taken as a raw mask, with no check against the known flag bits.
  if (text == "none") return 0;
  if (const auto value = number(text)) return *value;
  static const std::map<std::string, CGEventFlags> names{
      {"command", kCGEventFlagMaskCommand},
      {"shift", kCGEventFlagMaskShift},
      {"control", kCGEventFlagMaskControl},
      {"option", kCGEventFlagMaskAlternate},
  };
  CGEventFlags flags = 0;
  std::size_t start = 0;
  // Splits on '+'. For "shift+command" it reads "shift" (end 5), then "command" (end 13), and
  // stops at start 14. An empty piece, as in "" or "shift+", is not a name, so it fails. Repeated
  // names just OR the same bit again.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const auto found = names.find(text.substr(start, end - start));
    if (found == names.end()) return std::nullopt;
    flags |= found->second;
    start = end + 1;
  }
  return flags;
}

std::optional<CGEventType> type_from(const std::string& text) {
  if (text == "key-down") return kCGEventKeyDown;
  if (text == "key-up") return kCGEventKeyUp;
  if (text == "flags-changed") return kCGEventFlagsChanged;
  return std::nullopt;
}

Error usage() {
  return Error{
      "usage: tarrymark-sim grant | revoke | status | ping\n"
      "       tarrymark-sim send key-down|key-up|flags-changed KEYCODE FLAGS [AUTOREPEAT]\n"
      "       tarrymark-sim hold KEYCODE FLAGS MILLISECONDS [LISTEN_MILLISECONDS]"};
}

Result<ToolCommand> key_command(ToolCommand command, const std::string& keycode,
                                const std::string& flags) {
  const auto code = number(keycode);
  const auto mask = flags_from(flags);
  // The keycode must fit in 16 bits, 0 through 65535.
  if (!code || *code > 0xFFFF || !mask) return usage();
  command.keycode = static_cast<CGKeyCode>(*code);
  command.flags = *mask;
  return command;
}

}  // namespace

Result<ToolCommand> parse_tool_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  ToolCommand command;
  const std::string& verb = args[0];
  // A lone argument must be one of the four verbs that take no operands.
  if (args.size() == 1) {
    static const std::map<std::string, ToolAction> actions{{"grant", ToolAction::grant},
                                                           {"revoke", ToolAction::revoke},
                                                           {"status", ToolAction::status},
                                                           {"ping", ToolAction::ping}};
    const auto found = actions.find(verb);
    if (found == actions.end()) return usage();
    command.action = found->second;
    return command;
  }
  // The AUTOREPEAT operand is optional and defaults to 0; only 0 or 1 is accepted.
  if (verb == "send" && (args.size() == 4 || args.size() == 5)) {
    command.action = ToolAction::send;
    const auto type = type_from(args[1]);
    const auto repeat = args.size() == 5 ? number(args[4]) : std::optional<std::uint64_t>(0);
    if (!type || !repeat || *repeat > 1) return usage();
    command.type = *type;
    command.autorepeat = static_cast<std::int64_t>(*repeat);
    return key_command(command, args[2], args[3]);
  }
  if (verb == "hold" && (args.size() == 4 || args.size() == 5)) {
    command.action = ToolAction::hold;
    const auto hold = number(args[3]);
    const auto listen = args.size() == 5 ? number(args[4]) : std::optional<std::uint64_t>(0);
    // Both durations are capped at 600000 ms. The hold operands come in the order keycode, flags,
    // duration, so args[3] is the duration.
    if (!hold || !listen || *hold > 600000 || *listen > 600000) return usage();
    command.hold = std::chrono::milliseconds(*hold);
    command.listen = std::chrono::milliseconds(*listen);
    // type is left at its key-down default; run_keys sets the types for hold itself.
    return key_command(command, args[1], args[2]);
  }
  // Covers any other verb, and a known verb with the wrong argument count.
  return usage();
}

}  // namespace tarrymark::sim
