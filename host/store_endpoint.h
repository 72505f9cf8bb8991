// The store endpoint on the pages' own scheme, pellory-app://app/.store: the pages' data cache
// loads the document from it (GET) and saves it there (POST, the parts of store_parts.h), as
// bytes, without the script-message bridge. Requests run in the command queue with the bridge's
// commands, in the order they arrive.
//
// It answers only requests of the window's top frame while it shows the application's pages:
// each must carry the process's seal (message_guard.h) in the X-Pellory-Seal header, which only
// the top-frame script can add, so a navigation, an image, a link or a frame pointed at it is
// refused. Each also names its page load in X-Pellory-Session (letters, digits and dashes).
//
// Answers, never cached:
//   GET   200 the document text (UTF-8), gzip when X-Pellory-Encoding says so; 204 on a first run
//   POST  200 {} once the store file holds the document
//   otherwise {"error": text, "reason": …} with 400 (not a request, or not UTF-8: nothing
//   written), 403 (no seal), 405 (another method), 409 (out of date: send every part again),
//   413 (body over 256 MiB) or 500 (the store refused; reason "disk-full", "no-access",
//   "keyring", "key-missing" or "other").
#pragma once

#include <webkit2/webkit2.h>

namespace pellory::store_endpoint {

constexpr const char* kPath = "/.store";
constexpr const char* kSealHeader = "X-Pellory-Seal";
constexpr const char* kSessionHeader = "X-Pellory-Session";
constexpr const char* kEncodingHeader = "X-Pellory-Encoding";

// Whether `uri` names the endpoint (whatever its query or fragment).
bool is_store_uri(const char* uri);

// Answers a request of the pages' scheme for kPath.
void serve(WebKitURISchemeRequest* request);

// Reads the stored document in the command queue while the window starts, so that the first
// page's load finds it ready.
void prefetch();

}  // namespace pellory::store_endpoint
