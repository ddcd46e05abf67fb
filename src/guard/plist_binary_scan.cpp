#include "guard/plist_cost.h"
#include "guard/plist_scans.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarrymark {

namespace {

// The binary form: a header, the objects, a table of their offsets and a trailer that says
// where the table is and how wide offsets and references are. Containers refer to their
// members by number, so one object may stand in many places, or in its own members. The library
// builds a fresh copy of an object at every place that refers to it, and checks each value
// against every container above it on the way, a loop each. It adds a dictionary's entries
// without looking their keys up, so keys that repeat or share a hash cost it nothing more; the
// reads that follow walk the root's list once.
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
      if (!add(seen.nodes,
               seen.cost + path_.size() * seen.nodes * plist_cost::binary_level_check)) {
        return result_;
      }
    }
    return result_;
  }

 private:
  enum class State : std::uint8_t { unseen, active, measured };

  // What one object's subtree costs, once measured, less the checks against the containers above
  // the object, which depend on where it stands.
  struct Seen {
    std::uint32_t nodes = 0;
    std::uint64_t cost = 0;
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
    std::uint64_t cost_before;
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
    if (bytes_.size() < binary_plist_header.size() + trailer_size) return false;
    const std::size_t trailer = bytes_.size() - trailer_size;
    offset_size_ = static_cast<unsigned char>(bytes_[trailer + 6]);
    reference_size_ = static_cast<unsigned char>(bytes_[trailer + 7]);
    object_count_ = read_number(trailer + 8, 8);
    root_ = read_number(trailer + 16, 8);
    const std::uint64_t table = read_number(trailer + 24, 8);
    if (offset_size_ < 1 || offset_size_ > 8 || reference_size_ < 1 || reference_size_ > 8) {
      return false;
    }
    if (table < binary_plist_header.size() || table > trailer) return false;
    table_ = static_cast<std::size_t>(table);
    return object_count_ > 0 && root_ < object_count_ &&
           object_count_ <= (trailer - table_) / offset_size_;
  }

  // Null when the object lies outside the objects or its count does not fit before the table.
  std::optional<Header> header_of(std::uint64_t object) const {
    const std::uint64_t offset =
        read_number(table_ + static_cast<std::size_t>(object) * offset_size_, offset_size_);
    if (offset < binary_plist_header.size() || offset >= table_) return std::nullopt;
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

  // What making the value costs: its node, and a copy of the bytes of data and strings, or a
  // conversion of two-byte characters.
  static std::uint64_t cost_of(const Header& header) {
    using namespace plist_cost;
    switch (header.kind) {
      case 0x4:
      case 0x5:
        return binary_value + header.count * binary_byte;
      case 0x6:
        return binary_value + header.count * binary_utf16_char;
      default:
        return binary_value;
    }
  }

  std::optional<std::uint64_t> reference(const Frame& frame, std::uint64_t index) const {
    const std::uint64_t object = read_number(
        frame.first + static_cast<std::size_t>(index) * reference_size_, reference_size_);
    if (object >= object_count_) return std::nullopt;
    return object;
  }

  bool add(std::uint64_t nodes, std::uint64_t cost) {
    result_.nodes += nodes;
    result_.cost += cost;
    if (result_.nodes > max_plist_nodes) {
      result_.refusal = PlistRefusal::nodes;
    } else if (result_.cost > plist_cost::budget) {
      result_.refusal = PlistRefusal::cost;
    }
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
    const std::uint64_t checks = path_.size() * plist_cost::binary_level_check;
    if (!is_container(header->kind)) {
      seen = Seen{1, cost_of(*header), 0, State::measured};
      return add(1, seen.cost + checks);
    }
    if (path_.size() >= max_plist_depth) {
      result_.refusal = PlistRefusal::depth;
      return false;
    }
    seen.state = State::active;
    const std::uint64_t count = header->kind == 0xD ? header->count * 2 : header->count;
    path_.push_back(Frame{object, header->first, count, result_.nodes, result_.cost});
    return add(1, plist_cost::binary_value + checks);
  }

  void finish(const Frame& frame) {
    const auto nodes = static_cast<std::uint32_t>(result_.nodes - frame.nodes_before);
    const std::uint64_t level = path_.size() - 1;
    seen_[frame.object] = Seen{
        nodes, result_.cost - frame.cost_before - level * nodes * plist_cost::binary_level_check,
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

}  // namespace

PlistMeasure measure_binary_plist(std::string_view bytes) {
  return BinaryMeasure(bytes).measure();
}

}  // namespace tarrymark
