// The script the host puts before the pages' own, run in a JavaScriptCore context with stand-in
// message handlers, and the host's side of the envelope.
#include "message_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace pellory {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

class MessageGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    // Stand-ins for WebKit's handlers: they keep what they were sent.
    eval(R"(
      var sent = [];
      class UserMessageHandler { postMessage(m) { sent.push(m); return Promise.resolve('answered'); } }
      var window = globalThis;
      var webkit = { messageHandlers: { pellory: new UserMessageHandler(), pelloryHost: new UserMessageHandler() } };
    )");
    eval(message_guard::page_script(kToken));
  }
  void TearDown() override { g_object_unref(context_); }

  // Evaluates a script, fails the test if it left an exception, and returns the value as JSON. A
  // string therefore comes back with its quotes, and a value that has no JSON form comes back as
  // "undefined".
  std::string eval(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), -1);
    JSCException* exception = jsc_context_get_exception(context_);
    EXPECT_EQ(exception, nullptr) << (exception ? jsc_exception_get_message(exception) : "");
    char* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
    return text;
  }

  // Posts what `expression` makes; gives the JSON of what reached the handler, or the error the
  // call was rejected with.
  std::string post(const std::string& handler, const std::string& expression) {
    // The outcome starts as 'unsettled', so a promise that never settles shows up as a wrong
    // answer and not as one left from the call before. Clearing sent makes sent[0] this call's
    // message.
    eval("sent.length = 0; var outcome = 'unsettled';"
         "webkit.messageHandlers." + handler + ".postMessage(" + expression + ")"
         ".then(() => { outcome = 'sent ' + JSON.stringify(sent[0]); }, (e) => { outcome = 'rejected: ' + e.message; });");
    // The promise callbacks run after the first script has finished, so the outcome has to be read
    // by a second evaluation.
    return eval("outcome");
  }

  JSCContext* context_ = nullptr;
};

TEST_F(MessageGuardTest, SendsAPlainCopyInAnEnvelope) {
  // The start of every expected envelope. The outcome is a string that itself holds JSON and is
  // turned into JSON again by eval, so its inner quotes carry a backslash.
  const std::string t = std::string("[\\\"") + kToken + "\\\",";
  struct Case {
    const char* message;
    std::string outcome;
  };
  // The cases cover what a copy could easily lose: a NUL and a lone surrogate inside a string,
  // undefined (sent as null), an own key named __proto__, which plain assignment would turn into
  // the prototype, and an object that has no prototype.
  const Case cases[] = {
      {"{command: 'store_save', args: {json: 'a\\u0000\\uD800'}}",
       "\"sent " + t + "{\\\"command\\\":\\\"store_save\\\",\\\"args\\\":{\\\"json\\\":\\\"a\\\\u0000\\\\ud800\\\"}}]\""},
      {"[1, null, true, 'x', [2]]", "\"sent " + t + "[1,null,true,\\\"x\\\",[2]]]\""},
      {"undefined", "\"sent " + t + "null]\""},
      {"JSON.parse('{\"__proto__\": {\"a\": 1}}')", "\"sent " + t + "{\\\"__proto__\\\":{\\\"a\\\":1}}]\""},
      {"Object.create(null)", "\"sent " + t + "{}]\""},
  };
  for (const auto& c : cases) EXPECT_EQ(post("pellory", c.message), c.outcome) << c.message;
  // The copy is what was read, once: a getter that changes its answer cannot change what went.
  eval("var reads = 0;");
  // The getter answers 'version' on the first read and 'other' afterwards. Reading once to check
  // and again to send would therefore send 'other' and leave reads at 2.
  EXPECT_EQ(post("pelloryHost", "{ get service() { return ++reads === 1 ? 'version' : 'other'; } }"),
            "\"sent " + t + "{\\\"service\\\":\\\"version\\\"}]\"");
  EXPECT_EQ(eval("reads"), "1");
}

TEST_F(MessageGuardTest, RefusesWhatWouldNeverBeAnswered) {
  // The object that holds itself is caught by the depth limit of 64, not by a search for cycles.
  // The array of 2^31 empty slots is refused for its length, being over the 1048576 allowed.
  const std::pair<const char*, const char*> cases[] = {
      {"function () {}", "\"rejected: the message cannot be sent: it holds a function\""},
      {"{command: 'store_save', args: {json: () => 1}}", "\"rejected: the message cannot be sent: it holds a function\""},
      {"Symbol('s')", "\"rejected: the message cannot be sent: it holds a symbol\""},
      {"{n: 1n}", "\"rejected: the message cannot be sent: it holds a bigint\""},
      {"{get command() { throw new Error('boom'); }}", "\"rejected: the message cannot be sent: reading it threw an error\""},
      {"{args: {get json() { throw 1; }}}", "\"rejected: the message cannot be sent: reading it threw an error\""},
      {"new Proxy({}, {ownKeys() { throw new Error('no'); }})",
       "\"rejected: the message cannot be sent: reading it threw an error\""},
      {"(() => { const o = {}; o.self = o; return o; })()",
       "\"rejected: the message cannot be sent: it is nested more than 64 deep\""},
      {"{when: new Date(0)}", "\"rejected: the message cannot be sent: it holds an object that is not plain data\""},
      {"{list: new Array(2 ** 31)}",
       "\"rejected: the message cannot be sent: it holds an array of more than 1048576 items\""},
  };
  for (const auto& [message, outcome] : cases) {
    EXPECT_EQ(post("pellory", message), outcome) << message;
    // The refusal has to come before the handler is called. post emptied sent at its start, so a
    // length of 0 speaks for this message alone.
    EXPECT_EQ(eval("sent.length"), "0") << message;
  }
}

TEST_F(MessageGuardTest, OpensOnlyEnvelopesWithTheToken) {
  const auto opened = [this](const std::string& expression) -> std::string {
    // The parentheses make a leading brace read as an object literal; without them it would open a
    // block.
    JSCValue* envelope = jsc_context_evaluate(context_, ("(" + expression + ")").c_str(), -1);
    JSCValue* message = message_guard::open(envelope, kToken);
    // The envelope is released before the message is read, so open must return a message with a
    // reference of its own, which is released below. Null means the envelope was refused.
    g_object_unref(envelope);
    if (!message) return "refused";
    char* json = jsc_value_to_json(message, 0);
    std::string text = json ? json : "undefined";
    g_free(json);
    g_object_unref(message);
    return text;
  };
  EXPECT_EQ(opened(std::string("['") + kToken + "', {command: 'store_load'}]"), "{\"command\":\"store_load\"}");
  EXPECT_EQ(opened("{command: 'store_load'}"), "refused");
  // The near misses are a token wrong in its last digit, its first half, a third item after the
  // message, a token wrapped in an array (which would equal the token once turned into a string),
  // and the token alone with no array around it.
  EXPECT_EQ(opened("['0123456789abcdef0123456789abcdee', {}]"), "refused");
  EXPECT_EQ(opened("['0123456789abcdef', {}]"), "refused");
  EXPECT_EQ(opened(std::string("['") + kToken + "', {}, {}]"), "refused");
  EXPECT_EQ(opened(std::string("[['") + kToken + "'], {}]"), "refused");
  EXPECT_EQ(opened("'" + std::string(kToken) + "'"), "refused");
}

}  // namespace
}  // namespace pellory
