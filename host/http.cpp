/*
 * Runs HTTP requests on the main loop, several at a time, each held by a Transfer. send checks the
 * request, registers the Transfer under its id and starts its exchange; read_next and on_read then
 * take turns collecting the body until it ends, fails or passes its limit. Once started, each
 * outcome goes through finish, which alone deletes the Transfer, so nothing may touch it after
 * that call. cancel only signals the exchange and leaves the cleanup to finish.
 */
#include "http.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

namespace pellory::http {
namespace {

constexpr gsize kReadChunk = 256 * 1024;

// One request in flight. Deleted when it finishes, which closes its connection unless the
// response was read to the end.
struct Transfer {
  double id = 0;
  Done done;
  std::unique_ptr<network::Exchange> exchange;
  GInputStream* stream = nullptr;
  std::string body;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // This body runs before the members are destroyed, so the stream is closed while the exchange
  // still exists.
  ~Transfer() {
    if (stream) {
      // A response left unread is not waited for: libsoup drops the connection instead.
      g_input_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
  }
};

// Holds plain pointers; finish erases an entry before deleting its Transfer, so what is found here
// is still alive.
std::map<double, Transfer*>& in_flight() {
  static std::map<double, Transfer*> transfers;
  return transfers;
}

std::string id_text(double id) {
  char text[32];
  // Seventeen significant digits tell any two doubles apart, while a whole number such as 3 still
  // prints as "3".
  std::snprintf(text, sizeof text, "%.17g", id);
  return text;
}

// The entry goes and the callback is moved out before the delete, so done runs last and may itself
// call send with the same id.
void finish(Transfer* transfer, Result<Response> result) {
  in_flight().erase(transfer->id);
  Done done = std::move(transfer->done);
  delete transfer;
  done(std::move(result));
}

void fail(Transfer* transfer, GError* error) {
  finish(transfer, Result<Response>::fail(transfer->exchange->error_text(error)));
}

Response response_of(SoupMessage* message, std::string body) {
  Response response;
  response.status = soup_message_get_status(message);
  const char* reason = soup_message_get_reason_phrase(message);
  // The phrase can be null, which a std::string must not be assigned from.
  response.status_text = reason ? reason : "";
  char* url = g_uri_to_string(soup_message_get_uri(message));
  response.url = url;
  g_free(url);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) response.headers.emplace_back(name, value);
  response.body = std::move(body);
  return response;
}

void read_next(Transfer* transfer);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) return fail(transfer, error);
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // An empty chunk marks the end of the body. The response is built as an argument, while the
  // Transfer still exists, before finish deletes it.
  if (size == 0) {
    g_bytes_unref(bytes);
    return finish(transfer, response_of(transfer->exchange->message(), std::move(transfer->body)));
  }
  // Checked before appending, so the body never exceeds the limit. With 32 MiB, 128 full chunks of
  // 256 KiB fit exactly and one further byte fails the request.
  if (transfer->body.size() + size > transfer->exchange->limits().max_body) {
    g_bytes_unref(bytes);
    return finish(transfer, Result<Response>::fail(transfer->exchange->too_large()));
  }
  transfer->body.append(chunk, size);
  g_bytes_unref(bytes);
  read_next(transfer);
}

void read_next(Transfer* transfer) {
  g_input_stream_read_bytes_async(transfer->stream, kReadChunk, G_PRIORITY_DEFAULT, transfer->exchange->cancellable(),
                                  on_read, transfer);
}

// The characters RFC 9110 allows in a method or a header name.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!g_ascii_isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value(std::string_view text) {
  // The length of 3 is given because the set itself holds a NUL, where a C string would end. A
  // line break in a value would end the header line and let the rest pass as another header.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The message for `request`, or why it may not be sent.
Result<SoupMessage*> message_for(const Request& request) {
  if (!is_token(request.method)) return Result<SoupMessage*>::fail("Not a valid HTTP method: " + request.method);
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return Result<SoupMessage*>::fail("Not a valid HTTP header name: " + name);
    if (!is_header_value(value))
      return Result<SoupMessage*>::fail("The value of the HTTP header " + name + " holds a line break");
  }
  // g_uri_parse takes a C string and would see only the part before a NUL, so such a URL is
  // refused first.
  GUri* uri = request.url.find('\0') == std::string::npos
                  ? g_uri_parse(request.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr)
                  : nullptr;
  if (!uri) return Result<SoupMessage*>::fail("Not a valid URL: " + request.url);
  const std::string_view scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme != "http" && scheme != "https") {
    g_uri_unref(uri);
    return Result<SoupMessage*>::fail("Only http and https URLs can be requested: " + request.url);
  }
  if (!host || !*host) {
    g_uri_unref(uri);
    return Result<SoupMessage*>::fail("The URL has no host: " + request.url);
  }
  SoupMessage* message = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);
  if (!request.follow_redirects) soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);

  // The exchange adds Pellory's User-Agent when the page gives none.
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  // Appending keeps repeated names as separate headers, where replacing would leave just the last.
  for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (request.body) {
    GBytes* body = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(message, nullptr, body);  // keeps the page's Content-Type
    g_bytes_unref(body);
  }
  return message;
}

}  // namespace

void send(double id, Request request, Done done) {
  // A second entry under one id would overwrite the first in the map, and cancel could no longer
  // reach that request.
  if (in_flight().contains(id)) {
    done(Result<Response>::fail("A request with id " + id_text(id) + " is already in flight"));
    return;
  }
  auto message = message_for(request);
  if (!message) {
    done(Result<Response>::fail(message.error()));
    return;
  }
  auto* transfer = new Transfer;
  transfer->id = id;
  transfer->done = std::move(done);
  transfer->exchange = std::make_unique<network::Exchange>(message.value(), request.limits);
  g_object_unref(message.value());
  // Registered before the start, so that finish finds the entry however early the callback runs;
  // added afterwards, it could point to a deleted Transfer.
  in_flight()[id] = transfer;
  transfer->exchange->start([transfer](Result<GInputStream*> sent) {
    if (!sent) return finish(transfer, Result<Response>::fail(sent.error()));
    // The Transfer now owns the stream and releases it in its destructor.
    transfer->stream = sent.value();
    read_next(transfer);
  });
}

void cancel(double id) {
  auto found = in_flight().find(id);
  if (found != in_flight().end()) found->second->exchange->cancel();
}

void cancel_all() {
  // Collected first: a cancelled transfer may end, and leave the map, as it is cancelled.
  std::vector<double> ids;
  for (const auto& entry : in_flight()) ids.push_back(entry.first);
  // cancel looks each id up again, so one that has ended meanwhile is skipped.
  for (double id : ids) cancel(id);
}

}  // namespace pellory::http
