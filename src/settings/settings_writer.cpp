/*
 * Serialises Settings to JSON text in two ways, both writing the keys in the order enabled,
 * delay_ms, show_overlay, excluded. Compact text goes through CompactObject, which writes the
 * opening brace when constructed, puts a comma before every key but the first, and needs close()
 * once the last value is written. Indented file text is built by hand. Both escape strings with
 * append_json_string.
 */
#include "settings/settings.h"

namespace tarrymark {

std::vector<ExcludedApp> clone_excluded_list(const std::vector<ExcludedApp>& list) {
  return std::vector<ExcludedApp>(list.begin(), list.end());
}

// The brace is written here, so every CompactObject must be matched by a close() or the text stays
// unbalanced.
CompactObject::CompactObject(std::string& out) : out_(out) {
  out_ += '{';
}

// Returns the buffer itself so the caller appends the value right after the colon; first_ keeps
// the comma off the first key.
std::string& CompactObject::key(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  append_json_string(out_, name);
  out_ += ':';
  return out_;
}

void CompactObject::close() {
  out_ += '}';
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void write_delay_ms_field(CompactObject& object, std::uint64_t delay_ms) {
  object.key("delay_ms") += std::to_string(delay_ms);
}

void excluded_list_to_json(const std::vector<ExcludedApp>& list, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    CompactObject entry(out);
    // key() hands back the shared buffer, so the escaped string lands directly after "bundle_id":.
    append_json_string(entry.key("bundle_id"), list[i].bundle_id);
    append_json_string(entry.key("name"), list[i].name);
    entry.close();
  }
  out += ']';
}

static const char* bool_text(bool value) {
  return value ? "true" : "false";
}

std::string settings_to_json(const Settings& settings) {
  std::string out;
  out.reserve(128);
  CompactObject object(out);
  object.key("enabled") += bool_text(settings.enabled);
  write_delay_ms_field(object, settings.delay_ms);
  object.key("show_overlay") += bool_text(settings.show_overlay);
  // The list is written into the same buffer, right after "excluded":, before the outer brace is
  // closed.
  excluded_list_to_json(settings.excluded, object.key("excluded"));
  object.close();
  return out;
}

std::string settings_to_file_text(const Settings& settings) {
  std::string out;
  out.reserve(128);
  out += "{\n  \"enabled\": ";
  out += bool_text(settings.enabled);
  out += ",\n  \"delay_ms\": ";
  out += std::to_string(settings.delay_ms);
  out += ",\n  \"show_overlay\": ";
  out += bool_text(settings.show_overlay);
  out += ",\n  \"excluded\": ";
  // An empty list stays on one line as []; otherwise each app is an object on its own indented
  // lines, with a comma before every object but the first.
  if (settings.excluded.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (std::size_t i = 0; i < settings.excluded.size(); ++i) {
      out += i == 0 ? "\n    {\n      \"bundle_id\": " : ",\n    {\n      \"bundle_id\": ";
      append_json_string(out, settings.excluded[i].bundle_id);
      out += ",\n      \"name\": ";
      append_json_string(out, settings.excluded[i].name);
      out += "\n    }";
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

}  // namespace tarrymark
