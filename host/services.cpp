/*
 * Answers the messages the application's pages post to the host. install() connects on_message to
 * the page's script messages; on_message opens the envelope and wraps WebKit's reply in a Reply,
 * and handle() picks the function for the message's `service`. A service that takes fields reads
 * them all through Fields and checks failed() once before using them, so a bad message is rejected
 * instead of being half carried out. Work that ends later captures the Context and the Reply by
 * value: the message itself is released as soon as handle() returns.
 */
#include "services.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app_info.h"
#include "command_queue.h"
#include "bank_credential.h"
#include "chosen_files.h"
#include "crypto.h"
#include "dialog_answers.h"
#include "dialogs.h"
#include "gzip.h"
#include "http.h"
#include "js_values.h"
#include "links.h"
#include "message_guard.h"
#include "network.h"
#include "store.h"
#include "page_events.h"
#include "update.h"

namespace pellory::services {
namespace {

using js::new_string;

// Held by answers given later, so that their values can be made in the message's context.
using Context = std::shared_ptr<JSCContext>;

// A header or status line is bytes (libsoup gives them as UTF-8, replacing anything else). As in
// fetch(), each byte becomes the character with that code, so whatever a server sent, the page
// can put it in a Headers object or a Response.
JSCValue* new_byte_string(JSCContext* context, std::string_view bytes) {
  std::string text;
  // The loop variable must be unsigned: as a signed char, a byte of 0x80 or more would be negative
  // and pass for ASCII below.
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // Two-byte UTF-8 for the codes 0x80 to 0xFF. Byte 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 |
      // 0x29 = 0xA9, the encoding of é.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return new_string(context, text);
}

// Resolves with `value` and drops the caller's reference to it, so pass a newly made value and do
// not use it afterwards.
void answer(const Reply& reply, JSCValue* value) {
  reply.resolve(value);
  g_object_unref(value);
}

// Calls `each` with the items of `array` in order until it returns false. False when `array` is
// not an array or `each` refused an item.
template <typename Each>
bool for_each_item(JSCValue* array, Each each) {
  if (!jsc_value_is_array(array)) return false;
  JSCValue* length = jsc_value_object_get_property(array, "length");
  // The length is read once, before the first item; an empty array has no items to refuse and
  // gives true.
  const auto count = static_cast<guint>(jsc_value_to_double(length));
  g_object_unref(length);
  for (guint i = 0; i < count; ++i) {
    // The item is released right after the call, so `each` has to copy what it wants to keep.
    JSCValue* item = jsc_value_object_get_property_at_index(array, i);
    const bool ok = each(item);
    g_object_unref(item);
    if (!ok) return false;
  }
  return true;
}

// A string that a text holds exactly: one with an unpaired surrogate is no string here.
std::optional<std::string> string_of(JSCValue* value) { return js::exact_string(value); }

// Reads a message's fields. The first missing or mistyped field is remembered as the error;
// reads after it give empty values.
class Fields {
 public:
  // `message` is borrowed without a reference: a Fields must stay within the call that handles the
  // message and must not be captured by a later answer.
  Fields(JSCValue* message, std::string service) : message_(message), service_(std::move(service)) {}

  // An empty error_ means that no read has failed; missing() and mistyped() both write a text that
  // is not empty.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // An absent property reads as undefined and is reported as missing, while null is reported as
  // mistyped. After a failure the result is an empty string, which a caller can tell from a given
  // one only through failed().
  std::string text(const char* name) {
    std::string out;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value)) return missing(name);
      if (auto text = string_of(value)) return void(out = std::move(*text));
      mistyped(name, "a string");
    });
    return out;
  }

  // An optional field: absent, undefined or null gives nothing.
  std::optional<std::string> optional_text(const char* name) {
    std::optional<std::string> out;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return;
      // Assigns and tests in one step. The test is for presence, so an empty string is accepted as
      // a value.
      if (!(out = string_of(value))) mistyped(name, "a string");
    });
    return out;
  }

  // A field that must be given, as a string or as null.
  std::optional<std::string> text_or_null(const char* name) {
    std::optional<std::string> out;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value)) return missing(name);
      if (jsc_value_is_null(value)) return;
      if (!(out = string_of(value))) mistyped(name, "a string or null");
    });
    return out;
  }

  // NaN and the infinities are numbers to JavaScript but are refused here, so that callers can
  // round and clamp the result. A failed read gives 0.
  double number(const char* name) {
    double out = 0;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value)) return missing(name);
      if (jsc_value_is_number(value) && std::isfinite(jsc_value_to_double(value)))
        return void(out = jsc_value_to_double(value));
      mistyped(name, "a number");
    });
    return out;
  }

  // An optional field: absent, undefined or null gives nothing.
  std::optional<double> optional_number(const char* name) {
    std::optional<double> out;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return;
      if (jsc_value_is_number(value) && std::isfinite(jsc_value_to_double(value)))
        return void(out = jsc_value_to_double(value));
      mistyped(name, "a number");
    });
    return out;
  }

  // Reads header pairs such as [["Accept", "text/csv"], ["X-A", "1"]], appended in the order
  // given. An empty array is valid; an inner array of one or three strings is not. Pairs read
  // before a bad one stay in the result, so check failed() before using it.
  http::Headers pairs(const char* name) {
    http::Headers out;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value)) return missing(name);
      const bool ok = for_each_item(value, [&](JSCValue* pair) {
        std::vector<std::string> parts;
        const bool strings = for_each_item(pair, [&](JSCValue* part) {
          auto text = string_of(part);
          if (text) parts.push_back(std::move(*text));
          return text.has_value();
        });
        if (!strings || parts.size() != 2) return false;
        out.emplace_back(std::move(parts[0]), std::move(parts[1]));
        return true;
      });
      if (!ok) mistyped(name, "an array of [name, value] string pairs");
    });
    return out;
  }

  // Info is also what a failed read returns. A value that is not a string gives an empty optional,
  // which equals none of the three names and so ends at mistyped().
  dialogs::Kind kind(const char* name) {
    dialogs::Kind out = dialogs::Kind::Info;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value)) return missing(name);
      const auto text = string_of(value);
      if (text == "info") return;
      if (text == "warning") return void(out = dialogs::Kind::Warning);
      if (text == "error") return void(out = dialogs::Kind::Error);
      mistyped(name, "'info', 'warning' or 'error'");
    });
    return out;
  }

  // Optional: absent, undefined or null gives none.
  std::vector<dialogs::Filter> filters(const char* name) {
    std::vector<dialogs::Filter> out;
    with(name, [&](JSCValue* value) {
      if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return;
      // An item needs both properties: without `extensions` the value is undefined, not an array,
      // and the whole field is refused. An empty `extensions` array passes.
      const bool ok = for_each_item(value, [&](JSCValue* item) {
        if (!jsc_value_is_object(item)) return false;
        dialogs::Filter filter;
        JSCValue* filter_name = jsc_value_object_get_property(item, "name");
        JSCValue* extensions = jsc_value_object_get_property(item, "extensions");
        auto text = string_of(filter_name);
        const bool ok_extensions = for_each_item(extensions, [&](JSCValue* extension) {
          auto e = string_of(extension);
          if (e) filter.extensions.push_back(std::move(*e));
          return e.has_value();
        });
        // Both values are released before the check, so that the refusing path does not leak them.
        g_object_unref(filter_name);
        g_object_unref(extensions);
        if (!text || !ok_extensions) return false;
        filter.name = std::move(*text);
        out.push_back(std::move(filter));
        return true;
      });
      if (!ok) mistyped(name, "an array of {name, extensions} objects");
    });
    return out;
  }

 private:
  // The way every field is read. Once an error is set nothing more is read, which keeps the first
  // error in place and lets callers read a row of fields and check once. The value is released
  // after `read`, which must copy what it needs.
  template <typename Read>
  void with(const char* name, Read read) {
    if (failed()) return;
    JSCValue* value = jsc_value_object_get_property(message_, name);
    read(value);
    g_object_unref(value);
  }
  std::string prefix() const { return service_.empty() ? "" : service_ + ": "; }
  void missing(const char* name) { error_ = prefix() + "missing field `" + name + "`"; }
  // For service "http", a text in `id` gives "http: field `id` must be a number".
  void mistyped(const char* name, const char* what) {
    error_ = prefix() + "field `" + name + "` must be " + what;
  }

  JSCValue* message_;
  std::string service_;
  std::string error_;
};

// Builds {status, statusText, url, headers, body} for the page; the caller owns the returned
// reference. The body crosses as Base64, because a JavaScript string cannot carry arbitrary bytes
// as they are.
JSCValue* response_value(JSCContext* context, const http::Response& response) {
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  // Takes over `value`: the object keeps its own reference, so the one from making the value is
  // dropped here.
  const auto set = [object](const char* name, JSCValue* value) {
    jsc_value_object_set_property(object, name, value);
    g_object_unref(value);
  };
  set("status", jsc_value_new_number(context, response.status));
  set("statusText", new_byte_string(context, response.status_text));
  set("url", new_string(context, response.url));
  // An array of [name, value] pairs rather than an object, so that a header name can occur more
  // than once.
  JSCValue* headers = jsc_value_new_array(context, G_TYPE_NONE);
  guint index = 0;
  for (const auto& [name, value] : response.headers) {
    JSCValue* pair = jsc_value_new_array(context, G_TYPE_NONE);
    JSCValue* parts[] = {new_byte_string(context, name), new_byte_string(context, value)};
    for (guint i = 0; i < 2; ++i) {
      jsc_value_object_set_property_at_index(pair, i, parts[i]);
      g_object_unref(parts[i]);
    }
    jsc_value_object_set_property_at_index(headers, index++, pair);
    g_object_unref(pair);
  }
  set("headers", headers);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(response.body.data());
  set("body", new_string(context, crypto::base64_encode(std::span(bytes, response.body.size()))));
  return object;
}

// Checks and prepares the page's request in full before http::send gets it; every earlier failure
// is answered with nothing sent. `id` is the page's own number for the request, the one
// http-cancel names later.
void http_request(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "http");
  const double id = fields.number("id");
  http::Request request;
  request.method = fields.text("method");
  request.url = fields.text("url");
  request.headers = fields.pairs("headers");
  const std::optional<std::string> body = fields.text_or_null("body");
  // What the page's kind of answer may take, within the host's own bounds.
  const std::optional<double> timeout_ms = fields.optional_number("timeoutMs");
  const std::optional<double> max_bytes = fields.optional_number("maxBytes");
  if (fields.failed()) return reply.reject(fields.error());
  // Rounds up to whole seconds: 1500 ms is 1.5 and becomes 2, while 0 or a negative number becomes
  // 1. The clamp works on the double before the cast, since converting a double that is out of
  // range for an unsigned integer is undefined.
  if (timeout_ms)
    request.limits.total_seconds =
        static_cast<unsigned>(std::clamp(std::ceil(*timeout_ms / 1000), 1.0, double(http::kMaxTotalSeconds)));
  // Rounds down, so that the page's limit is not exceeded, but to no less than 1 byte: 0.5 floors
  // to 0 and is raised to 1.
  if (max_bytes)
    request.limits.max_body = static_cast<std::size_t>(std::clamp(std::floor(*max_bytes), 1.0, double(http::kMaxBodySize)));
  // A null body leaves the request's body as it was made. The field itself has to be there, so a
  // page that forgets it gets an error instead of a request without a body.
  if (body) {
    auto bytes = crypto::base64_decode(*body);
    if (!bytes) return reply.reject("http: field `body` must be Base64");
    request.body = std::move(bytes.value());
  }
  // Runs once the method, address, headers and body are all in place, so authorize sees the
  // complete request. Its failure is the page's answer.
  if (auto authorized = bank_credential::authorize(request, bank_credential::base()); !authorized)
    return reply.reject(authorized.error());
  // `request` is moved away here and must not be used below. The callback's copy of the context
  // keeps it alive until the response is turned into values.
  http::send(id, std::move(request), [context, reply](Result<http::Response> response) {
    if (!response) return reply.reject(response.error());
    answer(reply, response_value(context.get(), response.value()));
  });
}

// The bank-link service the user chose in Settings (`base`: its address, or null for the default):
// from now on the credential goes there, and only there.
void bank_link(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "bank-link");
  // Null and absent differ: null chooses the default service, while a message without `base` is
  // rejected and leaves the choice alone.
  const std::optional<std::string> base = fields.text_or_null("base");
  if (fields.failed()) return reply.reject(fields.error());
  if (auto chosen = bank_credential::choose(base); !chosen) return reply.reject(chosen.error());
  answer(reply, jsc_value_new_null(context.get()));
}

// The null answers the cancel message alone. The cancelled request has its own Reply, held by the
// callback that http_request passed to http::send.
void http_cancel(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "http-cancel");
  const double id = fields.number("id");
  if (fields.failed()) return reply.reject(fields.error());
  http::cancel(id);
  answer(reply, jsc_value_new_null(context.get()));
}

// Answers with the path, or with null when the dialog gives none. Saving and opening share it.
dialogs::PathDone path_answer(const Context& context, const Reply& reply) {
  return [context, reply](std::optional<std::string> path) {
    answer(reply, path ? new_string(context.get(), *path) : jsc_value_new_null(context.get()));
  };
}

// Starts from an explicit array: a default json value is null, and would stay null when there are
// no filters.
nlohmann::json filters_json(const std::vector<dialogs::Filter>& filters) {
  nlohmann::json out = nlohmann::json::array();
  for (const dialogs::Filter& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return out;
}

// Under --automation, a test may answer the dialog instead of a person (dialog_answers.h). True
// when it did, and the message has been answered.
bool answered_by_test(const char* kind, const nlohmann::json& asked, const Context& context, const Reply& reply) {
  // Three outcomes: no scripted answer, so the real dialog is shown; a failed one, which is
  // rejected; or a value, which must suit the kind of dialog.
  auto scripted = dialog_answers::take(kind, asked);
  if (!scripted) return false;
  // The star reaches the Result inside the optional, so this asks whether the scripted answer
  // failed, not whether there is one.
  if (!*scripted) {
    reply.reject(scripted->error());
    return true;
  }
  // A path dialog takes a string or null and a confirmation takes a boolean. For `message`
  // whatever value was given counts as closing the box, as there is nothing to choose.
  const nlohmann::json& value = scripted->value();
  // A string_view compares the characters; == between two `const char*` would compare addresses.
  const std::string_view k = kind;
  if ((k == "save" || k == "open") && value.is_string()) {
    // The same step dialog_open takes for a person's choice, so that a later read-file finds the
    // path remembered in a test too.
    if (k == "open") chosen_files::remember(value.get<std::string>());
    answer(reply, new_string(context.get(), value.get<std::string>()));
  }
  else if ((k == "save" || k == "open" || k == "message") && value.is_null())
    answer(reply, jsc_value_new_null(context.get()));
  else if (k == "confirm" && value.is_boolean())
    answer(reply, jsc_value_new_boolean(context.get(), value.get<bool>()));
  else if (k == "message")
    answer(reply, jsc_value_new_null(context.get()));
  else
    reply.reject(std::string("test dialog answers: not an answer for `") + kind + "`");
  // True after a rejection as well: the message has its answer, and showing a dialog now would
  // lead to a second one.
  return true;
}

// What a test is told about a file dialog, under the field names the page uses. dialog_open does
// not read `defaultName`, so there it holds the default of FileOptions.
nlohmann::json file_asked(const dialogs::FileOptions& options) {
  return {{"title", options.title}, {"defaultName", options.default_name}, {"filters", filters_json(options.filters)}};
}

nlohmann::json message_asked(const dialogs::MessageOptions& options) {
  // Indexed by the number of a dialogs::Kind, so the order must follow that enum. A new kind needs
  // an entry here and a name in Fields::kind.
  static constexpr const char* kKinds[] = {"info", "warning", "error"};
  return {{"title", options.title},
          {"message", options.message},
          {"kind", kKinds[static_cast<int>(options.kind)]},
          {"okLabel", options.ok_label},
          {"cancelLabel", options.cancel_label}};
}

// Field errors come first, then a scripted answer, then the real dialog, whose callback answers
// when the user is done. An absent title or default name is passed on as an empty string.
void dialog_save(JSCValue* message, const Context& context, GtkWindow* parent, const Reply& reply) {
  Fields fields(message, "dialog-save");
  dialogs::FileOptions options;
  options.title = fields.optional_text("title").value_or("");
  options.default_name = fields.optional_text("defaultName").value_or("");
  options.filters = fields.filters("filters");
  if (fields.failed()) return reply.reject(fields.error());
  if (answered_by_test("save", file_asked(options), context, reply)) return;
  dialogs::show(dialogs::save_chooser(parent, options, path_answer(context, reply)));
}

void dialog_open(JSCValue* message, const Context& context, GtkWindow* parent, const Reply& reply) {
  Fields fields(message, "dialog-open");
  dialogs::FileOptions options;
  options.title = fields.optional_text("title").value_or("");
  options.filters = fields.filters("filters");
  if (fields.failed()) return reply.reject(fields.error());
  if (answered_by_test("open", file_asked(options), context, reply)) return;
  auto answer_path = path_answer(context, reply);
  dialogs::show(dialogs::open_chooser(parent, options, [answer_path](std::optional<std::string> path) {
    // The path is remembered before the page is answered, because the page may send read-file for
    // it as soon as it has the answer.
    if (path) chosen_files::remember(*path);
    answer_path(std::move(path));
  }));
}

// {service: 'read-file', path} → {name, base64, gzip}: the bytes of a file the user chose in an
// open dialog, read on a worker thread (a statement of 50 MB takes a moment), answered on this
// one. They cross in gzip when that is smaller (gzip true): a text statement packs to a fraction
// and crosses that much sooner.
struct FileRead {
  std::string path;
  // Result has no default constructor, so the job starts as a failure that the worker replaces.
  Result<std::string> bytes = Result<std::string>::fail("");
  // Used on the thread that took the message, not on the worker, which touches just the path, the
  // bytes and the packed flag.
  Context context;
  Reply reply;
  bool packed = false;
};

// The file is read and packed on a worker thread, and the JavaScript values are made back on the
// calling thread. One FileRead carries everything across; the two sides do not use it at the same
// time, because the callback runs after the worker has returned its result.
void read_file(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "read-file");
  std::string path = fields.text("path");
  if (fields.failed()) return reply.reject(fields.error());
  // The task gets this pointer without a destroy function, so the job belongs to the completion
  // callback, which frees it.
  auto* job = new FileRead{std::move(path), Result<std::string>::fail(""), context, reply};
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
    // From here the job is freed on both ways out, the rejection and the answer.
    std::unique_ptr<FileRead> done(static_cast<FileRead*>(g_task_get_task_data(G_TASK(result))));
    // Clears the task's pointer, which would otherwise dangle once `done` frees the job.
    g_task_set_task_data(G_TASK(result), nullptr, nullptr);
    if (!done->bytes) return done->reply.reject(done->bytes.error());
    JSCContext* c = done->context.get();
    JSCValue* object = jsc_value_new_object(c, nullptr, nullptr);
    // The page gets the last part of the path as the name: "/home/ada/march.csv" gives
    // "march.csv", and a path without a slash is given whole.
    const auto slash = done->path.find_last_of('/');
    JSCValue* name = new_string(c, slash == std::string::npos ? done->path : done->path.substr(slash + 1));
    const auto* data = reinterpret_cast<const std::uint8_t*>(done->bytes.value().data());
    // These are the packed bytes when `packed` is set, so the page must undo the Base64 first and
    // the gzip second.
    JSCValue* base64 = new_string(c, crypto::base64_encode(std::span(data, done->bytes.value().size())));
    jsc_value_object_set_property(object, "name", name);
    jsc_value_object_set_property(object, "base64", base64);
    JSCValue* packed = jsc_value_new_boolean(c, done->packed);
    jsc_value_object_set_property(object, "gzip", packed);
    g_object_unref(packed);
    g_object_unref(name);
    g_object_unref(base64);
    answer(done->reply, object);
  }, nullptr);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer data, GCancellable*) {
    auto* read = static_cast<FileRead*>(data);
    read->bytes = chosen_files::read(read->path);
    // A failed read skips the packing and keeps its error in `bytes` for the callback to reject
    // with.
    if (read->bytes) {
      auto packed = gzip::pack(read->bytes.value());
      // Packing has to save something: a file of 1000 bytes that packs to 1000 or more crosses as
      // it is, with gzip false. Failed packing also falls back to the plain bytes.
      if (packed && packed->size() < read->bytes.value().size()) {
        read->bytes = std::move(*packed);
        read->packed = true;
      }
    }
    // Signals that the work is over, not that it went well; the outcome travels in `bytes`.
    g_task_return_boolean(self, TRUE);
  });
  // The running task holds a reference of its own, so this one can go at once.
  g_object_unref(task);
}

// Shared by the message box and the question. Errors stay in the caller's `fields`, which it must
// check before using the result. Without `question` the `cancelLabel` field is not read, so even a
// mistyped one is no error there.
dialogs::MessageOptions message_options(Fields& fields, bool question) {
  dialogs::MessageOptions options;
  options.title = fields.text("title");
  options.message = fields.text("message");
  options.kind = fields.kind("kind");
  options.ok_label = fields.optional_text("okLabel").value_or("");
  if (question) options.cancel_label = fields.optional_text("cancelLabel").value_or("");
  return options;
}

void dialog_message(JSCValue* message, const Context& context, GtkWindow* parent, const Reply& reply) {
  Fields fields(message, "dialog-message");
  const dialogs::MessageOptions options = message_options(fields, false);
  if (fields.failed()) return reply.reject(fields.error());
  if (answered_by_test("message", message_asked(options), context, reply)) return;
  // Null is sent when the box calls back, not when it appears, so a page can wait for the user to
  // have dealt with it.
  dialogs::show(dialogs::message_box(parent, options, [context, reply] {
    answer(reply, jsc_value_new_null(context.get()));
  }));
}

// Like dialog_message, but with a cancel label, and answered with true or false for the user's
// choice.
void dialog_confirm(JSCValue* message, const Context& context, GtkWindow* parent, const Reply& reply) {
  Fields fields(message, "dialog-confirm");
  const dialogs::MessageOptions options = message_options(fields, true);
  if (fields.failed()) return reply.reject(fields.error());
  if (answered_by_test("confirm", message_asked(options), context, reply)) return;
  dialogs::show(dialogs::question_box(parent, options, [context, reply](bool accepted) {
    answer(reply, jsc_value_new_boolean(context.get(), accepted));
  }));
}

void open_url(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "open-url");
  const std::string url = fields.text("url");
  if (fields.failed()) return reply.reject(fields.error());
  // Checked before anything is handed to the desktop; the error repeats the address, so that the
  // page can show which link was refused.
  if (!links::may_open_outside(url))
    return reply.reject("open-url: only http, https and mailto links can be opened: " + url);
  // Answered once the handler has started, so that a page can tell the user when nothing could
  // open the link (no mail application, say).
  links::open_outside(url.c_str(), [context, reply](Status opened) {
    if (!opened) return reply.reject(opened.error());
    answer(reply, jsc_value_new_null(context.get()));
  });
}

// {service: 'network', mode, host?, port?}: the route of every later request (network.h). A
// setting that cannot be used stops requests instead: none goes direct in its place.
void network_setting(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "network");
  const std::string mode = fields.text("mode");
  const std::optional<std::string> host = fields.optional_text("host");
  const std::optional<double> port = fields.optional_number("port");
  // Unlike the other services, this one does not just reject bad fields: they become a failed
  // connection, so that a malformed message stops requests in the same way as an unusable setting.
  auto connection = fields.failed() ? Result<network::Connection>::fail(fields.error())
                                    : network::connection_of(mode, host, port);
  if (!connection) {
    // The refusal is put in place before the page hears of the error. A message without `mode`
    // gives "network: missing field `mode`" inside this text and as the rejection.
    network::refuse("Pellory’s connection setting can’t be used (" + connection.error() + "): choose one in Settings.");
    return reply.reject(connection.error());
  }
  network::use(connection.value());
  answer(reply, jsc_value_new_null(context.get()));
}

// ---- Restore: the store a restore replaces is set aside first, and can be put back. ----
// {service: 'restore', action: 'set-aside'} → true, or false when there was no store to keep;
// {service: 'restore', action: 'undo'} → null, or the error "There is no restore to undo.";
// {service: 'restore', action: 'status'} → whether there is a restore to undo.
// Both run in the commands' queue, so that they fall in line with the store commands.

template <typename R, typename Answer>
void in_command_queue(std::function<R()> work, const Context& context, const Reply& reply, Answer to_value) {
  // Only `work` is handed over as the queued job; the callback turns its result into a JavaScript
  // value with `to_value`. Callers name R themselves, because it cannot be deduced from a plain
  // function passed for a std::function.
  command_queue().submit<R>(std::move(work), [context, reply, to_value](R result) {
    if (!result) return reply.reject(result.error());
    answer(reply, to_value(context.get(), result.value()));
  });
}

// Maps `action` to a store function and queues it; the answer comes when that has run. An unknown
// action is rejected at once with nothing queued.
void restore(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "restore");
  const std::string action = fields.text("action");
  if (fields.failed()) return reply.reject(fields.error());
  if (action == "set-aside")
    return in_command_queue<Result<bool>>(store::set_aside, context, reply,
                                          [](JSCContext* c, bool kept) { return jsc_value_new_boolean(c, kept); });
  if (action == "undo")
    return in_command_queue<Status>(store::undo_restore, context, reply,
                                    [](JSCContext* c, std::monostate) { return jsc_value_new_null(c); });
  if (action == "status")
    return in_command_queue<Result<bool>>(store::has_set_aside, context, reply,
                                          [](JSCContext* c, bool kept) { return jsc_value_new_boolean(c, kept); });
  reply.reject("restore: field `action` must be 'set-aside', 'undo' or 'status'");
}

// ---- end of restore ----
void update_check(const Context& context, const Reply& reply) {
  // Three outcomes: a failed check is rejected, no offer is answered with null, and an offer
  // becomes an object of texts.
  update::check([context, reply](Result<std::optional<update::Offer>> offer) {
    if (!offer) return reply.reject(offer.error());
    if (!offer.value()) return answer(reply, jsc_value_new_null(context.get()));
    JSCValue* object = jsc_value_new_object(context.get(), nullptr, nullptr);
    const update::Offer& found = *offer.value();
    // The pairs point into `found`, which lives as long as this callback's `offer`. The release
    // notes reach the page under the name `body`.
    for (auto [name, text] : {std::pair{"version", &found.version}, std::pair{"currentVersion", &found.current_version},
                              std::pair{"date", &found.date}, std::pair{"body", &found.notes}}) {
      // An empty text is left out, so the page sees undefined: an offer without a date has no
      // `date` property.
      if (text->empty()) continue;
      JSCValue* value = new_string(context.get(), *text);
      jsc_value_object_set_property(object, name, value);
      g_object_unref(value);
    }
    answer(reply, object);
  });
}

// Installs the named version. Progress reaches the page as events while the message is still open,
// and the message is answered once, at the end. The events carry the page's `id`, so that it can
// match them to this call.
void update_install(JSCValue* message, const Context& context, const Reply& reply) {
  Fields fields(message, "update-install");
  const double id = fields.number("id");
  const std::string version = fields.text("version");
  if (fields.failed()) return reply.reject(fields.error());
  auto progress = [id, reply](const update::Progress& step) {
    // `notify` may be empty in a Reply, and calling an empty std::function would throw.
    if (!reply.notify) return;
    nlohmann::json detail = {{"id", id}};
    if (step.kind == update::Progress::Kind::Started) {
      detail["event"] = "Started";
      detail["data"] = nlohmann::json::object();
      // The length is sent only when it is known, so a page has to cope with a Started event that
      // has no total.
      if (step.content_length) detail["data"]["contentLength"] = *step.content_length;
    } else if (step.kind == update::Progress::Kind::Chunk) {
      detail["event"] = "Progress";
      // With id 3, a chunk of 4096 bytes gives id 3, event "Progress" and data {"chunkLength":
      // 4096}. This is the length of one chunk, so the page has to add them up.
      detail["data"] = {{"chunkLength", step.chunk_length}};
    } else {
      detail["event"] = "Finished";
      detail["data"] = nlohmann::json::object();
    }
    reply.notify(kUpdateProgressEvent, detail);
  };
  update::install(version, progress, [context, reply](Status installed) {
    if (!installed) return reply.reject(installed.error());
    answer(reply, jsc_value_new_null(context.get()));
  });
}

// Expects the web view to be the window's direct child; with no window, or with another widget in
// between, it rejects. The callback given to update::restart serves errors alone, so success is
// not answered from here.
void restart(GtkWindow* parent, const Reply& reply) {
  GtkWidget* child = parent ? gtk_bin_get_child(GTK_BIN(parent)) : nullptr;
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return reply.reject("restart: there is no window to restart");
  update::restart(WEBKIT_WEB_VIEW(child), [reply](const std::string& error) { reply.reject(error); });
}

// The signal's data, made in install() and deleted with the connection. Both pointers are
// borrowed, so the view and the window must outlive the connection.
struct Handler {
  WebKitWebView* view;
  GtkWindow* parent;
};

// Returning TRUE tells WebKit that the reply is dealt with here, even if it is sent later through
// the reference kept below.
gboolean on_message(WebKitUserContentManager*, JSCValue* envelope, WebKitScriptMessageReply* reply, gpointer data) {
  const auto* handler = static_cast<Handler*>(data);
  // As with the bridge: only the top frame's messages come in an envelope (message_guard.h).
  JSCValue* message =
      links::is_page_uri(webkit_web_view_get_uri(handler->view)) ? message_guard::open(envelope) : nullptr;
  // Null covers both refusals, a view that is not showing one of the application's pages and an
  // envelope that does not open; the page is told the same for either.
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, "host services are only answered for the application's pages");
    return TRUE;
  }
  // WebKit's reply must be referenced to be used after this function returns. The copies of the
  // Reply share this one reference, and the last to go releases it.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  // The Reply's three functions are resolve, reject and notify. The last holds a reference to the
  // view, so that progress events still have a target while an update runs.
  handle(message, handler->parent,
         Reply{[held](JSCValue* value) { webkit_script_message_reply_return_value(held.get(), value); },
               [held](const std::string& error) {
                 webkit_script_message_reply_return_error_message(held.get(), error.c_str());
               },
               [view = std::shared_ptr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(handler->view)), g_object_unref)](
                   const char* event, const nlohmann::json& detail) {
                 page_events::dispatch(view.get(), event, detail);
               }});
  // Services that answer later have kept the context and copies of the fields, not the message, so
  // it can be released now.
  g_object_unref(message);
  return TRUE;
}

}  // namespace

// Reads the service name and passes the message on. The empty service name in Fields leaves out
// the prefix, so the error reads "missing field `service`".
void handle(JSCValue* message, GtkWindow* parent, Reply reply) {
  if (!jsc_value_is_object(message)) return reply.reject("a host message must be an object");
  Fields fields(message, "");
  const std::string service = fields.text("service");
  if (fields.failed()) return reply.reject(fields.error());

  // jsc_value_get_context lends its result, so a reference is added for the shared pointer to
  // release. Copies in callbacks keep the context alive after the message is gone.
  const Context context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                        [](JSCContext* c) { g_object_unref(c); });
  // Names are matched exactly. Services that show a dialog or restart get the window as well, and
  // `version` and `update-mode` are answered on the spot.
  if (service == "http") return http_request(message, context, reply);
  if (service == "http-cancel") return http_cancel(message, context, reply);
  if (service == "network") return network_setting(message, context, reply);
  if (service == "bank-link") return bank_link(message, context, reply);
  if (service == "dialog-save") return dialog_save(message, context, parent, reply);
  if (service == "dialog-open") return dialog_open(message, context, parent, reply);
  if (service == "read-file") return read_file(message, context, reply);
  if (service == "dialog-message") return dialog_message(message, context, parent, reply);
  if (service == "dialog-confirm") return dialog_confirm(message, context, parent, reply);
  if (service == "open-url") return open_url(message, context, reply);
  if (service == "version") return answer(reply, new_string(context.get(), app::kVersion));
  if (service == "restore") return restore(message, context, reply);
  if (service == "update-check") return update_check(context, reply);
  if (service == "update-mode")
    return answer(reply, new_string(context.get(), update::updates_with_system() ? "system" : "self"));
  if (service == "update-install") return update_install(message, context, reply);
  if (service == "restart") return restart(parent, reply);
  // An unknown name is rejected, so that the page's promise settles instead of waiting for good.
  reply.reject("unknown service `" + service + "`");
}

void install(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* parent) {
  // Connected before the handler is registered, so that no message can arrive with nobody
  // listening. The signal's detail must be the same name as the one registered below. The Handler
  // is freed by the closure's destroy function when the signal is disconnected.
  g_signal_connect_data(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                        G_CALLBACK(on_message), new Handler{view, parent},
                        [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags(0));
  // The null world name registers the handler in the page's normal script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

}  // namespace pellory::services
