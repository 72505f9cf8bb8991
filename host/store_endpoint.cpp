/*
 * Serves the stored document to the pages and takes their saves, turning each request of the
 * scheme into one job on the command queue. `serve` checks the seal, the session and the method at
 * once, then queues `load` or `save`; the job's `Answer` goes to `respond`, which writes the
 * reply. Both jobs share one process-wide parts table, in which a load has to come before the
 * saves of its session. `prefetch` queues an earlier job that leaves the text packed, and the next
 * load takes it if the store has not changed in between.
 */
#include "store_endpoint.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_info.h"
#include "command_queue.h"
#include "gzip.h"
#include "links.h"
#include "message_guard.h"
#include "store_parts.h"

namespace pellory::store_endpoint {
namespace {

// One answer of the endpoint.
struct Answer {
  guint status = 200;
  std::string body;
  const char* type = "application/json";
  // The body is gzip (gzip.h): about 1.2 s for a document of 28 MB on a small machine unpacked.
  bool gzip = false;

  // `reason` is added only for failures of the store. Error text may carry bytes that are not
  // UTF-8, on which a plain `dump` would throw; the replace handler puts U+FFFD in their place.
  static Answer error(guint status, const std::string& text, const char* reason = nullptr) {
    nlohmann::json body = {{"error", text}};
    if (reason) body["reason"] = reason;
    return {status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
};

// Touched on the command queue's thread only.
store_parts::Table& table() {
  // One table lasts for the whole process, so a save finds the session and parts that the requests
  // before it left.
  static store_parts::Table parts;
  return parts;
}

const char* reason_phrase(guint status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    // A status not listed above goes out with the phrase of 500, so a new one needs its own case.
    default: return "Internal Server Error";
  }
}

void respond(WebKitURISchemeRequest* request, Answer answer) {
  // The body moves to the heap and the GBytes frees it with its last reference, so a large
  // document is not copied for the reply.
  auto* text = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer held) { delete static_cast<std::string*>(held); }, text);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, so this one can go.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, answer.status, reason_phrase(answer.status));
  webkit_uri_scheme_response_set_content_type(response, answer.type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, answer.type, nullptr);
  soup_message_headers_set_content_length(headers, size);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The packing is announced in the endpoint's own header, so the page has to look there to know
  // that it must unpack the body.
  if (answer.gzip) soup_message_headers_append(headers, kEncodingHeader, "gzip");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Whether the request comes from the window's top frame showing our pages: only the script
// there can add the seal.
bool sealed(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || !links::is_page_uri(webkit_web_view_get_uri(view))) return false;
  const char* seal = soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), kSealHeader);
  const std::string& token = message_guard::token();
  // The lengths are compared first because CRYPTO_memcmp reads `token.size()` bytes from both
  // sides; its running time does not tell where they differ.
  return seal && std::string_view(seal).size() == token.size() && CRYPTO_memcmp(seal, token.data(), token.size()) == 0;
}

// Takes 1 to 64 ASCII letters, digits and dashes. Any other value counts as a missing header,
// which `serve` answers with 400.
std::optional<std::string> session_of(WebKitURISchemeRequest* request) {
  const char* value = soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), kSessionHeader);
  if (!value) return std::nullopt;
  const std::string_view session(value);
  if (session.empty() || session.size() > 64) return std::nullopt;
  for (char c : session)
    if (!g_ascii_isalnum(c) && c != '-') return std::nullopt;
  return std::string(session);
}

// The whole body, at most kMaxBody bytes; nullopt when there is more.
Result<std::optional<std::string>> read_body(GInputStream* stream) {
  using R = Result<std::optional<std::string>>;
  std::string body;
  // No stream reads as an empty body, which `parse` then refuses for want of a header line.
  if (!stream) return std::optional<std::string>(std::move(body));
  std::string slice(1 << 20, '\0');
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, slice.data(), slice.size(), nullptr, &error);
    if (n < 0) {
      std::string text = error ? error->message : "the request body could not be read";
      g_clear_error(&error);
      return R::fail(text);
    }
    if (n == 0) break;
    // Checked before appending, so `body` never outgrows the limit; exactly kMaxBody bytes still
    // pass. The empty optional is a success value, which lets `save` tell too large (413) from a
    // failed read (400).
    if (body.size() + static_cast<std::size_t>(n) > store_parts::kMaxBody) return std::optional<std::string>();
    body.append(slice.data(), static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(body));
}

// The stored text read ahead while the window starts, in gzip, and the store generation it is
// of. Touched on the command queue's thread only.
struct Packed {
  std::uint64_t generation = 0;
  std::string bytes;
};

std::optional<Packed>& packed_ahead() {
  static std::optional<Packed> packed;
  return packed;
}

Answer load(const std::string& session) {
  const std::uint64_t generation = store::generation();
  // Taking the packed text out empties the slot, so it serves one load at most and its memory is
  // freed even when it is out of date.
  auto ahead = std::exchange(packed_ahead(), std::nullopt);
  // Needed even when packed bytes are at hand: this call starts the session and records which
  // stored text the page may refer to in its saves.
  auto text = table().load(session);
  if (!text) return Answer::error(500, text.error(), store::trouble_name(store::trouble_of(text.error())));
  if (!text.value()) return {204, {}, "text/plain"};
  // Equal counts mean the packed bytes are what the file holds. Packed at count 0 and loaded at
  // count 1, they are dropped and the text is packed afresh.
  if (ahead && ahead->generation == generation) return {200, std::move(ahead->bytes), "application/json", true};
  if (auto packed = gzip::pack(*text.value())) return {200, std::move(*packed), "application/json", true};
  // Packing that fails costs only size: the text goes out plain, without the gzip flag.
  return {200, std::move(*text.value()), "application/json"};
}

Answer save(const std::string& session, GInputStream* stream) {
  auto body = read_body(stream);
  if (!body) return Answer::error(400, body.error());
  if (!body.value()) return Answer::error(413, "The document is too large to save (over 256 MiB).");
  // A body refused here has not touched the table, so the parts held stay usable. A Malformed or
  // OutOfDate refusal from `Table::save` has cleared them, and the page must send every part
  // again.
  auto request = store_parts::parse(std::move(*body.value()));
  if (!request) return Answer::error(400, request.error());
  const auto refused = table().save(session, std::move(request.value()));
  if (!refused) return {200, "{}", "application/json"};
  using Kind = store_parts::Refusal::Kind;
  switch (refused->kind) {
    case Kind::Malformed: return Answer::error(400, refused->error);
    case Kind::OutOfDate: return Answer::error(409, refused->error);
    // Failed shares the 500 below, which adds the store's reason. The table keeps the parts of
    // that request, so a retry may name them.
    case Kind::Failed: break;
  }
  return Answer::error(500, refused->error, store::trouble_name(refused->trouble));
}

}  // namespace

bool is_store_uri(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  // `g_strcmp0` accepts null, which the host is for a URI without one.
  const bool ours = g_strcmp0(g_uri_get_scheme(parsed), app::kPageScheme) == 0 &&
                    g_strcmp0(g_uri_get_host(parsed), app::kPageHost) == 0 &&
                    g_strcmp0(g_uri_get_path(parsed), kPath) == 0;
  g_uri_unref(parsed);
  return ours;
}

void prefetch() {
  command_queue().submit<bool>(
      [] {
        // Read before the text: if the store changed in between, the packed copy would carry the
        // older count and `load` would pass it over.
        const std::uint64_t generation = store::generation();
        // The pointer leads into the table and holds until a load takes the text, which cannot
        // happen during this job as loads run on the same queue. On null nothing is packed and the
        // load reads the store itself.
        if (const std::string* text = table().prefetch())
          if (auto bytes = gzip::pack(*text)) packed_ahead() = Packed{generation, std::move(*bytes)};
        return true;
      },
      [](bool) {});
}

void serve(WebKitURISchemeRequest* request) {
  if (!sealed(request))
    return respond(request, Answer::error(403, "The store answers only the application's own page."));
  const auto session = session_of(request);
  if (!session) return respond(request, Answer::error(400, "The request does not name its page load."));
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (method != "GET" && method != "POST")
    return respond(request, Answer::error(405, "The store answers GET and POST only."));

  // The request (and the body stream it reads, which WebKit's own objects are behind) is let go
  // on the main thread, once answered; the queue's thread only reads the stream.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
  std::shared_ptr<GInputStream> body(method == "POST" ? webkit_uri_scheme_request_get_http_body(request) : nullptr,
                                     [](GInputStream* s) {
                                       // A shared_ptr with a deleter calls it for a null pointer
                                       // too, as with GET.
                                       if (s) g_object_unref(s);
                                     });
  // The job gets the bare pointer, so destroying the job on the queue's thread drops no reference.
  // The reply callback owns the request and stream, and has to outlive the job's reading.
  GInputStream* stream = body.get();
  const bool saving = method == "POST";
  command_queue().submit<Answer>(
      [session = *session, saving, stream] { return saving ? save(session, stream) : load(session); },
      [held, body](Answer answer) { respond(held.get(), std::move(answer)); });
}

}  // namespace pellory::store_endpoint
