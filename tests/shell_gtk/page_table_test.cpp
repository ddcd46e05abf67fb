/*
 * Checks the embedded page table against the web folder it was built from, and checks the helpers
 * that turn paths into page keys, addresses and content types. The PageProvider tests fetch by
 * key, compare every listed entry with the file on disk and its stored size, compare the script
 * hashes with SHA-256 digests computed here, and feed in damaged stored streams. The PageAddress
 * tests pin the URL scheme, the default page and which addresses count as the program's own.
 */
#include "shell/context/embedded_pages.h"
#include "shell/context/page_address.h"
#include "shell/context/page_provider.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace tarrymark {
namespace {

// TARRYMARK_WEB_DIR comes from the build; the embedded table must list exactly the regular files
// below this folder.
const std::filesystem::path web_folder = TARRYMARK_WEB_DIR;

// Reads the whole file as raw bytes; a missing file gives an empty vector, which then fails the
// comparison it feeds.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a CSP source expression: the 32-byte digest in base64 is 44 characters with one '=' pad,
// and with the 8 characters of the opening quote and "sha256-" plus the closing quote that makes
// the 53 checked below.
std::string sha256_text(const std::vector<std::uint8_t>& bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &size);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, size);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

// Keys match byte for byte: no case folding, no added leading slash, no trimmed trailing slash,
// and "" or "/" get no default page at this level.
TEST(EmbeddedPages, FetchMatchesKeysExactly) {
  const PageProvider pages(embedded_page_table());
  ASSERT_TRUE(pages.fetch("/index.html").has_value());
  for (const char* missing :
       {"/INDEX.HTML", "/Index.html", "/index.htm", "index.html", "/index.html/", "", "/",
        "/assets/EVENT-CeUwoVRS.js", "/assets/event-CeUwoVRS.j"}) {
    EXPECT_FALSE(pages.fetch(missing).has_value()) << missing;
  }
}

TEST(EmbeddedPages, EveryFileOfTheWebFolderDecodesToItsBytes) {
  const PageProvider pages(embedded_page_table());
  std::set<std::string> expected;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(web_folder)) {
    if (entry.is_regular_file()) {
      // Keys are "/" plus the path relative to the folder with forward slashes, so a file at
      // assets/x.js becomes "/assets/x.js".
      expected.insert("/" + std::filesystem::relative(entry.path(), web_folder).generic_string());
    }
  }
  std::set<std::string> listed;
  for (const auto& [path, stored] : pages.list()) {
    listed.insert(std::string(path));
    const auto plain = pages.fetch(path);
    ASSERT_TRUE(plain.has_value()) << path;
    // substr(1) drops the key's leading slash; joining an absolute path would replace the web
    // folder instead of going below it.
    EXPECT_EQ(*plain, file_bytes(web_folder / std::string(path).substr(1))) << path;
    // The stored form of every listed file is less than 16 bytes larger than the plain bytes.
    EXPECT_LT(stored.size(), plain->size() + 16) << path;
  }
  EXPECT_EQ(listed, expected);
  // A known file must be present, so an empty folder and an empty table cannot match each other.
  EXPECT_TRUE(listed.contains("/assets/event-CeUwoVRS.js"));
}

TEST(EmbeddedPages, ScriptHashesFollowTheDecodedScriptsInTheirOrder) {
  const PageProvider pages(embedded_page_table());
  std::vector<CspHash> expected;
  for (const char* script :
       {"/assets/main-DHrqu1Xf.js", "/assets/event-CeUwoVRS.js", "/assets/overlay-DEXZJP_p.js"}) {
    // A script that fails to fetch is left out, so the expected list keeps this order over the
    // scripts present; the check below demands at least one.
    if (const auto plain = pages.fetch(script)) {
      expected.push_back({CspHashKind::script, sha256_text(*plain)});
      EXPECT_EQ(expected.back().text.size(), 53u);
    }
  }
  EXPECT_FALSE(expected.empty());
  // Every page, an unknown key too, gets the same list, so the hashes do not depend on the page.
  for (const char* page : {"/index.html", "/overlay.html", "/nothing"}) {
    EXPECT_EQ(pages.script_hashes(page), expected) << page;
  }
}

TEST(PageProviderTest, BrokenStreamsGiveNothing) {
  const auto table = embedded_page_table();
  // The first embedded stream is cut by three bytes, extended by one zero byte, or replaced by
  // four 0xff bytes; the intact copy must still decode, so the refusals come from the damage and
  // not from the keys.
  const auto& good = table.files.front().stored;
  static std::vector<std::uint8_t> truncated, trailing, garbage{0xff, 0xff, 0xff, 0xff};
  truncated.assign(good.begin(), good.end() - 3);
  trailing.assign(good.begin(), good.end());
  trailing.push_back(0);
  PageTable broken;
  broken.files = {
      {"/truncated", truncated}, {"/trailing", trailing}, {"/garbage", garbage}, {"/good", good}};
  const PageProvider pages(std::move(broken));
  for (const char* key : {"/truncated", "/trailing", "/garbage"}) {
    EXPECT_FALSE(pages.fetch(key).has_value()) << key;
  }
  EXPECT_TRUE(pages.fetch("/good").has_value());
}

TEST(PageAddress, PagesLiveUnderTheProgramsSchemeOnly) {
  EXPECT_EQ(page_url("index.html"), "tarrymark://localhost/index.html");
  EXPECT_EQ(page_url("overlay.html"), "tarrymark://localhost/overlay.html");
  EXPECT_EQ(page_key_for_path(""), "/index.html");
  EXPECT_EQ(page_key_for_path("/"), "/index.html");
  EXPECT_EQ(page_key_for_path("/overlay.html"), "/overlay.html");
  const std::array<std::pair<const char*, bool>, 9> addresses = {{
      {"tarrymark://localhost/index.html", true},
      {"tarrymark://localhost/", true},
      {"tarrymark://localhost", false},
      {"tarrymark://localhost:8080/index.html", false},
      {"tarrymark://localhost.evil/index.html", false},
      {"tarrymark://user@localhost/index.html", false},
      {"tarrymark://other/index.html", false},
      {"file:///index.html", false},
      {"data:text/html,tarrymark://localhost/", false},
  }};
  for (const auto& [address, own] : addresses) {
    EXPECT_EQ(is_own_page_address(address), own) << address;
  }
}

TEST(PageAddress, ContentTypesFollowTheKind) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/main-DHrqu1Xf.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/main-igoAuN4D.css"), "text/css");
  // An unknown extension falls back to the generic binary type.
  EXPECT_EQ(content_type_for("/notes.txt"), "application/octet-stream");
}

}  // namespace
}  // namespace tarrymark
