/*
 * Connects WebKit's scheme requests to serve_page. The address is parsed and its host checked, the
 * path and query go to the page server, and the answer is repacked as a GLib stream with libsoup
 * headers. Each request is finished exactly once, with an error or with a response.
 */
#include "shell/scheme_handler.h"

#include <libsoup/soup.h>

#include <boost/url/parse.hpp>
#include <string>

#include "shell/page_server.h"

namespace qo::shell {

void answer_scheme_request(WebKitURISchemeRequest* request, const AppContext& context) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null address is parsed as empty text, which is no URI, so it ends in the error branch too.
  auto parsed = boost::urls::parse_uri(uri != nullptr ? uri : "");
  if (!parsed || parsed->encoded_host() != "localhost") {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string path(parsed->encoded_path());
  if (parsed->has_query()) path += "?" + std::string(parsed->encoded_query());

  PageResponse response = serve_page(context.page, context.policy, kAppOrigin, path);
  // WebKit may read the stream after this function has returned, so the body moves to the heap;
  // the bytes object deletes it with its last reference.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // These release only the references held here; the request keeps what it still needs.
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace qo::shell
