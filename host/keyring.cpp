/*
 * Reads, stores and deletes one secret through libsecret's synchronous calls, so the calling
 * thread waits for the secret service, for instance while the user unlocks it. All three
 * operations use the same schema and the same two attributes, which is how they reach the same
 * item.
 */
#include "keyring.h"

#include <libsecret/secret.h>

namespace pellory {
namespace {

// Items are matched by their service and account attributes alone, whoever wrote them.
const SecretSchema* schema() {
  // Static because callers receive a pointer to it; the entry with a null name ends the attribute
  // list.
  static const SecretSchema s = {
      "app.pellorybtc.desktop.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Copies the message before freeing the error. The fallback text covers a null error, as when
// write sees a store fail without one.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "the secret store failed";
  g_clear_error(&error);
  return text;
}

}  // namespace

KeyringEntry::KeyringEntry(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

Result<std::optional<std::string>> KeyringEntry::read() const {
  using R = Result<std::optional<std::string>>;
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                              account_.c_str(), nullptr);
  // A null secret can mean a failure or a missing entry, so the error is tested first.
  if (error) return R::fail(take_error(error));
  if (!secret) return std::optional<std::string>();
  std::string value(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(value));
}

Status KeyringEntry::write(const std::string& secret, const std::string& label) const {
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service_.c_str(), "account", account_.c_str(), nullptr);
  if (!stored || error) return Status::fail(take_error(error));
  return ok_status();
}

Status KeyringEntry::remove() const {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account", account_.c_str(),
                             nullptr);
  // The call returns false when nothing matched as well as on failure, so only the error is
  // consulted.
  if (error) return Status::fail(take_error(error));
  return ok_status();
}

}  // namespace pellory
