/*
 * Makes the script that puts messages into envelopes in the top frame, and opens those envelopes
 * on the host's side. Both ends share the value of token(): install() writes it into the script by
 * way of page_script(), and open() compares it with what arrives before it gives out the message.
 * The script is injected at document start, so install() has to come before the page is loaded.
 */
#include "message_guard.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "app_info.h"
#include "crypto.h"
#include "js_values.h"
#include "store_endpoint.h"

namespace pellory::message_guard {
namespace {

// Runs in the top frame before any page script. Everything it uses is taken before a page
// could change it.
constexpr const char* kScript = R"JS((() => {
  const TOKEN = "@TOKEN@";
  const STORE = "@STORE@";
  const { isArray } = Array;
  const { keys, getPrototypeOf, defineProperty, freeze, prototype: objectPrototype } = Object;
  const pageFetch = window.fetch;
  const { apply } = Reflect;
  const reject = (text) => Promise.reject(new Error(text));
  const MAX_DEPTH = 64;
  const MAX_ITEMS = 1 << 20;
  const REFUSED = Object.freeze({});
  let refusal = '';
  const refuse = (text) => {
    refusal = text;
    throw REFUSED;
  };
  const plain = (value, depth) => {
    if (value === null || value === undefined) return value;
    const type = typeof value;
    if (type === 'string' || type === 'number' || type === 'boolean') return value;
    if (type !== 'object') refuse(`it holds a ${type}`);
    if (depth >= MAX_DEPTH) refuse(`it is nested more than ${MAX_DEPTH} deep`);
    if (isArray(value)) {
      const length = value.length;
      if (!(length <= MAX_ITEMS)) refuse(`it holds an array of more than ${MAX_ITEMS} items`);
      const copy = [];
      for (let i = 0; i < length; i++) copy[i] = plain(value[i], depth + 1);
      return copy;
    }
    const prototype = getPrototypeOf(value);
    if (prototype !== objectPrototype && prototype !== null) refuse('it holds an object that is not plain data');
    const copy = {};
    for (const key of keys(value)) {
      defineProperty(copy, key, { value: plain(value[key], depth + 1), enumerable: true, writable: true, configurable: true });
    }
    return copy;
  };
  const handlers = window.webkit && window.webkit.messageHandlers;
  const some = handlers && (handlers.pellory || handlers.pelloryHost);
  if (!some) return;
  const handlerPrototype = getPrototypeOf(some);
  const post = handlerPrototype.postMessage;
  defineProperty(handlerPrototype, 'postMessage', {
    value: function postMessage(message) {
      let copy;
      try {
        copy = plain(message, 0);
      } catch (error) {
        return reject(`the message cannot be sent: ${error === REFUSED ? refusal : 'reading it threw an error'}`);
      }
      try {
        return apply(post, this, [[TOKEN, copy]]);
      } catch (error) {
        return reject('the message cannot be sent');
      }
    },
    // As a method of the platform's own: a page may still wrap it (the host refuses anything
    // sent around it, which has no envelope).
    writable: true,
    enumerable: true,
    configurable: true,
  });
  // The store endpoint, with the seal that only this frame can add.
  defineProperty(window, 'pelloryStore', {
    value: freeze(function pelloryStore(method, session, body) {
      return apply(pageFetch, window, [STORE, {
        method,
        body,
        headers: { 'X-Pellory-Seal': TOKEN, 'X-Pellory-Session': `${session}` },
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
      }]);
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();)JS";

// Writes each of the 16 bytes as two digits, high half first: 0xA7 gives "a7". Without random
// bytes the process ends here, since a predictable token would no longer tell the top frame from
// the others.
std::string make_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto drawn = crypto::random_bytes(bytes); !drawn) {
    std::fprintf(stderr, "pellory: %s\n", drawn.error().c_str());
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

const std::string& token() {
  // Made at the first call and kept until the process ends, so the script and open() work with the
  // same value.
  static const std::string value = make_token();
  return value;
}

std::string page_script(const std::string& t) {
  std::string script = kScript;
  const auto put = [&script](const std::string& mark, const std::string& value) {
    // Replaces the first occurrence only, so a mark may stand once in the script; a missing mark
    // would make replace() throw. The value lands unescaped inside a JavaScript string literal and
    // must hold no quote, backslash or line break.
    script.replace(script.find(mark), mark.size(), value);
  };
  put("@TOKEN@", t);
  put("@STORE@", std::string(app::kPageOrigin) + store_endpoint::kPath);
  return script;
}

void install(WebKitUserContentManager* manager) {
  // The two null lists restrict nothing by address: whatever the top frame loads gets the script.
  WebKitUserScript* script = webkit_user_script_new(page_script(token()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference, so this one is given up.
  webkit_user_script_unref(script);
}

// Tests the shape, then the token, and takes the message out only after both have passed. Each
// value read on the way is a new reference and is released before the next return.
JSCValue* open(JSCValue* envelope, const std::string& t) {
  if (!jsc_value_is_array(envelope)) return nullptr;
  JSCValue* length = jsc_value_object_get_property(envelope, "length");
  // Exactly two items: [token] is refused, and so is [token, message, more].
  const bool pair = jsc_value_is_number(length) && jsc_value_to_double(length) == 2;
  g_object_unref(length);
  if (!pair) return nullptr;
  JSCValue* first = jsc_value_object_get_property_at_index(envelope, 0);
  const auto given = js::exact_string(first);
  g_object_unref(first);
  // The sizes are compared first because CRYPTO_memcmp reads t.size() bytes from both sides. Its
  // running time does not depend on where the texts differ, so it does not show how many leading
  // digits were right.
  if (!given || given->size() != t.size() || CRYPTO_memcmp(given->data(), t.data(), t.size()) != 0) return nullptr;
  return jsc_value_object_get_property_at_index(envelope, 1);
}

}  // namespace pellory::message_guard
