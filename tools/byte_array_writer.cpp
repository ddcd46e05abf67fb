/*
 * Turns binary data and text into C++ source: byte arrays for generated files, escaped string
 * literals, and a whole-file reader that supplies their bytes.
 */
#include "byte_array_writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tarrymark::tools {

void write_byte_array(std::ostream& out, std::string_view name,
                      const std::vector<std::uint8_t>& bytes) {
  out << "alignas(4) const std::uint8_t " << name << "[] = {";
  // A zero-size array is not valid C++, so empty input becomes the single byte 0.
  if (bytes.empty()) out << "0";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Sixteen bytes per line: 20 bytes give a line of 16 and a line of 4, every byte followed by a
    // comma.
    if (i % 16 == 0) out << "\n    ";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    out << hex;
  }
  out << "\n};\n";
}

std::string cpp_string_literal(std::string_view text) {
  std::string literal = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      literal += static_cast<char>(c);
    } else {
      // Octal escapes end after three digits, so a following digit cannot run into them.
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      literal += octal;
    }
  }
  return literal + "\"";
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Throws when the file cannot be opened.
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarrymark::tools
