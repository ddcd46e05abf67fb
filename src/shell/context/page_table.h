#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tarrymark {

// One page file as compiled into the program: its key ("/" + path) and its Brotli stream.
struct PageFile {
  std::string path;
  std::span<const std::uint8_t> stored;
};

enum class CspHashKind { script };

struct CspHash {
  CspHashKind kind = CspHashKind::script;
  std::string text;  // "'sha256-" + Base64 of the digest + "'"

  bool operator==(const CspHash&) const = default;
};

// The page files with their script hashes, made at build time by tools/page_table_gen.
struct PageTable {
  std::vector<PageFile> files;
  std::vector<CspHash> script_hashes;
  std::map<std::string, std::vector<CspHash>> page_hashes;  // empty in this program
};

}  // namespace tarrymark
