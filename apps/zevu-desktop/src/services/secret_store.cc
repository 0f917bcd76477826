/*
 * Wraps libsecret's blocking password calls for one item per provider. The three operations share
 * one schema and the "provider" attribute, so what one stores the others can find. Each turns a
 * GError into a text that never includes the key.
 */
#include "apps/zevu-desktop/src/services/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace zevu::desktop {

namespace {

// Static because libsecret gets a pointer to it; the null name ends the attribute list. Changing
// the schema name or attribute would leave stored items unfound.
const SecretSchema* Schema() {
  static const SecretSchema kSchema = {
      "org.zevu.AiProviderKey",
      SECRET_SCHEMA_NONE,
      {
          {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string Text(const GError* e, std::string_view what) {
  std::string out = "the desktop's secret store ";
  out += what;
  out += ": ";
  out += e != nullptr && e->message != nullptr ? e->message : "unknown error";
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> LookupAiKey(std::string_view provider) {
  // A string_view need not end in a zero byte, which the C call requires.
  const std::string id(provider);
  GError* raw = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &raw, "provider", id.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(Text(error.get(), "did not give the key"));
  // Null without an error means that no item matched, which is not a failure.
  if (found == nullptr) return std::optional<std::string>();
  std::string key(found);
  secret_password_free(found);  // wipes the copy it held
  return std::optional<std::string>(std::move(key));
}

std::expected<void, std::string> StoreAiKey(std::string_view provider, std::string_view key) {
  const std::string id(provider);
  const std::string secret(key);
  const std::string label = "zevu: AI provider key (" + id + ")";
  GError* raw = nullptr;
  secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &raw,
                             "provider", id.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(Text(error.get(), "did not keep the key"));
  return {};
}

std::expected<void, std::string> ClearAiKey(std::string_view provider) {
  const std::string id(provider);
  GError* raw = nullptr;
  // The boolean result is ignored: it is also false when nothing was removed, so only the error
  // tells of a failure.
  secret_password_clear_sync(Schema(), nullptr, &raw, "provider", id.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(Text(error.get(), "did not forget the key"));
  return {};
}

}  // namespace zevu::desktop
