#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tarrymark::tools {

struct PageSource {
  std::string key;  // "/" + the path relative to its root
  std::filesystem::path file;
};

// Every regular file under root, dot files and dot folders left out, sorted by key.
std::vector<PageSource> collect_page_sources(const std::filesystem::path& root);

// Writes the generated source that defines `tarrymark::<function_name>()`.
void write_page_table(std::ostream& out, const std::string& function_name,
                      const std::vector<PageSource>& sources);

}  // namespace tarrymark::tools
