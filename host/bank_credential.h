// The installation's credential for the bank-link service: 32 random bytes, made on the first
// request to that service and kept in the desktop secret store (service app.pellorybtc.desktop,
// account bank-link-credential), never in the data document, a backup or a log. The host adds
// it to every request of the pages' HTTP service that goes to the bank-link service, as
//   Authorization: Bearer <the bytes in unpadded Base64url>
// so the pages never see it.
//
// The bank-link service is the build's (or PELLORY_SERVICES') `bankLink` unless the user chose
// another address in Settings, which the pages hand over with `choose`. Each service gets a
// credential of its own: the stored one for the default service, and for any other address an
// HMAC-SHA256 of that address under the stored one. So a service the user points Pellory at
// never learns what the default service (or another one) knows this installation by, and a
// request to any address but the chosen one carries no credential at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http.h"
#include "result.h"

namespace pellory::bank_credential {

constexpr const char* kAccount = "bank-link-credential";

// The credential as sent (43 Base64url characters), read from the secret store or made and
// stored there on first use; cached for the life of the process.
Result<std::string> get_or_create();

// Deletes the credential from the secret store and from memory (an erase of all data): the next
// request to the service makes a new one. Succeeds when there was none.
Status forget();

// Whether `url` lies under `base`: the same scheme, host and port (default ports filled in) and a
// path equal to the base's path or below it. Text that merely starts like the base (another host
// "api.pellory.app.example", a port "…:4431", a path "/apiary" under "/api") does not.
bool is_under(std::string_view url, std::string_view base);

// The credential as sent to the service at `base`.
Result<std::string> credential_for(std::string_view base);

// The bank-link service the user chose (an https address; nothing for the default). With
// `allow_loopback` (only under --automation, for the tests' loopback services) an http address
// on 127.0.0.1 is taken too. Anything else is refused, and the choice stays as it was.
Status choose(const std::optional<std::string>& address);
void allow_loopback_http(bool allow);
// The chosen service, or the default.
std::string base();

// For a request to the bank-link service at `base`: drops any Authorization header the page gave,
// adds the credential, and stops redirects from carrying it elsewhere. Other requests are left
// as they are. Fails only when the credential cannot be had.
Status authorize(http::Request& request, std::string_view base);

}  // namespace pellory::bank_credential
