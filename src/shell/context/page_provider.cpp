/*
 * Serves page files from the compiled table, where each file is kept as a Brotli stream. Every
 * fetch finds the entry by exact path with a linear scan and decodes it into a new buffer, so
 * concurrent fetches share nothing but the read-only table. Script hashes are the table-wide list
 * with any page-specific ones appended.
 */
#include "shell/context/page_provider.h"

#include <brotli/decode.h>
#include <memory>

namespace tarrymark {

namespace {

// Decodes in 4096-byte chunks, appending each chunk's output. It returns nothing if no decoder can
// be created, if the stream is malformed or cut short, or if bytes follow its end.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> plain;
  plain.reserve(stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  std::uint8_t chunk[4096];
  while (true) {
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                     &available_out, &next_out, nullptr);
    // The output is appended before the state is checked, so the bytes produced by the final call
    // are kept.
    plain.insert(plain.end(), chunk, next_out);
    if (state == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one stream.
      if (available_in != 0) return std::nullopt;
      return plain;
    }
    // NEEDS_MORE_OUTPUT only means the chunk filled up, so the loop refills it. All input was
    // passed at the start, so NEEDS_MORE_INPUT ends the read.
    if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or a stream cut short (it needs input that is not there).
    return std::nullopt;
  }
}

}  // namespace

PageProvider::PageProvider(PageTable table) : table_(std::move(table)) {}

// The first entry with exactly this path is used.
std::optional<std::vector<std::uint8_t>> PageProvider::fetch(std::string_view key) const {
  for (const auto& file : table_.files) {
    if (file.path == key) return brotli_decode(file.stored);
  }
  return std::nullopt;
}

// The views point into table_ and stay valid only while the provider lives.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> PageProvider::list() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries;
  for (const auto& file : table_.files) entries.emplace_back(file.path, file.stored);
  return entries;
}

// Copies the shared hashes, then appends the page's own hashes, if any, after them.
std::vector<CspHash> PageProvider::script_hashes(std::string_view page_key) const {
  auto hashes = table_.script_hashes;
  if (const auto page = table_.page_hashes.find(std::string(page_key));
      page != table_.page_hashes.end()) {
    hashes.insert(hashes.end(), page->second.begin(), page->second.end());
  }
  return hashes;
}

void PageProvider::start(const ShellHandle& app) const {
  (void)app;
}

}  // namespace tarrymark
