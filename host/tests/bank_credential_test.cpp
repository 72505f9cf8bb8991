// The bank-link credential: made once and kept in the real secret store, and added only to
// requests that go to the bank-link service.
#include "bank_credential.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_info.h"
#include "crypto.h"
#include "keyring.h"

namespace pellory {
namespace {

// Scheme, host, port and path are compared as parsed parts, because a comparison of text prefixes
// would send the credential to hosts whose names merely begin with the service's.
TEST(BankCredential, MatchesTheServiceBaseByItsParts) {
  struct Case {
    const char* url;
    const char* base;
    bool under;
  };
  // What counts as equal: host names in any case, a missing port and the scheme's default one, a
  // base with or without its final slash. What does not: a host placed before an @, which is only
  // user information, port 4431, which merely begins with 443, and /bankrupt, since the path must
  // match in whole segments. An encoded slash (%2F) does not separate segments. If either side
  // cannot be parsed the answer is no.
  const std::vector<Case> cases = {
      {"https://api.pellory.app/api/plaid/desktop/sync", "https://api.pellory.app", true},
      {"https://API.Pellory.app/x", "https://api.pellory.app", true},
      {"https://api.pellory.app:443/x", "https://api.pellory.app", true},
      {"https://api.pellory.app", "https://api.pellory.app/", true},
      {"https://api.pellory.app.evil.com/x", "https://api.pellory.app", false},
      {"https://api.pellory.app@evil.com/x", "https://api.pellory.app", false},
      {"https://evil.com/https://api.pellory.app/x", "https://api.pellory.app", false},
      {"http://api.pellory.app/x", "https://api.pellory.app", false},
      {"https://api.pellory.app:4431/x", "https://api.pellory.app", false},
      {"https://api.pellory.app:8443/x", "https://api.pellory.app:8443", true},
      {"https://api.pellory.app/x", "https://api.pellory.app:8443", false},
      {"http://127.0.0.1:4000/api/plaid/desktop/link-token", "http://127.0.0.1:4000", true},
      {"http://127.0.0.1:4001/api/plaid/desktop/link-token", "http://127.0.0.1:4000", false},
      {"https://pellory.app/bank/api/x", "https://pellory.app/bank", true},
      {"https://pellory.app/bank", "https://pellory.app/bank/", true},
      {"https://pellory.app/bankrupt/x", "https://pellory.app/bank", false},
      {"https://pellory.app/other/bank/x", "https://pellory.app/bank", false},
      {"https://pellory.app/bank%2Fx", "https://pellory.app/bank", false},
      {"not a url", "https://api.pellory.app", false},
      {"https://api.pellory.app/x", "not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bank_credential::is_under(c.url, c.base), c.under) << c.url << " under " << c.base;
}

TEST(BankCredential, IsMadeOnceKeptInTheSecretStoreAndAddedOnlyForTheService) {
  const KeyringEntry entry(app::kIdentifier, bank_credential::kAccount);
  // An earlier run may have left an entry, so the test starts by removing it; remove has to
  // succeed when there is nothing to remove as well.
  ASSERT_TRUE(entry.remove());
  // The outer value tells whether the store could be read, the inner optional whether it holds an
  // entry.
  ASSERT_FALSE(entry.read().value().has_value());

  const std::string base = "https://api.pellory.app";
  // A request to another host must pass through unchanged, including the Authorization header it
  // came with.
  http::Request elsewhere{"GET", "https://api.pellory.app.evil.com/x", {{"Authorization", "Bearer page"}}, {}};
  ASSERT_TRUE(bank_credential::authorize(elsewhere, base));
  EXPECT_EQ(elsewhere.headers, (http::Headers{{"Authorization", "Bearer page"}}));
  EXPECT_TRUE(elsewhere.follow_redirects);
  EXPECT_FALSE(entry.read().value().has_value()) << "made before any request to the service";

  // Header names are compared without regard to case, so both spellings have to go. If one were
  // left, the request would carry two Authorization headers.
  http::Request request{"POST", base + "/api/plaid/desktop/link-token",
                        {{"Content-Type", "application/json"}, {"authorization", "Bearer page"}, {"AUTHORIZATION", "x"}},
                        "{}"};
  ASSERT_TRUE(bank_credential::authorize(request, base));
  const auto stored = entry.read();
  ASSERT_TRUE(stored && stored.value().has_value());
  const std::string credential = *stored.value();
  EXPECT_EQ(request.headers, (http::Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + credential}}));
  // A followed redirect could carry the credential to an address that was never compared with the
  // base.
  EXPECT_FALSE(request.follow_redirects);

  // 32 bytes in unpadded Base64url.
  EXPECT_EQ(credential.size(), 43u);
  // base64_decode takes only the standard alphabet with padding, so the two URL-safe characters
  // are mapped back. 43 characters and one = make 44, which is 11 groups of 3 bytes less one: 32.
  std::string standard = credential;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  auto bytes = crypto::base64_decode(standard + "=");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes.value().size(), 32u);

  EXPECT_EQ(bank_credential::get_or_create().value(), credential);
  ASSERT_TRUE(entry.remove());
}

// The user points Pellory at another service: the credential follows the address, never goes to
// the old one or to any other, and what the new service is sent is its own, not the credential
// the default service knows.
TEST(BankCredential, FollowsTheChosenServiceAndGivesEachServiceItsOwn) {
  const std::string fallback = "https://api.pellory.app";
  // The test relies on no service having been chosen before it in this process.
  ASSERT_EQ(bank_credential::base(), fallback);
  const std::string stored = bank_credential::get_or_create().value();
  // Sends nothing: it runs authorize against the base in force at that moment and returns the
  // header it added, or nullopt if it added none.
  const auto sent = [](const std::string& url) -> std::optional<std::string> {
    http::Request request{"POST", url, {}, "{}"};
    EXPECT_TRUE(bank_credential::authorize(request, bank_credential::base()));
    for (const auto& [name, value] : request.headers)
      if (name == "Authorization") return value;
    return std::nullopt;
  };
  EXPECT_EQ(sent(fallback + "/api/plaid/desktop/sync"), "Bearer " + stored);

  ASSERT_TRUE(bank_credential::choose("https://bank.example.org/pellory/"));
  // The final slash is dropped, so paths can be appended to the base directly.
  EXPECT_EQ(bank_credential::base(), "https://bank.example.org/pellory");
  const auto own = sent("https://bank.example.org/pellory/api/plaid/desktop/sync");
  ASSERT_TRUE(own);
  EXPECT_NE(*own, "Bearer " + stored);
  // "Bearer " is 7 characters and the credential 43, the same form as the default service's.
  EXPECT_EQ(own->size(), 7u + 43u);
  // The spelling of the host and an explicit default port must not make this a different service
  // with a different credential.
  EXPECT_EQ(own, sent("https://BANK.example.org:443/pellory/api/plaid/desktop/link-token")) << "the same service, the same one";
  EXPECT_EQ(sent(fallback + "/api/plaid/desktop/sync"), std::nullopt) << "nothing to the old service";
  // Right host, but outside the /pellory path of the chosen base.
  EXPECT_EQ(sent("https://bank.example.org/elsewhere/api/plaid/desktop/sync"), std::nullopt);

  // Another chosen service gets yet another; refused addresses leave the choice as it was.
  ASSERT_TRUE(bank_credential::choose("https://other.example.org"));
  const auto other = sent("https://other.example.org/api/plaid/desktop/sync");
  EXPECT_NE(other, own);
  // In turn: no encryption, user information, a query, loopback without permission, another
  // scheme, and text that is no address.
  for (const char* refused : {"http://bank.example.org", "https://user:pw@bank.example.org", "https://bank.example.org/?x=1",
                              "http://127.0.0.1:4000", "ftp://bank.example.org", "not an address"})
    EXPECT_FALSE(bank_credential::choose(std::string(refused))) << refused;
  EXPECT_EQ(bank_credential::base(), "https://other.example.org");

  // The tests' loopback services, only under --automation.
  bank_credential::allow_loopback_http(true);
  EXPECT_TRUE(bank_credential::choose("http://127.0.0.1:4000"));
  // The permission covers this machine only; an address in the local network still needs https.
  EXPECT_FALSE(bank_credential::choose("http://192.168.1.2:4000"));
  // The permission holds for the whole process, so it is withdrawn before anything else runs.
  bank_credential::allow_loopback_http(false);

  ASSERT_TRUE(bank_credential::choose(std::nullopt));
  EXPECT_EQ(bank_credential::base(), fallback);
  // Choosing other services has neither replaced nor deleted the default service's credential.
  EXPECT_EQ(sent(fallback + "/api/plaid/desktop/sync"), "Bearer " + stored);
  EXPECT_EQ(sent("https://other.example.org/api/plaid/desktop/sync"), std::nullopt);
  ASSERT_TRUE(KeyringEntry(app::kIdentifier, bank_credential::kAccount).remove());
}

}  // namespace
}  // namespace pellory
