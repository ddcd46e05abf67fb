#pragma once

#include <string>
#include <string_view>

namespace tarrymark {

// The program's own pages are served under this scheme and host, and only from there.
inline constexpr std::string_view page_scheme = "tarrymark";
inline constexpr std::string_view page_host = "localhost";

// "index.html" -> "tarrymark://localhost/index.html".
std::string page_url(std::string_view page);

// The table key for a requested path: "/index.html" for an empty path or "/", else the path as
// it stands (keys match exactly, without case folding).
std::string page_key_for_path(std::string_view path);

// "text/html", "text/javascript", "text/css", ...; "application/octet-stream" for the unknown.
std::string_view content_type_for(std::string_view key);

// Whether an address belongs to the program's own pages: the exact scheme and host, no user
// part or port, and a path.
bool is_own_page_address(std::string_view address);

}  // namespace tarrymark
