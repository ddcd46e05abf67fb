#include "guard/plist_bounds.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarrymark {

namespace {

constexpr std::string_view binary_header = "bplist00";

// The binary form: a header, the objects, a table of their offsets and a trailer that says
// where the table is and how wide offsets and references are. Containers refer to their
// members by number, so one object may stand in many places, or in its own members. The library
// builds a fresh copy of an object at every place that refers to it.
class BinaryMeasure {
 public:
  explicit BinaryMeasure(std::string_view bytes) : bytes_(bytes) {}

  // Each object is walked once; a later reference to it adds what the first walk counted, so
  // the totals grow as the library's tree would and the walk stops as soon as one passes.
  PlistMeasure measure() {
    if (!read_trailer()) return refuse(PlistRefusal::malformed);
    if (object_count_ > max_plist_nodes) return refuse(PlistRefusal::objects);
    seen_.assign(static_cast<std::size_t>(object_count_), Seen{});
    if (!enter(root_)) return result_;
    while (!path_.empty()) {
      Frame& top = path_.back();
      if (top.next == top.count) {
        finish(top);
        continue;
      }
      ++result_.references;
      const auto member = reference(top, top.next++);
      if (!member) return refuse(PlistRefusal::malformed);
      const Seen& seen = seen_[*member];
      if (seen.state == State::active) return refuse(PlistRefusal::malformed);  // a loop
      if (seen.state == State::unseen) {
        if (!enter(*member)) return result_;
        continue;
      }
      // Every object on the path is a container, one level each.
      if (path_.size() + seen.height > max_plist_depth) return refuse(PlistRefusal::depth);
      top.height = std::max<std::size_t>(top.height, seen.height + 1u);
      if (!add(seen.nodes, seen.value_bytes)) return result_;
    }
    return result_;
  }

 private:
  enum class State : std::uint8_t { unseen, active, measured };

  // What one object's subtree costs, once measured. Every figure fits: the bounds are far below.
  struct Seen {
    std::uint32_t nodes = 0;
    std::uint32_t value_bytes = 0;
    std::uint8_t height = 0;  // containers, itself included
    State state = State::unseen;
  };

  struct Header {
    unsigned kind = 0;
    std::uint64_t count = 0;
    std::size_t first = 0;  // offset of the contents
  };

  struct Frame {
    std::uint64_t object;
    std::size_t first;  // offset of the first reference
    std::uint64_t count;
    std::uint64_t nodes_before;
    std::uint64_t value_bytes_before;
    std::size_t height = 1;
    std::uint64_t next = 0;
  };

  PlistMeasure refuse(PlistRefusal refusal) {
    result_.refusal = refusal;
    return result_;
  }

  std::uint64_t read_number(std::size_t at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
    }
    return value;
  }

  bool read_trailer() {
    constexpr std::size_t trailer_size = 32;
    if (bytes_.size() < binary_header.size() + trailer_size) return false;
    const std::size_t trailer = bytes_.size() - trailer_size;
    offset_size_ = static_cast<unsigned char>(bytes_[trailer + 6]);
    reference_size_ = static_cast<unsigned char>(bytes_[trailer + 7]);
    object_count_ = read_number(trailer + 8, 8);
    root_ = read_number(trailer + 16, 8);
    const std::uint64_t table = read_number(trailer + 24, 8);
    if (offset_size_ < 1 || offset_size_ > 8 || reference_size_ < 1 || reference_size_ > 8) {
      return false;
    }
    if (table < binary_header.size() || table > trailer) return false;
    table_ = static_cast<std::size_t>(table);
    return object_count_ > 0 && root_ < object_count_ &&
           object_count_ <= (trailer - table_) / offset_size_;
  }

  // Null when the object lies outside the objects or its count does not fit before the table.
  std::optional<Header> header_of(std::uint64_t object) const {
    const std::uint64_t offset =
        read_number(table_ + static_cast<std::size_t>(object) * offset_size_, offset_size_);
    if (offset < binary_header.size() || offset >= table_) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(offset);
    const auto marker = static_cast<unsigned char>(bytes_[at++]);
    Header header{static_cast<unsigned>(marker >> 4), static_cast<std::uint64_t>(marker & 0xF), at};
    if (!has_count(header.kind)) return header;
    if (header.count == 0xF) {
      if (at >= table_) return std::nullopt;
      const auto count_marker = static_cast<unsigned char>(bytes_[at++]);
      if ((count_marker >> 4) != 1 || (count_marker & 0xF) > 3) return std::nullopt;
      const std::size_t width = std::size_t{1} << (count_marker & 0xF);
      if (width > table_ - at) return std::nullopt;
      header.count = read_number(at, width);
      header.first = at + width;
    }
    if (header.count > (table_ - header.first) / unit_size(header.kind)) return std::nullopt;
    return header;
  }

  // Data, strings of one and two bytes a character, and the containers.
  static bool has_count(unsigned kind) {
    return kind == 0x4 || kind == 0x5 || kind == 0x6 || is_container(kind);
  }
  // Arrays, ordered and plain sets, and dictionaries.
  static bool is_container(unsigned kind) { return kind >= 0xA && kind <= 0xD; }

  // Bytes of the file per counted unit; a dictionary's entry is a key and a value.
  std::size_t unit_size(unsigned kind) const {
    if (kind == 0x6) return 2;
    if (kind == 0xD) return 2 * reference_size_;
    return is_container(kind) ? reference_size_ : 1;
  }

  // What the library keeps of the value itself: a terminated copy of a string, at most three bytes
  // of UTF-8 for each two-byte character, the bytes of data.
  static std::uint64_t value_bytes_of(const Header& header) {
    switch (header.kind) {
      case 0x4:
        return header.count;
      case 0x5:
        return header.count + 1;
      case 0x6:
        return 3 * header.count + 1;
      default:
        return 0;
    }
  }

  std::optional<std::uint64_t> reference(const Frame& frame, std::uint64_t index) const {
    const std::uint64_t object = read_number(
        frame.first + static_cast<std::size_t>(index) * reference_size_, reference_size_);
    if (object >= object_count_) return std::nullopt;
    return object;
  }

  bool add(std::uint64_t nodes, std::uint64_t value_bytes) {
    result_.nodes += nodes;
    result_.value_bytes += value_bytes;
    if (result_.nodes > max_plist_nodes) result_.refusal = PlistRefusal::nodes;
    if (result_.value_bytes > max_plist_value_bytes) result_.refusal = PlistRefusal::value_bytes;
    return result_.refusal == PlistRefusal::none;
  }

  // False, with the refusal set, when the object is malformed or passes a bound.
  bool enter(std::uint64_t object) {
    const auto header = header_of(object);
    if (!header) {
      result_.refusal = PlistRefusal::malformed;
      return false;
    }
    Seen& seen = seen_[object];
    if (!is_container(header->kind)) {
      seen = Seen{1, static_cast<std::uint32_t>(value_bytes_of(*header)), 0, State::measured};
      return add(seen.nodes, seen.value_bytes);
    }
    if (path_.size() >= max_plist_depth) {
      result_.refusal = PlistRefusal::depth;
      return false;
    }
    seen.state = State::active;
    const std::uint64_t count = header->kind == 0xD ? header->count * 2 : header->count;
    path_.push_back(Frame{object, header->first, count, result_.nodes, result_.value_bytes});
    return add(1, 0);
  }

  void finish(const Frame& frame) {
    seen_[frame.object] =
        Seen{static_cast<std::uint32_t>(result_.nodes - frame.nodes_before),
             static_cast<std::uint32_t>(result_.value_bytes - frame.value_bytes_before),
             static_cast<std::uint8_t>(frame.height), State::measured};
    const std::size_t height = frame.height;
    path_.pop_back();
    if (!path_.empty()) path_.back().height = std::max(path_.back().height, height + 1);
  }

  std::string_view bytes_;
  std::size_t offset_size_ = 0;
  std::size_t reference_size_ = 0;
  std::uint64_t object_count_ = 0;
  std::uint64_t root_ = 0;
  std::size_t table_ = 0;
  std::vector<Seen> seen_;
  std::vector<Frame> path_;
  PlistMeasure result_;
};

// The XML form, scanned for its tags only. Anything whose end two readers could place apart
// (a quote that hides a '>', a declaration with a subset of its own, a stray '<' inside text)
// is refused, so that the depth counted here is never below what the library sees.
class XmlMeasure {
 public:
  explicit XmlMeasure(std::string_view text) : text_(text) {}

  PlistMeasure measure() {
    while ((pos_ = text_.find('<', pos_)) != std::string_view::npos) {
      if (!markup()) {
        if (result_.refusal == PlistRefusal::none) result_.refusal = PlistRefusal::malformed;
        break;
      }
    }
    return result_;
  }

 private:
  static bool is_text_element(std::string_view name) {
    return name == "key" || name == "string" || name == "data" || name == "date" ||
           name == "integer" || name == "real";
  }
  static bool is_container(std::string_view name) { return name == "dict" || name == "array"; }

  bool starts(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }

  // Moves past the terminator; false when there is none.
  bool skip_past(std::string_view terminator, std::size_t from) {
    const std::size_t end = text_.find(terminator, from);
    if (end == std::string_view::npos) return false;
    pos_ = end + terminator.size();
    return true;
  }

  // The end of a tag or declaration that begins at pos_: the first terminator, which a reader
  // that skips quoted text must find at the same place.
  std::optional<std::size_t> markup_end(std::string_view terminator) const {
    const std::size_t plain = text_.find(terminator, pos_ + 1);
    if (plain == std::string_view::npos) return std::nullopt;
    const std::string_view inside = text_.substr(pos_ + 1, plain - pos_ - 1);
    std::size_t quotes = 0;
    for (const char c : inside) {
      if (c == '<') return std::nullopt;
      quotes += c == '"';
    }
    if (quotes % 2 != 0) return std::nullopt;
    return plain;
  }

  bool markup() {
    if (starts("<!--")) return skip_past("-->", pos_ + 4);
    if (starts("<![CDATA[")) return skip_past("]]>", pos_ + 9);
    if (starts("<?")) {
      const auto end = markup_end("?>");
      if (!end) return false;
      pos_ = *end + 2;
      return true;
    }
    const auto end = markup_end(">");
    if (!end) return false;
    const std::string_view tag = text_.substr(pos_ + 1, *end - pos_ - 1);
    pos_ = *end + 1;
    if (tag.starts_with('!')) return tag.find('[') == std::string_view::npos;
    if (tag.starts_with('/')) return end_tag(tag.substr(1));
    return start_tag(tag);
  }

  static std::string_view name_of(std::string_view tag) {
    return tag.substr(0, tag.find_first_of(" \t\r\n/"));
  }

  bool end_tag(std::string_view tag) {
    if (!is_container(name_of(tag))) return true;
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

  bool start_tag(std::string_view tag) {
    const std::string_view name = name_of(tag);
    // The document element holds the root value; it is no value of its own.
    if (name != "plist" && ++result_.nodes > max_plist_nodes) return refuse(PlistRefusal::nodes);
    if (tag.ends_with('/')) return true;
    if (is_container(name) && ++depth_ > max_plist_depth) return refuse(PlistRefusal::depth);
    if (is_text_element(name)) return skip_text(name);
    return true;
  }

  bool refuse(PlistRefusal refusal) {
    result_.refusal = refusal;
    return false;
  }

  // Inside a text value only comments, CDATA sections and the value's own end tag may appear.
  bool skip_text(std::string_view name) {
    const std::size_t start = pos_;
    while ((pos_ = text_.find('<', pos_)) != std::string_view::npos) {
      if (starts("<!--")) {
        if (!skip_past("-->", pos_ + 4)) return false;
      } else if (starts("<![CDATA[")) {
        if (!skip_past("]]>", pos_ + 9)) return false;
      } else if (starts("</")) {
        if (!count_unescaping(text_.substr(start, pos_ - start))) return false;
        const auto end = markup_end(">");
        if (!end) return false;
        const std::string_view closing = text_.substr(pos_ + 2, *end - pos_ - 2);
        pos_ = *end + 1;
        return name_of(closing) == name;
      } else {
        return false;
      }
    }
    return false;
  }

  // The library replaces each character reference in place and moves the rest of the text after
  // it, so a value costs up to its references times its length.
  bool count_unescaping(std::string_view value) {
    const auto references = static_cast<std::uint64_t>(std::count(value.begin(), value.end(), '&'));
    result_.unescape_moves += references * value.size();
    if (result_.unescape_moves > max_plist_unescape_moves) return refuse(PlistRefusal::unescaping);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  PlistMeasure result_;
};

}  // namespace

bool is_binary_plist(std::string_view bytes) {
  return bytes.starts_with(binary_header);
}

PlistMeasure measure_plist(std::string_view bytes) {
  if (bytes.size() > max_plist_bytes) return PlistMeasure{PlistRefusal::file_bytes};
  if (is_binary_plist(bytes)) return BinaryMeasure(bytes).measure();
  return XmlMeasure(bytes).measure();
}

}  // namespace tarrymark
