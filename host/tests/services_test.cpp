// The pelloryHost messages as a page sends them, made in a JavaScriptCore context of the test's
// own, answered by the real services. HTTP goes to a SoupServer on 127.0.0.1. Dialogs need a
// display, so here they are only refused; dialogs_test.cpp shows them.
#include "services.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app_info.h"
#include "crypto.h"
#include "chosen_files.h"
#include "dialog_answers.h"
#include "temp_dir.h"

namespace pellory {
namespace {

// Unpacks gzip data by reading it through a GIO decompressor in pieces of up to 64 KiB. The read
// gives 0 at the end and a negative number on an error; both end the loop, so damaged data comes
// out short and fails the caller's comparison.
std::string gunzip(const std::string& packed) {
  GConverter* inflater = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
  // With no free function given, the stream reads straight from the memory of `packed`, which must
  // stay alive until the stream is released.
  GInputStream* source = g_memory_input_stream_new_from_data(packed.data(), static_cast<gssize>(packed.size()), nullptr);
  GInputStream* stream = g_converter_input_stream_new(source, inflater);
  std::string out;
  char buffer[65536];
  gssize n = 0;
  while ((n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  // The converter stream holds references of its own to the source and the decompressor, so the
  // test gives back all three that it created.
  g_object_unref(stream);
  g_object_unref(source);
  g_object_unref(inflater);
  return out;
}

// Runs the default main context until a callback sets the flag, sleeping while there is nothing to
// do. There is no time limit: if the flag is never set, the test hangs.
void run_until(const bool& flag) {
  while (!flag) g_main_context_iteration(nullptr, TRUE);
}

// How a message ended. `done` is set for success and failure alike, and `error` stays empty on
// success. The value itself is not here: it stays in the JavaScript context as `answer`, where the
// next successful message replaces it.
struct Answer {
  bool done = false;
  std::optional<std::string> error;
};

// Plays the page and the web server in one process. Both the services' replies and the server's
// work are driven by the main context, so requests move on only while a test iterates it, through
// run_until or TearDown.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    server_ = soup_server_new(nullptr, nullptr);
    // A null path makes this the handler for whatever path is requested.
    soup_server_add_handler(server_, nullptr, &ServicesTest::serve, this, nullptr);
    // Port 0 lets the system pick a free port, so runs side by side do not collide; the port
    // chosen is read back from the server's address below.
    ASSERT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
    GSList* uris = soup_server_get_uris(server_);
    base_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // Makes the server's address known to the scripts, so that a message can say base + '/echo'
    // without knowing the port.
    const std::string define = "var base = '" + base_ + "';";
    g_object_unref(jsc_context_evaluate(context_, define.c_str(), -1));
    // Sets the route before each test, so requests go straight to the local server whatever route
    // was set earlier in the process.
    ASSERT_EQ(call("{service: 'network', mode: 'direct'}").error, std::nullopt);
  }
  void TearDown() override {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    // The events still queued have been handled by now, while the server and the context their
    // callbacks may use still exist.
    soup_server_disconnect(server_);
    g_object_unref(server_);
    g_object_unref(context_);
  }

  // Sends the message the JavaScript expression `message` makes. A value it resolves with is
  // kept in the context as `answer`.
  void post(const std::string& message, Answer& answer) {
    // The parentheses make a text that begins with a brace an object literal; without them
    // JavaScript would read it as a block.
    JSCValue* value = jsc_context_evaluate(context_, ("(" + message + ")").c_str(), -1);
    // Both callbacks keep a reference to `answer`, and may run long after this function returns,
    // so the caller's object must outlive the reply.
    services::handle(value, nullptr,
                     {[this, &answer](JSCValue* result) {
                        jsc_context_set_value(context_, "answer", result);
                        answer.done = true;
                      },
                      [&answer](const std::string& error) {
                        answer.error = error;
                        answer.done = true;
                      }});
    g_object_unref(value);
  }

  // Sends a message and waits for its outcome. The local `answer` is safe to refer to because the
  // function does not return before one of the callbacks has run. A request that never ends must
  // go through post instead.
  Answer call(const std::string& message) {
    Answer answer;
    post(message, answer);
    run_until(answer.done);
    return answer;
  }

  // The JSON of a JavaScript expression evaluated in the messages' context.
  std::string js(const char* expression) {
    // The result is JSON, so a string comes back with its quotes and the expectations have to
    // include them. A value that has no JSON form gives the text undefined.
    JSCValue* value = jsc_context_evaluate(context_, expression, -1);
    char* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
    return text;
  }

  // /echo answers with the request's body, its X-Token header and a header beyond ASCII; /status/N with status N;
  // /hang never answers.
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
    const std::string_view p = path;
    // Pausing holds the response back, so the client waits until it is cancelled or its time runs
    // out.
    if (p == "/hang") return soup_server_message_pause(msg);
    if (p.starts_with("/status/")) {
      // The number begins after the eight characters of the prefix: /status/404 gives 404. With no
      // reason phrase passed, libsoup supplies the standard one.
      soup_server_message_set_status(msg, std::stoi(std::string(p.substr(8))), nullptr);
      return;
    }
    const char* token = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-Token");
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_append(out, "Echo-Token", token ? token : "");
    soup_message_headers_append(out, "X-Raw", "caf\xc3\xa9 \xe2\x82\xac");  // "café €" in UTF-8
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    soup_server_message_set_status(msg, 200, nullptr);
    // The response takes a copy of the bytes, so the flattened body can be released right after.
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY,
                                     static_cast<const char*>(g_bytes_get_data(body, nullptr)),
                                     g_bytes_get_size(body));
    g_bytes_unref(body);
  }

  // Created in SetUp and released in TearDown, so each test has its own context and server.
  JSCContext* context_ = nullptr;
  SoupServer* server_ = nullptr;
  std::string base_;
};

TEST_F(ServicesTest, MalformedMessagesAreRefusedBeforeAnythingHappens) {
  // Each message is paired with the full text of its error. A missing field and one of the wrong
  // type are told apart, and a `body` of null is accepted where an absent one is not. The rows
  // that ask for a file or script address are well formed and fail only on their scheme.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"42", "a host message must be an object"},
      {"{}", "missing field `service`"},
      {"{service: 3}", "field `service` must be a string"},
      {"{service: 'format-disk'}", "unknown service `format-disk`"},
      {"{service: 'http', method: 'GET', url: base + '/echo', headers: [], body: null}", "http: missing field `id`"},
      {"{service: 'http', id: '1', method: 'GET', url: base + '/echo', headers: [], body: null}",
       "http: field `id` must be a number"},
      {"{service: 'http', id: 1, method: 'GET', headers: [], body: null}", "http: missing field `url`"},
      {"{service: 'http', id: 1, method: 'GET', url: base + '/echo', body: null}", "http: missing field `headers`"},
      {"{service: 'http', id: 1, method: 'GET', url: base + '/echo', headers: [['a']], body: null}",
       "http: field `headers` must be an array of [name, value] string pairs"},
      {"{service: 'http', id: 1, method: 'GET', url: base + '/echo', headers: [['a', 1]], body: null}",
       "http: field `headers` must be an array of [name, value] string pairs"},
      {"{service: 'http', id: 1, method: 'GET', url: base + '/echo', headers: {a: 'b'}, body: null}",
       "http: field `headers` must be an array of [name, value] string pairs"},
      {"{service: 'http', id: 1, method: 'GET', url: base + '/echo', headers: []}", "http: missing field `body`"},
      {"{service: 'http', id: 1, method: 'POST', url: base + '/echo', headers: [], body: 'no base64!'}",
       "http: field `body` must be Base64"},
      {"{service: 'http', id: 1, method: 'GET', url: 'file:///etc/passwd', headers: [], body: null}",
       "Only http and https URLs can be requested: file:///etc/passwd"},
      {"{service: 'http-cancel'}", "http-cancel: missing field `id`"},
      {"{service: 'dialog-save', title: 5}", "dialog-save: field `title` must be a string"},
      {"{service: 'dialog-save', filters: [{name: 'CSV'}]}",
       "dialog-save: field `filters` must be an array of {name, extensions} objects"},
      {"{service: 'dialog-open', filters: [{name: 'CSV', extensions: ['csv', 7]}]}",
       "dialog-open: field `filters` must be an array of {name, extensions} objects"},
      {"{service: 'dialog-message', title: 'T', kind: 'info'}", "dialog-message: missing field `message`"},
      {"{service: 'dialog-message', title: 'T', message: 'M', kind: 'fatal'}",
       "dialog-message: field `kind` must be 'info', 'warning' or 'error'"},
      {"{service: 'dialog-confirm', title: 'T', message: 'M', kind: 'warning', cancelLabel: 1}",
       "dialog-confirm: field `cancelLabel` must be a string"},
      {"{service: 'open-url'}", "open-url: missing field `url`"},
      {"{service: 'open-url', url: 'file:///etc/passwd'}",
       "open-url: only http, https and mailto links can be opened: file:///etc/passwd"},
      {"{service: 'open-url', url: 'javascript:alert(1)'}",
       "open-url: only http, https and mailto links can be opened: javascript:alert(1)"},
  };
  for (const auto& [message, error] : cases) {
    const Answer answer = call(message);
    // The whole text is compared, so a message that was accepted fails here too: its error would
    // be empty.
    EXPECT_EQ(answer.error, error) << message;
  }
}

TEST_F(ServicesTest, VersionIsTheApplicationsVersion) {
  const Answer answer = call("{service: 'version'}");
  ASSERT_FALSE(answer.error) << *answer.error;
  EXPECT_EQ(js("answer"), std::string("\"") + app::kVersion + "\"");
}

TEST_F(ServicesTest, HttpCarriesBase64BodiesBothWays) {
  // Every byte value, so that nothing is read as text on the way.
  std::string bytes;
  // The bytes include zero and values that are not valid UTF-8, so a step that stopped at a zero
  // or converted text would change the body.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  const std::string body = crypto::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));

  const Answer answer = call("{service: 'http', id: 7, method: 'POST', url: base + '/echo', headers: [['X-Token', "
                             "'t-1']], body: '" + body + "'}");
  ASSERT_FALSE(answer.error) << *answer.error;
  EXPECT_EQ(js("answer.status"), "200");
  EXPECT_EQ(js("answer.statusText"), "\"OK\"");
  // Compared inside the context because the port, and with it the address, differs from run to
  // run.
  EXPECT_EQ(js("answer.url === base + '/echo'"), "true");
  EXPECT_EQ(js("answer.headers.filter(h => h[0] === 'Echo-Token')"), "[[\"Echo-Token\",\"t-1\"]]");
  EXPECT_EQ(js("answer.headers.every(h => Array.isArray(h) && h.length === 2)"), "true");
  // Header bytes arrive one character each, as fetch() gives them.
  EXPECT_EQ(js("answer.headers.find(h => h[0] === 'X-Raw')[1] === 'caf\\u00c3\\u00a9 \\u00e2\\u0082\\u00ac'"), "true");
  // The server sent the body back as it came, so equal Base64 shows that the bytes survived both
  // directions.
  EXPECT_EQ(js("answer.body"), "\"" + body + "\"");

  // An error status resolves; an empty response body is the empty string.
  const Answer missing = call("{service: 'http', id: 8, method: 'GET', url: base + '/status/404', headers: [], body: null}");
  ASSERT_FALSE(missing.error) << *missing.error;
  EXPECT_EQ(js("[answer.status, answer.statusText, answer.body]"), "[404,\"Not Found\",\"\"]");
}

// The page's limits for its kind of answer, within the host's own; and the route the pages give,
// with one that cannot be used stopping requests rather than letting them go direct.
TEST_F(ServicesTest, HttpTakesThePagesLimitsAndTheRoute) {
  // The body is eight Base64 characters with one of padding, which makes five bytes. The server
  // echoes them, one more than the four allowed.
  const Answer small = call("{service: 'http', id: 1, method: 'POST', url: base + '/echo', headers: [], body: 'aGVsbG8=', "
                            "maxBytes: 4, timeoutMs: 10000}");
  EXPECT_EQ(small.error, "The response is larger than 4 bytes");
  // The limit asked for is 1 ms, but the message speaks of 1 s. The path never answers, so only
  // the time limit can end this request.
  EXPECT_EQ(call("{service: 'http', id: 2, method: 'GET', url: base + '/hang', headers: [], body: null, timeoutMs: 1}").error,
            "127.0.0.1 did not answer within 1 s");
  EXPECT_EQ(call("{service: 'http', id: 3, method: 'GET', url: base + '/echo', headers: [], body: null, maxBytes: 'a'}").error,
            "http: field `maxBytes` must be a number");

  // The refused route is remembered: the next request, though well formed and for a server that is
  // running, fails with the same reason.
  EXPECT_EQ(call("{service: 'network', mode: 'socks5', host: 'a b', port: 9050}").error, "Not a proxy host: a b");
  EXPECT_EQ(call("{service: 'http', id: 4, method: 'GET', url: base + '/echo', headers: [], body: null}").error,
            "Pellory’s connection setting can’t be used (Not a proxy host: a b): choose one in Settings.");
  EXPECT_EQ(call("{service: 'network', mode: 5}").error, "network: field `mode` must be a string");
  // A valid route lifts the block, as the last request shows. It also resolves with null, having
  // no value to give.
  EXPECT_EQ(call("{service: 'network', mode: 'direct'}").error, std::nullopt);
  EXPECT_EQ(js("answer"), "null");
  EXPECT_EQ(call("{service: 'http', id: 5, method: 'GET', url: base + '/echo', headers: [], body: null}").error, std::nullopt);
}

TEST_F(ServicesTest, HttpCancelRejectsTheRequestWithThatId) {
  Answer request;
  // Sent with post, since call would wait forever for this path. The request stays open while the
  // messages below are handled.
  post("{service: 'http', id: 3, method: 'GET', url: base + '/hang', headers: [], body: null}", request);
  EXPECT_EQ(call("{service: 'http-cancel', id: 99}").error, std::nullopt);  // unknown: a no-op
  // Cancelling an unknown id must leave this request alone.
  EXPECT_FALSE(request.done);
  const Answer cancel = call("{service: 'http-cancel', id: 3}");
  ASSERT_FALSE(cancel.error) << *cancel.error;
  EXPECT_EQ(js("answer"), "null");
  // The cancelled request reports its end through its own error callback, apart from the reply to
  // the cancel message, so it is waited for separately.
  run_until(request.done);
  EXPECT_EQ(request.error, "Request cancelled");
}

TEST_F(ServicesTest, UnderAutomationATestAnswersTheDialogsItNames) {
  testing::TempDir dir;
  const std::string answers = dir / "answers.json";
  ::setenv(dialog_answers::kVariable, answers.c_str(), 1);
  // Each key names a kind of dialog and its value is the answer: a path for a file chosen, null
  // for none chosen, false for a confirmation declined.
  testing::write_file(answers, R"({"save": "/tmp/chosen.pellory", "open": null, "confirm": false, "message": 1})");
  const std::string save = "{service: 'dialog-save', defaultName: 'b.pellory', filters: [{name: 'Pellory backup', extensions: ['pellory']}]}";

  // Without --automation the file means nothing: nothing is taken from it or written beside it.
  dialog_answers::enable(false);
  EXPECT_EQ(dialog_answers::take("save", {}), std::nullopt);

  dialog_answers::enable(true);
  const Answer saved = call(save);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(js("answer"), "\"/tmp/chosen.pellory\"");
  const Answer opened = call("{service: 'dialog-open'}");
  ASSERT_FALSE(opened.error) << *opened.error;
  EXPECT_EQ(js("answer"), "null");
  const Answer confirmed = call("{service: 'dialog-confirm', title: 'Erase?', message: 'Sure?', kind: 'warning', okLabel: 'Erase', cancelLabel: 'Keep'}");
  ASSERT_FALSE(confirmed.error) << *confirmed.error;
  EXPECT_EQ(js("answer"), "false");
  EXPECT_FALSE(call("{service: 'dialog-message', title: 'Hi', message: 'there', kind: 'info'}").error);
  // Each dialog asked for adds one line of JSON with what it would have shown, in the order asked,
  // and fields the message left out appear as empty. There are four lines and not five, because
  // the attempt made while answers were disabled left no trace.
  EXPECT_EQ(testing::read_file(answers + ".asked"),
            R"({"defaultName":"b.pellory","dialog":"save","filters":[{"extensions":["pellory"],"name":"Pellory backup"}],"title":""})" "\n"
            R"({"defaultName":"","dialog":"open","filters":[],"title":""})" "\n"
            R"({"cancelLabel":"Keep","dialog":"confirm","kind":"warning","message":"Sure?","okLabel":"Erase","title":"Erase?"})" "\n"
            R"({"cancelLabel":"","dialog":"message","kind":"info","message":"there","okLabel":"","title":"Hi"})" "\n");

  // An answer of the wrong kind, or a file that is no JSON object, is an error the test sees.
  testing::write_file(answers, R"({"save": true})");
  // A save dialog answers with a path, so true is refused rather than taken for a choice.
  EXPECT_EQ(call(save).error, "test dialog answers: not an answer for `save`");
  testing::write_file(answers, "[1]");
  EXPECT_EQ(call(save).error, "test dialog answers: not a JSON object");
  // Both this setting and the variable belong to the process and would otherwise carry over into
  // later tests.
  dialog_answers::enable(false);
  ::unsetenv(dialog_answers::kVariable);
}

// A page reads only a file the user chose in an open dialog, and only a regular file of at most
// 50 MB; the bytes come back whole, as Base64.
TEST_F(ServicesTest, AChosenFileIsReadAndNothingElse) {
  testing::TempDir dir;
  const std::string answers = dir / "answers.json";
  ::setenv(dialog_answers::kVariable, answers.c_str(), 1);
  dialog_answers::enable(true);
  // Chooses a file as a user would, through the open dialog, with the answer file rewritten for
  // each choice. The path is pasted into the JSON as it is, so it must not contain quotes or
  // backslashes.
  const auto choose = [&](const std::string& path) {
    testing::write_file(answers, R"({"open": ")" + path + R"("})");
    const Answer opened = call("{service: 'dialog-open'}");
    ASSERT_FALSE(opened.error) << *opened.error;
  };
  const auto read = [&](const std::string& path) { return call("{service: 'read-file', path: '" + path + "'}"); };

  const std::string statement = dir / "march.csv";
  // The length is given because the text ends in a zero byte, which a plain C string would lose:
  // 12 bytes for the first line, 17 for the second and 2 more make 31. The byte before the zero is
  // not valid UTF-8.
  testing::write_file(statement, std::string("Date;Amount\n01.03.2025;-3,50\n\xe9\0", 31));
  // The file exists and can be read, yet it is refused until a dialog has returned its path.
  EXPECT_EQ(read(statement).error, chosen_files::kNotChosen);
  choose(statement);
  const Answer got = read(statement);
  ASSERT_FALSE(got.error) << *got.error;
  EXPECT_EQ(js("answer.name"), "\"march.csv\"");
  EXPECT_EQ(js("answer.base64"), "\"" + crypto::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>("Date;Amount\n01.03.2025;-3,50\n\xe9\0"), 31)) + "\"");
  EXPECT_EQ(js("answer.gzip"), "false");  // gzip would only make so small a file larger

  // A statement of any size packs small, and crosses in gzip: unpacked, its bytes as they are.
  std::string rows = "Date;Amount;Payee\n";
  for (int i = 0; i < 5000; ++i) rows += "01.03.2025;-" + std::to_string(i) + ",50;Caf\xe9 " + std::to_string(i % 7) + "\n";
  const std::string big = dir / "year.csv";
  testing::write_file(big, rows);
  choose(big);
  ASSERT_FALSE(read(big).error);
  EXPECT_EQ(js("answer.gzip"), "true");
  const std::string base64 = js("answer.base64");
  // The value is JSON, so the quote at each end is cut off before decoding.
  const auto packed = crypto::base64_decode(std::string_view(base64).substr(1, base64.size() - 2));
  ASSERT_TRUE(packed);
  // The rows differ only in a few digits, so they must shrink to less than a quarter; the exact
  // size is left open.
  EXPECT_LT(packed.value().size(), rows.size() / 4);
  EXPECT_EQ(gunzip(packed.value()), rows);

  const std::string fifo = dir / "pipe.csv";
  // Opening a pipe that has no writer normally waits for one, so this also shows that the refusal
  // comes without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  choose(fifo);
  EXPECT_EQ(read(fifo).error, chosen_files::kNotRegular);

  const std::string large = dir / "large.csv";
  testing::write_file(large, "");
  // Extends the empty file to one byte over the limit without writing its contents out.
  std::filesystem::resize_file(large, chosen_files::kMaxSize + 1);
  choose(large);
  EXPECT_EQ(read(large).error, chosen_files::kTooLarge);
  // At exactly the limit the file is accepted. The path was chosen before its size changed and is
  // not chosen again, so the choice holds for the path and the size is looked at when reading.
  std::filesystem::resize_file(large, chosen_files::kMaxSize);
  EXPECT_FALSE(read(large).error);

  // A path can be chosen although nothing is there; the failure shows only on reading, with the
  // system's own message.
  choose(dir / "gone.csv");
  EXPECT_EQ(read(dir / "gone.csv").error, "No such file or directory");
  EXPECT_EQ(call("{service: 'read-file'}").error, "read-file: missing field `path`");
  dialog_answers::enable(false);
  ::unsetenv(dialog_answers::kVariable);
}

}  // namespace
}  // namespace pellory
