// page_table_gen pages <out.cpp> <function> <root> [--file <key>=<file>]...
// page_table_gen icons <out.cpp> <window-icon.png> <tray-icon.png>
// Writes to a temporary file first, so that a failed run leaves no half-written source behind.

#include "icon_writer.h"
#include "page_table_writer.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace tarrymark::tools;

// Status 2 marks bad arguments, apart from status 1 for a failed run.
int usage() {
  std::cerr << "usage: page_table_gen pages <out.cpp> <function> <root> [--file key=file]...\n"
               "       page_table_gen icons <out.cpp> <window-icon.png> <tray-icon.png>\n";
  return 2;
}

// Starts from the files under root; each --file key=file pair removes any entry with the same key
// and appends the new one. For example, --file /index.html=/tmp/x.html makes key /index.html point
// to /tmp/x.html. The key must start with '/'.
std::vector<PageSource> page_sources(int argc, char** argv) {
  auto sources = collect_page_sources(argv[4]);
  for (int i = 5; i + 1 < argc; i += 2) {
    const std::string pair = argv[i + 1];
    const auto split = pair.find('=');
    if (std::string(argv[i]) != "--file" || split == std::string::npos || pair[0] != '/') {
      throw std::runtime_error("bad extra file argument: " + pair);
    }
    std::erase_if(sources, [&](const PageSource& s) { return s.key == pair.substr(0, split); });
    sources.push_back({pair.substr(0, split), pair.substr(split + 1)});
  }
  return sources;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string mode = argv[1];
  const std::filesystem::path output = argv[2];
  const std::filesystem::path temporary = output.string() + ".tmp";
  // Pages mode takes four fixed arguments plus complete pairs, so argc is odd (7 with one pair);
  // icons mode takes exactly 5.
  const bool pages = mode == "pages" && argc % 2 == 1;
  if (!pages && !(mode == "icons" && argc == 5)) return usage();
  try {
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (pages) {
        write_page_table(out, argv[3], page_sources(argc, argv));
      } else {
        write_icons(out, argv[3], argv[4]);
      }
      // The flush surfaces write errors that the stream would otherwise hide.
      if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    // The output is replaced only after a fully successful write.
    std::filesystem::rename(temporary, output);
  } catch (const std::exception& error) {
    std::cerr << "page_table_gen: " << error.what() << "\n";
    // Deletes the partial temporary file so nothing half-written remains.
    std::filesystem::remove(temporary);
    return 1;
  }
  return 0;
}
