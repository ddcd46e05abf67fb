/*
 * Serves the program's own page files through a custom URI scheme. register_page_scheme gives
 * WebKit a heap-allocated shared_ptr to the provider as the handler's user data, and
 * delete_provider frees it when WebKit lets the handler go. For each request, serve checks the
 * address, maps its path to a key, fetches that file and finishes the request with a 200 response
 * and the key's content type. Any failure is finished as a not-found error. The scheme is also
 * marked secure and CORS-enabled.
 */
#include "shell/gtk/page_server.h"

#include "shell/context/page_address.h"

#include <string>

namespace tarrymark::gtk {

namespace {

// Destroy notify paired with the new in register_page_scheme; deleting it drops that one shared
// reference to the provider.
void delete_provider(gpointer data) {
  delete static_cast<std::shared_ptr<const PageProvider>*>(data);
}

// Every failure, including an address that is not the program's own, is reported as
// G_IO_ERROR_NOT_FOUND.
void fail(WebKitURISchemeRequest* request, std::string message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<std::shared_ptr<const PageProvider>*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_own_page_address(uri)) return fail(request, "no such page: " + uri);
  const std::string key = page_key_for_path(webkit_uri_scheme_request_get_path(request));
  auto file = pages->fetch(key);
  if (!file) return fail(request, "no such page: " + key);

  // The fetched bytes are moved, not copied, into a heap vector that the GBytes owns. The free
  // function deletes the vector once the last reference to the bytes is gone.
  auto* bytes_copy = new std::vector<std::uint8_t>(std::move(*file));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_copy->data(), bytes_copy->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes_copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The std::string gives c_str() a terminated copy of the content type.
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type_for(key)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds the stream and the stream holds the bytes, so the local references can be
  // dropped once the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const PageProvider> pages) {
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve,
                                         new std::shared_ptr<const PageProvider>(std::move(pages)),
                                         &delete_provider);
  // Secure, so that the pages count as a secure context like any page of one's own; CORS-enabled,
  // because the pages load their module scripts with `crossorigin`.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tarrymark::gtk
