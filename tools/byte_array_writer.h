#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark::tools {

// Writes `const std::uint8_t <name>[] = {...};` (an array of at least one byte, so that an empty
// file still compiles).
void write_byte_array(std::ostream& out, std::string_view name,
                      const std::vector<std::uint8_t>& bytes);

// The text as a C++ string literal, every byte outside plain ASCII escaped.
std::string cpp_string_literal(std::string_view text);

std::vector<std::uint8_t> read_whole_file(const std::string& path);

}  // namespace tarrymark::tools
