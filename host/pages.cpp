/*
 * Answers the web view's requests on the application's scheme from resources linked into the
 * executable. register_scheme installs serve as the handler. For each request serve checks the
 * host, passes the store endpoint's path to its own module, and otherwise lets resolve pick a
 * file, with embedded as the test for existence. The file's bytes go out with the type from
 * content_type and the security headers; a foreign host, or a path for which resolve finds
 * nothing, ends in a not-found error.
 */
#include "pages.h"

#include <array>
#include <utility>

#include "app_info.h"
#include "store_endpoint.h"

namespace pellory::pages {
namespace {

constexpr std::string_view kResourceRoot = "/app/pellorybtc/desktop/pages/";

std::string resource_path(const std::string& file) { return std::string(kResourceRoot) + file; }

// Shrinks the view and copies once at the end: "/wallet/" becomes "wallet", and "/" becomes empty
// text, which resolve takes as the top level.
std::string strip_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool ours = uri && g_strcmp0(g_uri_get_host(uri), app::kPageHost) == 0;
  std::string path = uri ? g_uri_get_path(uri) : "";  // percent-decoded
  if (uri) g_uri_unref(uri);
  // This comes before resolve, whose fallback to index.html could otherwise answer the endpoint's
  // path with a page. From here on the endpoint has to finish the request.
  if (ours && path == store_endpoint::kPath) return store_endpoint::serve(request);
  const auto file = ours ? resolve(path, embedded) : std::nullopt;
  if (!file) return finish_not_found(request);

  GBytes* bytes = g_resources_lookup_data(resource_path(*file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return finish_not_found(request);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, and the response below holds one to the
  // stream, so each is released here as soon as it has been handed on.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The headers replace whatever the response had, so the type goes in with them.
  const std::string type = content_type(*file);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, type.c_str(), nullptr);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// For "/settings/" the candidates are "settings", "settings.html", "settings/index.html" and
// "index.html", and the first that exists wins. For "/" the first candidate is empty and is
// skipped. Since "index.html" is the last one tried in each case, nothing is returned only when
// that file is absent too.
std::optional<std::string> resolve(std::string_view path, const std::function<bool(const std::string&)>& exists) {
  const std::string p = strip_slashes(path);
  const std::array<std::string, 4> candidates = {
      p, p + ".html", p.empty() ? "index.html" : p + "/index.html", "index.html"};
  for (const auto& candidate : candidates)
    if (!candidate.empty() && exists(candidate)) return candidate;
  return std::nullopt;
}

// Bare MIME types: WebKit takes the whole text as the type, and a stylesheet served as
// "text/css; charset=…" is refused under nosniff. The pages are UTF-8 and say so themselves.
std::string content_type(std::string_view file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  };
  // The size test comes first because substr would throw when a name is shorter than the
  // extension. The match is case-sensitive and looks at the end only, so "app.js.map" falls
  // through to the general binary type.
  for (const auto& [ext, type] : kTypes)
    if (file.size() >= ext.size() && file.substr(file.size() - ext.size()) == ext) return std::string(type);
  return "application/octet-stream";
}

bool embedded(const std::string& file) {
  gsize size = 0;
  guint32 flags = 0;
  return g_resources_get_info(resource_path(file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags, nullptr);
}

void register_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, app::kPageScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app::kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app::kPageScheme);
}

}  // namespace pellory::pages
