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
// members by number, so one object may stand in many places, or in its own members.
class BinaryMeasure {
 public:
  explicit BinaryMeasure(std::string_view bytes) : bytes_(bytes) {}

  // Depth and nodes of every object are found once, however often it is referred to.
  bool within_bounds() {
    if (!read_trailer()) return false;
    std::vector<State> state(object_count_, State::unseen);
    std::vector<std::size_t> depth(object_count_, 0);
    std::vector<std::size_t> nodes(object_count_, 0);
    std::vector<Frame> path;
    if (!enter(root_, state, path)) return false;
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.next < top.members.count) {
        const auto member = reference(top.members, top.next++);
        if (!member || state[*member] == State::active) return false;  // a loop
        if (state[*member] == State::unseen && !enter(*member, state, path)) return false;
        continue;
      }
      // All members are measured: this object's depth and nodes follow from theirs.
      std::size_t deepest = 0;
      std::size_t total = 1;
      for (std::uint64_t i = 0; i < top.members.count; ++i) {
        const std::uint64_t member = *reference(top.members, i);
        deepest = std::max(deepest, depth[member]);
        total += nodes[member];
        if (total > max_plist_nodes) return false;
      }
      depth[top.object] = top.members.container ? deepest + 1 : 0;
      nodes[top.object] = total;
      state[top.object] = State::measured;
      path.pop_back();
    }
    return depth[root_] <= max_plist_depth;
  }

 private:
  enum class State : std::uint8_t { unseen, active, measured };

  struct Members {
    bool container = false;
    std::size_t first = 0;  // offset of the first reference
    std::uint64_t count = 0;
  };

  struct Frame {
    std::uint64_t object;
    Members members;
    std::uint64_t next = 0;
  };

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

  // Null when the object lies outside the objects or its member count does not fit.
  std::optional<Members> members_of(std::uint64_t object) const {
    const std::uint64_t offset =
        read_number(table_ + static_cast<std::size_t>(object) * offset_size_, offset_size_);
    if (offset < binary_header.size() || offset >= table_) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(offset);
    const auto marker = static_cast<unsigned char>(bytes_[at++]);
    const unsigned kind = marker >> 4;
    // Arrays, ordered and plain sets, and dictionaries (a key and a value per entry).
    if (kind < 0xA || kind > 0xD) return Members{};
    std::uint64_t count = marker & 0xF;
    if (count == 0xF) {
      if (at >= table_) return std::nullopt;
      const auto count_marker = static_cast<unsigned char>(bytes_[at++]);
      if ((count_marker >> 4) != 1 || (count_marker & 0xF) > 3) return std::nullopt;
      const std::size_t width = std::size_t{1} << (count_marker & 0xF);
      if (width > table_ - at) return std::nullopt;
      count = read_number(at, width);
      at += width;
    }
    const std::uint64_t room = (table_ - at) / reference_size_;
    if (count > room || (kind == 0xD && count > room / 2)) return std::nullopt;
    return Members{true, at, kind == 0xD ? count * 2 : count};
  }

  std::optional<std::uint64_t> reference(const Members& members, std::uint64_t index) const {
    const std::uint64_t object = read_number(
        members.first + static_cast<std::size_t>(index) * reference_size_, reference_size_);
    if (object >= object_count_) return std::nullopt;
    return object;
  }

  bool enter(std::uint64_t object, std::vector<State>& state, std::vector<Frame>& path) const {
    const auto members = members_of(object);
    if (!members) return false;
    // Every object on the path below a new container is a container too.
    if (members->container && path.size() >= max_plist_depth) return false;
    state[object] = State::active;
    path.push_back(Frame{object, *members});
    return true;
  }

  std::string_view bytes_;
  std::size_t offset_size_ = 0;
  std::size_t reference_size_ = 0;
  std::uint64_t object_count_ = 0;
  std::uint64_t root_ = 0;
  std::size_t table_ = 0;
};

// The XML form, scanned for its tags only. Anything whose end two readers could place apart
// (a quote that hides a '>', a declaration with a subset of its own, a stray '<' inside text)
// is refused, so that the depth counted here is never below what the library sees.
class XmlMeasure {
 public:
  explicit XmlMeasure(std::string_view text) : text_(text) {}

  bool within_bounds() {
    while ((pos_ = text_.find('<', pos_)) != std::string_view::npos) {
      if (!markup()) return false;
    }
    return true;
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
    if (name != "plist" && ++nodes_ > max_plist_nodes) return false;
    if (tag.ends_with('/')) return true;
    if (is_container(name)) return ++depth_ <= max_plist_depth;
    if (is_text_element(name)) return skip_text(name);
    return true;
  }

  // Inside a text value only comments, CDATA sections and the value's own end tag may appear.
  bool skip_text(std::string_view name) {
    while ((pos_ = text_.find('<', pos_)) != std::string_view::npos) {
      if (starts("<!--")) {
        if (!skip_past("-->", pos_ + 4)) return false;
      } else if (starts("<![CDATA[")) {
        if (!skip_past("]]>", pos_ + 9)) return false;
      } else if (starts("</")) {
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

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t nodes_ = 0;
};

}  // namespace

bool is_binary_plist(std::string_view bytes) {
  return bytes.starts_with(binary_header);
}

bool within_plist_bounds(std::string_view bytes) {
  if (bytes.size() > max_plist_bytes) return false;
  if (is_binary_plist(bytes)) return BinaryMeasure(bytes).within_bounds();
  return XmlMeasure(bytes).within_bounds();
}

}  // namespace tarrymark
