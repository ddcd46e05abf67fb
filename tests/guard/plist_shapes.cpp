/*
 * Builds property-list inputs by hand as strings, in XML and in the binary form, for tests of the
 * scan's bounds. XML shapes put their markup under the key x through xml_with_value. Binary shapes
 * hand their object bytes to binary_plist, which numbers them after the root's four objects and
 * adds the offset table and trailer. The costliest_* functions binary-search a count with
 * most_accepted against within_plist_bounds, then build the largest accepted file or the one just
 * past it. hostile_info_plists names inputs sized far beyond those bounds.
 */
#include "guard/plist_shapes.h"

#include "guard/plist_bounds.h"

namespace tarrymark::testing {

namespace {

// The marker of an object of this kind with `count` members or bytes: the count in its low half
// while it fits, else in an integer object that follows.
std::string count_marker(unsigned kind, std::uint64_t count) {
  // A count below 15 fits the low nibble, and 0xF there means an integer object follows; kind 0x5
  // with count 3 gives the single byte 0x53.
  if (count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
  // power picks a width of 1, 2, 4 or 8 bytes, the bit count being 8 << power; for 300, 300 >= 256
  // raises power to 1 and 300 < 65536 stops it, giving 0x11 then 0x01 0x2C. The power < 3 test
  // comes first, so a shift by 64 is never evaluated.
  unsigned power = 0;
  while (power < 3 && count >= std::uint64_t{1} << (8u << power)) ++power;
  return std::string{static_cast<char>(kind << 4 | 0xF), static_cast<char>(0x10 | power)} +
         reference(count, 1u << power);
}

}  // namespace

// value is spliced in unescaped, so callers pass finished markup.
std::string xml_with_value(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>a</string>"
         "<key>x</key>" +
         value + "</dict></plist>\n";
}

// Each level costs 7 + 8 = 15 bytes, so 200,000 levels make 3,000,000 bytes of markup.
std::string nested_arrays(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<array>";
  for (std::size_t i = 0; i < levels; ++i) text += "</array>";
  return text;
}

// Big-endian, keeping only the low `size` bytes of object: reference(300, 2) gives 0x01 0x2C, and
// higher bits are dropped.
std::string reference(std::uint64_t object, unsigned size) {
  std::string bytes(size, '\0');
  for (unsigned i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<char>(object >> (8 * i));
  return bytes;
}

// "CFBundleIdentifier" is 18 bytes, so its marker is 0x5F followed by the integer 0x10 0x12.
std::string ascii_string(const std::string& text) {
  return count_marker(0x5, text.size()) + text;
}

std::string binary_plist(const BinaryObjects& shape) {
  const unsigned width = shape.reference_size;
  // The root's key references (1 and 3) come before its value references (2 and 4), so the root
  // pairs 1 with 2 and 3 with 4.
  std::vector<std::string> all = {"\xD2" + reference(1, width) + reference(3, width) +
                                      reference(2, width) + reference(4, width),
                                  ascii_string("CFBundleIdentifier"), ascii_string("a"),
                                  ascii_string("x")};
  // Caller objects take numbers from 4 on, in the order given.
  all.insert(all.end(), shape.objects.begin(), shape.objects.end());
  // The 8-byte header puts the first object, the root, at offset 8.
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& object : all) {
    offsets.push_back(bytes.size());
    bytes += object;
  }
  // An alias reuses the offset of an object already listed, so several object numbers point at one
  // set of bytes; at() throws std::out_of_range for a number not yet listed.
  for (const std::uint32_t alias : shape.aliases) offsets.push_back(offsets.at(alias));
  // The offset table begins right after the last object's bytes, and every object offset is
  // smaller than this.
  const std::uint64_t table = bytes.size();
  // The smallest width that holds table also holds every offset; a table at 300 needs 2 bytes.
  unsigned offset_size = 1;
  while (table >= std::uint64_t{1} << (8 * offset_size)) ++offset_size;
  for (const std::uint64_t offset : offsets) bytes += reference(offset, offset_size);
  // The trailer is 32 bytes: six zero bytes, the offset width, the reference width, then the
  // object count, the top object 0 and the table's offset, eight bytes each.
  bytes += std::string(6, '\0');
  bytes += static_cast<char>(offset_size);
  bytes += static_cast<char>(width);
  bytes += reference(offsets.size(), 8) + reference(0, 8) + reference(table, 8);
  return bytes;
}

std::string binary_plist(const std::vector<std::string>& objects) {
  return binary_plist(BinaryObjects{objects, {}, 4});
}

// Reserving once keeps arrays of tens of thousands of references from reallocating as they grow.
std::string array_of(std::uint32_t count, std::uint32_t member, unsigned reference_size) {
  std::string object = count_marker(0xA, count);
  const std::string one = reference(member, reference_size);
  object.reserve(object.size() + count * one.size());
  for (std::uint32_t i = 0; i < count; ++i) object += one;
  return object;
}

// Object 4 + i refers `width` times to object 5 + i, and the last object, number 4 + levels, is
// empty. With width 2 and 40 levels, following every reference reaches 2^40 leaves from only 41
// objects.
std::string binary_chain(std::uint32_t levels, std::uint32_t width) {
  std::vector<std::string> objects;
  for (std::uint32_t i = 0; i < levels; ++i) objects.push_back(array_of(width, 5 + i));
  objects.push_back(array_of(0, 0));
  return binary_plist(objects);
}

// Object 4 is the array and object 5 the string; 20,000 references to a 50 KiB string would be
// 1,024,000,000 bytes if each were copied. A width of 1 still reaches both objects, since the
// highest number is 5.
std::string shared_long_string(std::uint32_t count, std::uint32_t length, unsigned reference_size) {
  return binary_plist(
      BinaryObjects{{array_of(count, 5, reference_size), ascii_string(std::string(length, 's'))},
                    {},
                    reference_size});
}

// Object 4 refers to objects 5 to 4 + count; object 5 is the array of references to "a", and the
// count - 1 aliases become objects 6 onward with object 5's bytes. For 37,000 that expands to
// 1,369,000,000 references.
std::string shared_reference_arrays(std::uint32_t count) {
  constexpr unsigned width = 4;
  std::string members = count_marker(0xA, count);
  for (std::uint32_t i = 0; i < count; ++i) members += reference(5 + i, width);
  // Object 5 and its aliases 6 and on: arrays of references to "a".
  return binary_plist(BinaryObjects{
      {members, array_of(count, 2, width)}, std::vector<std::uint32_t>(count - 1, 5), width});
}

// Each document type adds one dictionary of six keys, with two one-string arrays and one character
// reference.
std::string document_types_xml(std::uint32_t count) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n<key>CFBundleDocumentTypes</key>\n<array>\n";
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "<dict>\n<key>CFBundleTypeExtensions</key>\n<array>\n<string>ext" + n +
            "</string>\n</array>\n<key>CFBundleTypeIconFile</key>\n<string>document-" + n +
            ".icns</string>\n<key>CFBundleTypeName</key>\n<string>Document &amp; Type " + n +
            "</string>\n<key>CFBundleTypeRole</key>\n<string>Editor</string>\n"
            "<key>LSHandlerRank</key>\n<string>Alternate</string>\n"
            "<key>LSItemContentTypes</key>\n<array>\n<string>com.example.large-editor.type" +
            n + "</string>\n</array>\n</dict>\n";
  }
  // The root's other keys follow the array, so CFBundleDocumentTypes is not the root's last key.
  return text +
         "</array>\n<key>CFBundleIdentifier</key>\n<string>com.example.large-editor</string>\n"
         "<key>CFBundleName</key>\n<string>Large Editor</string>\n</dict>\n</plist>\n";
}

// The dictionary gets 2 * count entries: count 3 gives k0, k1, k2 and then k2 three more times.
std::string repeated_key(std::uint32_t count) {
  std::string value = "<dict>";
  for (std::uint32_t i = 0; i < count; ++i) value += "<key>k" + std::to_string(i) + "</key><true/>";
  const std::string last = "<key>k" + std::to_string(count - 1) + "</key><true/>";
  for (std::uint32_t i = 0; i < count; ++i) value += last;
  return xml_with_value(value + "</dict>");
}

std::string embedded_configuration_xml(std::uint32_t lines) {
  // The configuration's angle brackets are written as references, so the whole file stays one
  // string value; each item line carries four of them.
  std::string configuration = "&lt;?xml version=\"1.0\"?&gt;\n&lt;configuration&gt;\n";
  for (std::uint32_t i = 0; i < lines; ++i) {
    // Numbering from 1000 keeps keys and values four digits long for up to 9,000 lines.
    const std::string n = std::to_string(1000 + i);
    configuration += "\t&lt;item key=\"k" + n + "\"&gt;" + n + "&lt;/item&gt;\n";
  }
  configuration += "&lt;/configuration&gt;\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleIdentifier</key>\n"
         "\t<string>com.example.configured</string>\n\t<key>CFBundleName</key>\n"
         "\t<string>Configured</string>\n\t<key>Configuration</key>\n\t<string>" +
         configuration + "</string>\n</dict>\n</plist>\n";
}

std::vector<std::pair<std::string, std::string>> hostile_info_plists() {
  std::string references;
  // 200,000 references of 5 bytes each make 1,000,000 bytes of string text.
  for (int i = 0; i < 200'000; ++i) references += "&amp;";
  using namespace std::string_literals;
  std::string nul_nesting;
  // The s literals keep the NUL inside each piece, which a plain character pointer would end at;
  // 34,995 pairs of 8 and 9 bytes make 594,915 bytes.
  for (int i = 0; i < 34'995; ++i) nul_nesting += "<array\0>"s;
  for (int i = 0; i < 34'995; ++i) nul_nesting += "</array\0>"s;
  return {
      {"Deep", xml_with_value(nested_arrays(200'000))},  // 3 MB
      {"DeepBinary", binary_chain(20'000, 1)},
      {"Shared", binary_chain(40, 2)},
      {"SharedString", shared_long_string(20'000, 50 * 1024, 1)},
      {"SharedArrays", shared_reference_arrays(37'000)},
      {"References", xml_with_value("<string>" + references + "</string>")},
      // The library cuts a tag's name at a NUL, so these are a string and arrays to it.
      {"NulReferences", xml_with_value("<string\0>"s + references + "</string\0>"s)},
      {"NulNesting", xml_with_value(nul_nesting)},
      {"RepeatedKey", repeated_key(8'749)},
      {"CollidingKeys", colliding_keys(17'498, 3)},
      {"FewerCollidingKeys", colliding_keys(5'000, 3)},
  };
}

namespace {

// The most of `count` in [low, high) for which the bounds accept `shape(count)`.
template <typename Shape>
std::uint32_t most_accepted(std::uint32_t low, std::uint32_t high, Shape shape) {
  // low is taken as accepted and high as refused, and the loop halves the gap until they are
  // adjacent. Computing middle from the gap keeps low + high from overflowing 32 bits.
  while (low + 1 < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    (within_plist_bounds(shape(middle)) ? low : high) = middle;
  }
  return low;
}

template <typename Shape>
std::string costliest(std::uint32_t high, bool one_more, Shape shape) {
  // With one_more the count is the smallest refused one, provided high itself is refused.
  return shape(most_accepted(0, high, shape) + (one_more ? 1u : 0u));
}

// A key of `prefix` letters and 15 pairs, each pair adding the same to the hash.
std::string key_of_one_hash(std::uint32_t number, std::size_t prefix) {
  // The key is prefix + 30 bytes long, and bits 14 to 0 of number choose its pairs, so up to
  // 32,768 keys differ. Under a hash stepping as hash * 33 + c, 65 * 33 + 97 = 2242 = 66 * 33 +
  // 64, so both pairs move the hash alike.
  std::string key(prefix, 'k');
  for (int bit = 14; bit >= 0; --bit) key += (number >> bit) & 1 ? "B@" : "Aa";
  return key;
}

// `length` bytes of text that open with `references` character references.
std::string references_text(std::size_t length, std::uint32_t references) {
  std::string text;
  text.reserve(length);
  for (std::uint32_t i = 0; i < references; ++i) text += "&amp;";
  // resize pads with 'p' up to length; if references * 5 exceeded length it would cut the text,
  // which callers avoid by searching no higher than length / 5.
  text.resize(length, 'p');
  return text;
}

// The most entries that a dictionary looks its keys up along its list for.
constexpr std::uint32_t listed_entries = 251;

// `count` such dictionaries, whose keys are alike in their first 24 bytes.
std::string listed_dictionaries(std::uint32_t count) {
  std::string value;
  for (std::uint32_t d = 0; d < count; ++d) {
    value += "<dict>";
    for (std::uint32_t i = 0; i < listed_entries; ++i) {
      // Appended piece by piece: GCC 12's link-time pass misreads the temporaries' sizes.
      value += "<key>";
      value.append(24, 'k');
      // Numbers 1000 to 1250 make each key 28 bytes, differing only in its last three digits.
      value += std::to_string(1000 + i);
      value += "</key><true/>";
    }
    value += "</dict>";
  }
  return value;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A string of `length` two-byte characters, each U+00E9.
std::string utf16_string(std::uint32_t length) {
  // The explicit length 2 is needed because the pair opens with a NUL, and the marker counts
  // characters, not the 2 * length bytes.
  return count_marker(0x6, length) + repeated(std::string("\x00\xE9", 2), length);
}

// Lines as a plist writer indents them, a tab a level.
void add_line(std::string& text, int level, const std::string& line) {
  text.append(static_cast<std::size_t>(level), '\t');
  text += line;
  text += '\n';
}
void add_string(std::string& text, int level, const std::string& key, const std::string& value) {
  add_line(text, level, "<key>" + key + "</key>");
  add_line(text, level, "<string>" + value + "</string>");
}

}  // namespace

std::string colliding_keys(std::uint32_t count, std::size_t prefix) {
  std::string value = "<dict>";
  for (std::uint32_t i = 0; i < count; ++i) {
    value += "<key>" + key_of_one_hash(i, prefix) + "</key><true/>";
  }
  return xml_with_value(value + "</dict>");
}

// The keys in the order that the writer sorts them.
std::string editor_info_plist(EditorEdit edit) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text +=
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"";
  // The empty internal subset is the only change this edit makes, right before the document's end.
  text += edit == EditorEdit::empty_internal_subset ? " [ ]>\n" : ">\n";
  text += "<plist version=\"1.0\">\n<dict>\n";
  add_string(text, 1, "CFBundleDevelopmentRegion", "en");
  add_line(text, 1, "<key>CFBundleDocumentTypes</key>");
  add_line(text, 1, "<array>");
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    add_line(text, 2, "<dict>");
    add_line(text, 3, "<key>CFBundleTypeExtensions</key>");
    add_line(text, 3, "<array>");
    add_line(text, 4, "<string>ext" + n + "</string>");
    add_line(text, 4, "<string>ex" + n + "</string>");
    add_line(text, 3, "</array>");
    add_string(text, 3, "CFBundleTypeIconFile", "document-" + n + ".icns");
    add_string(text, 3, "CFBundleTypeName", "Editor Document &amp; Source " + n);
    add_string(text, 3, "CFBundleTypeRole", "Editor");
    add_string(text, 3, "LSHandlerRank", "Alternate");
    add_line(text, 3, "<key>LSItemContentTypes</key>");
    add_line(text, 3, "<array>");
    add_line(text, 4, "<string>com.example.editor.document" + n + "</string>");
    add_line(text, 3, "</array>");
    add_line(text, 2, "</dict>");
  }
  add_line(text, 1, "</array>");
  add_string(text, 1, "CFBundleExecutable", "Editor");
  add_string(text, 1, "CFBundleIdentifier", "com.example.editor");
  add_string(text, 1, "CFBundleName", "Editor");
  add_string(text, 1, "CFBundleShortVersionString", "4.2.1");
  add_line(text, 1, "<key>CFBundleURLTypes</key>");
  add_line(text, 1, "<array>");
  for (const char* scheme : {"editor", "editor-open", "editor-diff"}) {
    add_line(text, 2, "<dict>");
    add_string(text, 3, "CFBundleURLName", std::string("com.example.editor.") + scheme);
    add_line(text, 3, "<key>CFBundleURLSchemes</key>");
    add_line(text, 3, "<array>");
    add_line(text, 4, std::string("<string>") + scheme + "</string>");
    add_line(text, 3, "</array>");
    add_line(text, 2, "</dict>");
  }
  add_line(text, 1, "</array>");
  add_string(text, 1, "CFBundleVersion", "4213");
  // The second CFBundleVersion makes the root dictionary hold one key twice.
  if (edit == EditorEdit::version_given_twice) add_string(text, 1, "CFBundleVersion", "4214");
  add_line(text, 1, "<key>LSEnvironment</key>");
  add_line(text, 1, "<dict>");
  for (int i = 0; i < 30; ++i) {
    add_string(text, 2, "EDITOR_OPTION_" + std::to_string(i),
               "/usr/local/share/editor/" + std::to_string(i));
  }
  add_line(text, 1, "</dict>");
  add_line(text, 1, "<key>NSAppTransportSecurity</key>");
  add_line(text, 1, "<dict>");
  add_line(text, 2, "<key>NSExceptionDomains</key>");
  add_line(text, 2, "<dict>");
  for (int i = 0; i < 40; ++i) {
    add_line(text, 3, "<key>host" + std::to_string(i) + ".example.com</key>");
    add_line(text, 3, "<dict>");
    add_line(text, 4, "<key>NSExceptionAllowsInsecureHTTPLoads</key>");
    add_line(text, 4, "<true/>");
    add_line(text, 4, "<key>NSIncludesSubdomains</key>");
    add_line(text, 4, "<true/>");
    add_string(text, 4, "NSTemporaryExceptionMinimumTLSVersion", "TLSv1.0");
    add_line(text, 3, "</dict>");
  }
  add_line(text, 2, "</dict>");
  add_line(text, 1, "</dict>");
  text += "</dict>\n</plist>\n";
  // The NUL sits after the closing tag and newline, outside the document.
  if (edit == EditorEdit::nul_after_the_end) text += '\0';
  return text;
}

std::string costliest_dates(bool one_more) {
  return costliest(max_plist_nodes, one_more, [](std::uint32_t count) {
    return xml_with_value("<array>" + repeated("<date>2399-12-31T</date>", count) + "</array>");
  });
}

std::string costliest_deep_utf16(bool one_more) {
  // Objects 4 to 65 are arrays of one member each, 66 the innermost and 67 the string: with the
  // root, as many levels as allowed.
  constexpr std::uint32_t levels = max_plist_depth - 2;
  return costliest(max_plist_nodes, one_more, [](std::uint32_t count) {
    std::vector<std::string> objects;
    for (std::uint32_t i = 0; i < levels; ++i) objects.push_back(array_of(1, 5 + i));
    objects.push_back(array_of(count, 5 + levels));
    objects.push_back(utf16_string(8));
    return binary_plist(objects);
  });
}

std::string costliest_references(bool one_more) {
  // Content length is what remains after the envelope, so every candidate file is exactly
  // max_plist_bytes long.
  const std::size_t length = max_plist_bytes - xml_with_value("<string></string>").size();
  // Each reference takes 5 bytes, so length / 5 is the most that fit without references_text
  // cutting one.
  return costliest(static_cast<std::uint32_t>(length / 5), one_more, [&](std::uint32_t count) {
    return xml_with_value("<string>" + references_text(length, count) + "</string>");
  });
}

std::string costliest_colliding_keys(std::size_t length, bool one_more) {
  // key_of_one_hash adds 30 bytes after the prefix, so each key is `length` bytes.
  return costliest(20'000, one_more,
                   [&](std::uint32_t count) { return colliding_keys(count, length - 30); });
}

std::string costliest_listed_dictionaries(bool one_more) {
  // Each dictionary holds 251 keys and 251 values, 502 nodes, so this high exceeds any count the
  // node bound could accept.
  return costliest(max_plist_nodes / (2 * listed_entries) + 1, one_more, [](std::uint32_t count) {
    return xml_with_value("<array>" + listed_dictionaries(count) + "</array>");
  });
}

std::string costliest_repeated_key(bool one_more) {
  // The 8,000 distinct keys are built once and captured by reference, so each probe only appends
  // `count` repeats of the last one.
  constexpr std::uint32_t keys = 8'000;
  std::string dictionary = "<dict>";
  for (std::uint32_t i = 0; i < keys; ++i) {
    dictionary += "<key>k" + std::to_string(i) + "</key><true/>";
  }
  const std::string last = "<key>k" + std::to_string(keys - 1) + "</key><true/>";
  return costliest(keys, one_more, [&](std::uint32_t count) {
    return xml_with_value(dictionary + repeated(last, count) + "</dict>");
  });
}

std::string costliest_every_bound(bool one_more) {
  // x and the arrays inside it, the empty one innermost, and the string.
  constexpr std::uint32_t levels = max_plist_depth - 2;
  constexpr std::uint32_t used = root_nodes + levels + 1;
  const std::string open = repeated("<array>", levels);
  const std::string close = repeated("</array>", levels);
  // The true values fill up the node budget left by the root, the arrays and the string, so the
  // probes differ only in how many references open the string.
  const std::string values = repeated("<true/>", max_plist_nodes - used) + "<array/>";
  // The length is measured with the string empty, so every probe is exactly max_plist_bytes long.
  const std::size_t length =
      max_plist_bytes - xml_with_value(open + values + "<string></string>" + close).size();
  return costliest(static_cast<std::uint32_t>(length / 5), one_more, [&](std::uint32_t count) {
    return xml_with_value(open + values + "<string>" + references_text(length, count) +
                          "</string>" + close);
  });
}

}  // namespace tarrymark::testing
