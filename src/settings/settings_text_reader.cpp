// Reading a Settings from the settings file's text in one streaming pass, so that members are
// checked in the order they are written and a key given twice is caught by name.

#include "settings/settings.h"
#include "settings/settings_read_errors.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tarrymark {

namespace {

namespace re = read_errors;

// "line L column C" of the byte at this offset.
std::string text_location(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

enum class Field { enabled, delay_ms, show_overlay, excluded, bundle_id, name, skipped };

// What the next value in the text must be.
enum class Slot { settings, boolean, u64, list, app, text, skip, too_many };

enum class FrameKind { settings_object, settings_array, list, app_object, app_array, skip };

struct Frame {
  FrameKind kind = FrameKind::skip;
  std::size_t index = 0;                  // arrays: elements read so far
  std::optional<Field> pending;           // objects: the field of the last key
  std::vector<Field> seen;                // objects: keys read so far
  std::optional<std::string> strings[2];  // entries: bundle_id and name
};

class SettingsSax {
 public:
  explicit SettingsSax(std::string_view text) : text_(text) {}

  Result<Settings> finish(bool parsed) {
    if (error_) return Error{*error_};
    if (!parsed) return Error{"syntax error"};
    return std::move(settings_);
  }

  // nlohmann SAX interface.
  bool null() { return scalar("null"); }
  bool boolean(bool value) {
    if (slot() == Slot::boolean) return store_bool(value);
    return scalar(re::found_boolean(value));
  }
  bool number_integer(std::int64_t value) {
    if (slot() == Slot::u64)
      return fail(re::invalid_value(re::found_integer(std::to_string(value)), re::an_unsigned));
    return scalar(re::found_integer(std::to_string(value)));
  }
  bool number_unsigned(std::uint64_t value) {
    if (slot() == Slot::u64) {
      settings_.delay_ms = value;
      return advance();
    }
    return scalar(re::found_integer(std::to_string(value)));
  }
  bool number_float(double, const std::string& raw) {
    // An integer too large for 64 bits arrives here too; it is a wrong value, not a wrong type.
    const bool integral = raw.find_first_of(".eE") == std::string::npos;
    if (slot() == Slot::u64 && integral)
      return fail(re::invalid_value(re::found_integer(raw), re::an_unsigned));
    return scalar(integral ? re::found_integer(raw) : re::found_float(raw));
  }
  bool string(std::string& value) {
    if (slot() == Slot::text) {
      Frame& top = frames_.back();
      const std::size_t which =
          top.kind == FrameKind::app_array ? top.index : *top.pending == Field::name;
      top.strings[which] = std::move(value);
      return advance();
    }
    return scalar(re::found_string(value));
  }
  bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) {
    switch (slot()) {
      case Slot::settings:
        return push(FrameKind::settings_object);
      case Slot::app:
        return push(FrameKind::app_object);
      case Slot::skip:
        return push(FrameKind::skip);
      default:
        return scalar("map");
    }
  }
  bool start_array(std::size_t) {
    switch (slot()) {
      case Slot::settings:
        return push(FrameKind::settings_array);
      case Slot::list:
        settings_.excluded.clear();
        return push(FrameKind::list);
      case Slot::app:
        return push(FrameKind::app_array);
      case Slot::skip:
        return push(FrameKind::skip);
      default:
        return scalar("sequence");
    }
  }
  bool key(std::string& name) {
    Frame& top = frames_.back();
    if (top.kind == FrameKind::skip) return true;
    const Field field = field_named(top.kind, name);
    if (field != Field::skipped) {
      for (Field seen : top.seen) {
        if (seen == field) return fail(re::duplicate_field(name));
      }
      top.seen.push_back(field);
    }
    top.pending = field;
    return true;
  }
  bool end_object() { return end_composite(); }
  bool end_array() { return end_composite(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex) {
    if (error_) return false;
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
    // syntax error while parsing value - ..."; keep its description, give our own position.
    std::string what = ex.what();
    const auto colon = what.find(": ");
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    error_ = detail + " at " + location(position);
    return false;
  }

 private:
  static Field field_named(FrameKind kind, std::string_view name) {
    if (kind == FrameKind::settings_object) {
      if (name == "enabled") return Field::enabled;
      if (name == "delay_ms") return Field::delay_ms;
      if (name == "show_overlay") return Field::show_overlay;
      if (name == "excluded") return Field::excluded;
    } else if (kind == FrameKind::app_object) {
      if (name == "bundle_id") return Field::bundle_id;
      if (name == "name") return Field::name;
    }
    return Field::skipped;
  }

  Slot slot() const {
    if (frames_.empty()) return Slot::settings;
    const Frame& top = frames_.back();
    switch (top.kind) {
      case FrameKind::settings_object:
        switch (*top.pending) {
          case Field::enabled:
          case Field::show_overlay:
            return Slot::boolean;
          case Field::delay_ms:
            return Slot::u64;
          case Field::excluded:
            return Slot::list;
          default:
            return Slot::skip;
        }
      case FrameKind::settings_array:
        switch (top.index) {
          case 0:
          case 2:
            return Slot::boolean;
          case 1:
            return Slot::u64;
          case 3:
            return Slot::list;
          default:
            return Slot::too_many;
        }
      case FrameKind::list:
        return Slot::app;
      case FrameKind::app_object:
        return *top.pending == Field::skipped ? Slot::skip : Slot::text;
      case FrameKind::app_array:
        return top.index < 2 ? Slot::text : Slot::too_many;
      case FrameKind::skip:
        return Slot::skip;
    }
    return Slot::skip;
  }

  std::string_view expected(Slot slot) const {
    switch (slot) {
      case Slot::settings:
        return settings_expected_text;
      case Slot::boolean:
        return re::a_boolean;
      case Slot::u64:
        return re::an_unsigned;
      case Slot::list:
        return re::a_sequence;
      case Slot::app:
        return excluded_app_expected_text;
      default:
        return re::a_string;
    }
  }

  // A value that is not what the slot wants, or a scalar inside a skipped value.
  bool scalar(const std::string& found) {
    const Slot current = slot();
    if (current == Slot::skip) return frames_.back().kind == FrameKind::skip || advance();
    if (current == Slot::too_many) return too_many();
    return fail(re::invalid_type(found, expected(current)));
  }

  bool too_many() {
    const Frame& top = frames_.back();
    if (top.kind == FrameKind::settings_array) {
      return fail(re::invalid_length(top.index + 1, re::settings_length_text));
    }
    return fail(re::invalid_length(top.index + 1, excluded_app_length_text));
  }

  bool store_bool(bool value) {
    const Frame& top = frames_.back();
    const bool is_enabled =
        top.kind == FrameKind::settings_object ? *top.pending == Field::enabled : top.index == 0;
    (is_enabled ? settings_.enabled : settings_.show_overlay) = value;
    return advance();
  }

  bool push(FrameKind kind) {
    if (slot() == Slot::too_many) return too_many();
    if (kind == FrameKind::skip && !frames_.empty() && frames_.back().kind == FrameKind::skip) {
      ++frames_.back().index;  // depth of the skipped value
      return true;
    }
    Frame frame;
    frame.kind = kind;
    frames_.push_back(std::move(frame));
    return true;
  }

  // Marks the value just read as consumed by the frame that holds it.
  bool advance() {
    if (frames_.empty()) return true;
    Frame& top = frames_.back();
    if (top.kind == FrameKind::settings_object || top.kind == FrameKind::app_object) {
      top.pending.reset();
    } else {
      ++top.index;
    }
    return true;
  }

  bool end_composite() {
    Frame& top = frames_.back();
    switch (top.kind) {
      case FrameKind::skip:
        if (top.index > 0) {
          --top.index;
          return true;
        }
        break;
      case FrameKind::app_object:
      case FrameKind::app_array: {
        if (top.kind == FrameKind::app_array && top.index < 2) {
          return fail(re::invalid_length(top.index, excluded_app_length_text));
        }
        if (!top.strings[0]) return fail(re::missing_field("bundle_id"));
        if (!top.strings[1]) return fail(re::missing_field("name"));
        settings_.excluded.push_back(
            ExcludedApp{std::move(*top.strings[0]), std::move(*top.strings[1])});
        break;
      }
      default:
        break;
    }
    frames_.pop_back();
    return advance();
  }

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  // The reader's position counts the bytes read, the offending one included.
  std::string location(std::size_t position) const {
    return text_location(text_, position > 0 ? position - 1 : 0);
  }

  std::string_view text_;
  Settings settings_;
  std::vector<Frame> frames_;
  std::optional<std::string> error_;
};

}  // namespace

Result<Settings> settings_from_text(std::string_view text) {
  SettingsSax sax(text);
  // The reader would skip a byte-order mark; the settings file allows only whitespace around
  // its value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Error{"expected value at line 1 column 1"};
  // The reader takes a zero byte for the end of the text, which would let anything follow it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return Error{"unexpected zero byte at " + text_location(text, nul)};
  }
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                                nlohmann::json::input_format_t::json, true);
  return sax.finish(parsed);
}

}  // namespace tarrymark
