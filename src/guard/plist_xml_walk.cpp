#include "guard/plist_cost.h"
#include "guard/plist_dict_cost.h"
#include "guard/plist_scans.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarrymark {

namespace {

// The XML form, walked as the library's reader walks it: the same tags at the same places, named
// by the same rules, so that every value, level and key that it builds is counted here, with what
// it costs. Whatever would make that reader fail is refused, and so is a NUL byte, which XML
// forbids and at which the reader would cut a tag's name. The walk ends where the reader ends,
// once the root value is complete: what follows is never read.
class XmlMeasure {
 public:
  explicit XmlMeasure(std::string_view text) : text_(text), end_(text.size()) {}

  PlistMeasure measure() {
    tree_.reserve(max_plist_depth);
    while (!done_ && result_.refusal == PlistRefusal::none) {
      skip_space();
      if (pos_ >= end_) break;
      if (!markup() && result_.refusal == PlistRefusal::none) {
        result_.refusal = PlistRefusal::malformed;
      }
    }
    if (!done_ && result_.refusal == PlistRefusal::none && !path_.empty()) {
      result_.refusal = PlistRefusal::malformed;
    }
    if (result_.refusal != PlistRefusal::none) return result_;
    if (text_.substr(0, pos_).find('\0') != std::string_view::npos) {
      return refuse(PlistRefusal::malformed);
    }
    (void)spend(pos_ * plist_cost::xml_walked_byte);
    return result_;
  }

 private:
  struct Container {
    std::unique_ptr<DictionaryCost> dictionary;  // null for an array
  };

  // The reader's path of open elements also holds the document element.
  enum class Open : std::uint8_t { plist, dict, array };

  struct Part {
    std::size_t begin;
    std::size_t length;
    bool cdata;
  };

  PlistMeasure refuse(PlistRefusal refusal) {
    result_.refusal = refusal;
    return result_;
  }
  bool fail(PlistRefusal refusal) {
    result_.refusal = refusal;
    return false;
  }
  bool spend(std::uint64_t cost) {
    result_.cost += cost;
    return result_.cost <= plist_cost::budget || fail(PlistRefusal::cost);
  }

  char at(std::size_t i) const { return text_[i]; }
  bool has(std::size_t i, std::string_view what) const { return text_.substr(i).starts_with(what); }
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void skip_space() {
    while (pos_ < end_ && is_space(at(pos_))) ++pos_;
  }

  // The reader's searches, with its bounds: a search for a terminator stops short of the last
  // place that it could start at, and the caller looks there.
  void find_char(char c) {
    const std::size_t found = text_.find(c, pos_);
    pos_ = found == std::string_view::npos ? end_ : found;
  }
  // From a quote to the next; false at the end of the text.
  bool skip_quoted() {
    ++pos_;
    find_char('"');
    return pos_ < end_;
  }
  void find_str(std::string_view what, bool skip_quotes) {
    if (!skip_quotes) {
      const std::size_t last = end_ < what.size() ? 0 : end_ - what.size();
      if (pos_ >= last) return;
      const std::size_t found = text_.find(what, pos_);
      pos_ = found == std::string_view::npos ? last : std::min(found, last);
      return;
    }
    while (pos_ + what.size() < end_) {
      if (has(pos_, what)) return;
      if (at(pos_) == '"' && !skip_quoted()) return;
      ++pos_;
    }
  }
  void find_next(std::string_view chars, bool skip_quotes) {
    while (pos_ < end_) {
      if (skip_quotes && at(pos_) == '"' && !skip_quoted()) return;
      if (chars.find(at(pos_)) != std::string_view::npos) return;
      ++pos_;
    }
  }
  bool past(std::string_view what) {
    if (pos_ + what.size() > end_ || !has(pos_, what)) return false;
    pos_ += what.size();
    return true;
  }

  // pos_ is at what should be a '<'.
  bool markup() {
    if (at(pos_) != '<' || ++pos_ >= end_) return false;
    if (at(pos_) == '?') {
      find_str("?>", true);
      return past("?>");
    }
    if (at(pos_) != '!') return tag();
    if (end_ - pos_ > 3 && has(pos_, "!--")) {
      pos_ += 3;
      find_str("-->", false);
      return past("-->");
    }
    if (end_ - pos_ <= 8 || !has(pos_, "!DOCTYPE")) return false;
    pos_ += 8;
    while (pos_ < end_) {
      find_next(" \t\r\n[>", true);
      if (pos_ >= end_) return false;
      // The reader skips a subset of the declaration's own to its end, whatever it declares.
      if (at(pos_) == '[') {
        find_str("]>", true);
        return past("]>");
      }
      if (at(pos_) == '>') {
        ++pos_;
        return true;
      }
      skip_space();
    }
    return true;
  }

  // A tag's name runs to the first space or angle bracket; a '/' just before the closing '>'
  // makes the element empty, and is cut from the name when it falls inside it.
  bool tag() {
    const std::size_t start = pos_;
    find_next(" \r\n\t<>", false);
    if (pos_ >= end_) return false;
    const std::string_view whole_name = text_.substr(start, pos_ - start);
    if (at(pos_) != '>') find_next("<>", true);
    if (pos_ >= end_ || at(pos_) != '>') return false;
    std::string_view name = whole_name;
    bool empty = false;
    if (at(pos_ - 1) == '/') {
      name = name.substr(0, pos_ - start - 1);
      empty = true;
    }
    ++pos_;
    return element(name, whole_name, empty);
  }

  bool element(std::string_view name, std::string_view whole_name, bool empty) {
    parts_.clear();
    if (name == "plist") {
      has_content_ = false;
      if (path_.empty() && root_seen_) {
        done_ = true;
        return true;
      }
      if (empty) return false;
      // The library keeps an entry for each one inside another, to the end: counted as a value.
      if (!path_.empty()) {
        if (++result_.nodes > max_plist_nodes) return fail(PlistRefusal::nodes);
        if (!spend(plist_cost::xml_part)) return false;
      }
      path_.push_back(Open::plist);
      return true;
    }
    if (name == "/plist") {
      if (!has_content_ || path_.empty() || path_.back() != Open::plist) return false;
      path_.pop_back();
      return true;
    }
    has_content_ = true;
    bool ok = true;
    if (name.starts_with('/')) {
      ok = end_tag(name.substr(1));
    } else if (name == "dict" || name == "array") {
      ok = container(name == "dict", empty);
    } else if (name == "string" || name == "key") {
      // A key names the next value; one that follows another key is a string.
      const bool names = name == "key" && !empty && !key_ && parent_is_dict();
      std::string_view content;
      if (!empty && !(text_parts(whole_name, false) && content_of(content, names))) return false;
      if (names) {
        key_ = content;
        return spend(text_cost(2));
      }
      ok = value(false, text_cost(1));
    } else if (name == "data") {
      ok = (empty || text_parts(whole_name, true)) && value(false, text_cost(1));
    } else if (name == "integer" || name == "real" || name == "true" || name == "false" ||
               name == "date") {
      ok = (empty || text_parts(whole_name, true)) && value(false, cost_of_plain(name, empty));
    } else {
      return false;
    }
    key_.reset();
    return ok;
  }

  static std::uint64_t cost_of_plain(std::string_view name, bool empty) {
    if (name == "true" || name == "false") return plist_cost::xml_boolean;
    if (name == "date" && !empty) return plist_cost::xml_date;
    return plist_cost::xml_number;
  }

  bool parent_is_dict() const { return !tree_.empty() && tree_.back().dictionary != nullptr; }

  // A string, data or key made from the parts: its node and the bytes copied out of the parts,
  // `copies` times (a dictionary keeps a copy of its keys of its own).
  std::uint64_t text_cost(std::uint64_t copies) const {
    std::uint64_t bytes = 0;
    for (const Part& part : parts_) bytes += part.length;
    return plist_cost::xml_text + copies * bytes * plist_cost::xml_copied_byte;
  }

  // The value becomes the root, an array's next member, or the value of the key before it.
  bool value(bool is_container, std::uint64_t cost) {
    if (++result_.nodes > max_plist_nodes) return fail(PlistRefusal::nodes);
    if (!spend(cost)) return false;
    if (!root_seen_) {
      root_seen_ = true;
      done_ = !is_container;  // a root that is no container is the whole tree
      return true;
    }
    if (tree_.empty()) return false;
    if (DictionaryCost* dictionary = tree_.back().dictionary.get()) {
      if (!key_) return false;
      if (++result_.nodes > max_plist_nodes) return fail(PlistRefusal::nodes);
      return insert(*dictionary, *key_);
    }
    return true;
  }

  bool container(bool dict, bool empty) {
    const bool root = !root_seen_;
    if (!value(true, plist_cost::xml_container)) return false;
    if (tree_.size() + 1 > max_plist_depth) return fail(PlistRefusal::depth);
    if (empty && !root) return true;
    tree_.push_back(Container{dict ? std::make_unique<DictionaryCost>() : nullptr});
    if (!empty) path_.push_back(dict ? Open::dict : Open::array);
    return true;
  }

  bool end_tag(std::string_view name) {
    if (path_.empty()) return false;
    const Open open = path_.back();
    if (!(open == Open::dict && name == "dict") && !(open == Open::array && name == "array")) {
      return false;
    }
    path_.pop_back();
    tree_.pop_back();
    if (tree_.empty()) done_ = true;
    return true;
  }

  // A text value up to its end tag: text, comments and CDATA sections, in parts as the library
  // keeps them.
  bool text_parts(std::string_view name, bool skip_leading_space) {
    parts_.clear();
    if (skip_leading_space) skip_space();
    std::size_t begin = 0;
    std::size_t end = 0;
    while (true) {
      begin = pos_;
      find_char('<');
      if (pos_ >= end_) return false;
      end = pos_;
      if (++pos_ >= end_) return false;
      if (at(pos_) == '/') break;
      if (at(pos_) != '!' || ++pos_ + 1 >= end_) return false;
      if (at(pos_) == '-' && at(pos_ + 1) == '-') {
        if (!add_part(Part{begin, end - begin, false})) return false;
        pos_ += 2;
        find_str("-->", false);
        if (!past("-->")) return false;
      } else if (at(pos_) == '[') {
        if (++pos_ + 8 >= end_ || !has(pos_, "CDATA[")) return false;
        if (end > begin && !add_part(Part{begin, end - begin, false})) return false;
        pos_ += 6;
        begin = pos_;
        find_str("]]>", false);
        end = pos_;
        if (!past("]]>")) return false;
        if (!add_part(Part{begin, end - begin, true})) return false;
      } else {
        return false;
      }
    }
    ++pos_;
    if (pos_ + name.size() >= end_ || !has(pos_, name)) return false;
    pos_ += name.size();
    skip_space();
    if (pos_ >= end_ || at(pos_) != '>') return false;
    ++pos_;
    return end <= begin || add_part(Part{begin, end - begin, false});
  }

  // The library allocates each part after the first and keeps them all until the value is made:
  // counted as values, so that a value cut into many parts by comments costs what values do.
  bool add_part(Part part) {
    parts_.push_back(part);
    if (parts_.size() == 1) return true;
    if (++result_.nodes > max_plist_nodes) return fail(PlistRefusal::nodes);
    return spend(plist_cost::xml_part);
  }

  // The text of a string or key as the library makes it, with the cost of its character
  // references. Only a key's text is needed: a view of the file where nothing changes it, else
  // made and kept for its dictionary.
  bool content_of(std::string_view& content, bool key) {
    if (parts_.empty()) return true;
    if (parts_.size() == 1 &&
        (parts_[0].cdata ||
         text_.substr(parts_[0].begin, parts_[0].length).find('&') == std::string_view::npos)) {
      content = text_.substr(parts_[0].begin, parts_[0].length);
      return true;
    }
    std::string* made = key ? &keys_made_.emplace_back() : nullptr;
    for (const Part& part : parts_) {
      const std::string_view text = text_.substr(part.begin, part.length);
      if (!part.cdata) {
        if (!unescape(text, made)) return false;
      } else if (made) {
        *made += text;
      }
    }
    if (made) content = *made;
    return true;
  }

  // The library replaces each reference in place and moves what follows it in the part, to the
  // part's end. A '&' in the part's last byte is left as it stands.
  bool unescape(std::string_view part, std::string* out) {
    std::size_t i = 0;
    while (part.size() > 1) {
      const std::size_t amp = part.find('&', i);
      if (amp == std::string_view::npos || amp >= part.size() - 1) break;
      if (out) *out += part.substr(i, amp - i);
      const std::size_t semicolon = part.find(';', amp);
      if (semicolon == std::string_view::npos || semicolon == amp + 1) return false;
      if (!append_reference(part.substr(amp + 1, semicolon - amp - 1), out)) return false;
      const std::size_t moved = part.size() - semicolon;
      result_.unescape_moves += moved;
      if (!spend(moved * plist_cost::xml_moved_byte)) return false;
      i = semicolon + 1;
    }
    if (out) *out += part.substr(i);
    return true;
  }

  // Names are matched by their first letters, as the library matches them; numbers as its
  // strtoull reads them.
  static bool append_reference(std::string_view entity, std::string* out) {
    char named = 0;
    if (entity.starts_with("amp")) {
      named = '&';
    } else if (entity.starts_with("apos")) {
      named = '\'';
    } else if (entity.starts_with("quot")) {
      named = '"';
    } else if (entity.starts_with("lt")) {
      named = '<';
    } else if (entity.starts_with("gt")) {
      named = '>';
    }
    if (named != 0) {
      if (out) *out += named;
    } else if (entity.starts_with('#')) {
      if (entity.size() > 8) return false;
      const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
      if (entity.size() < (hex ? 3u : 2u)) return false;
      char digits[16] = {};
      entity.copy(digits, entity.size());
      digits[entity.size()] = ';';
      char* stop = nullptr;
      const std::uint64_t code = std::strtoull(digits + (hex ? 2 : 1), &stop, hex ? 16 : 10);
      if (code == 0 || code > 0x10FFFF ||
          stop - digits != static_cast<std::ptrdiff_t>(entity.size())) {
        return false;
      }
      if (out) append_utf8(static_cast<std::uint32_t>(code), *out);
    } else {
      return false;
    }
    return true;
  }

  static void append_utf8(std::uint32_t code, std::string& out) {
    if (code >= 0x10000) {
      out += static_cast<char>(0xF0 + ((code >> 18) & 0x7));
      out += static_cast<char>(0x80 + ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 + ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 + (code & 0x3F));
    } else if (code >= 0x800) {
      out += static_cast<char>(0xE0 + ((code >> 12) & 0xF));
      out += static_cast<char>(0x80 + ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 + (code & 0x3F));
    } else if (code >= 0x80) {
      out += static_cast<char>(0xC0 + ((code >> 6) & 0x1F));
      out += static_cast<char>(0x80 + (code & 0x3F));
    } else {
      out += static_cast<char>(code);
    }
  }
  // A key that the dictionary holds already is not refused: the library replaces its value, at the
  // cost of walking the dictionary's children.
  bool insert(DictionaryCost& dictionary, std::string_view key) {
    return spend(cost_of(dictionary.set(key)));
  }

  std::string_view text_;
  std::size_t end_;
  std::size_t pos_ = 0;
  std::vector<Open> path_;
  std::vector<Container> tree_;
  std::optional<std::string_view> key_;
  std::vector<Part> parts_;
  std::deque<std::string> keys_made_;  // keys that references or sections changed
  bool root_seen_ = false;
  bool has_content_ = false;
  bool done_ = false;
  PlistMeasure result_;
};

}  // namespace

PlistMeasure measure_xml_plist(std::string_view text) {
  return XmlMeasure(text).measure();
}

}  // namespace tarrymark
