/*
 * Turns a service error into the HTTP error the caller gets, by testing substrings of its text one
 * after another. The first match wins, so narrow texts stand before the broader ones that also fit
 * them. The caller's details go into most answers and also supply the name shown, ahead of the one
 * cut from the text. A text that matches nothing ends as a general request error that carries the
 * text itself.
 */
#include "libs/brokers/etcd/errors.h"

#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/etcd.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/brokers/storage.h"

namespace zevu::etcd {
namespace {

constexpr core::ErrorMap::Entry kErrors[] = {
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kEtcdBrokerNotFound},
};

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Error Answer(std::string_view code, std::vector<apierror::Arg> args, apierror::Details details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

// With prefix "etcd key " and suffix " does not exist", the text "etcd key k1 does not exist"
// gives "k1". A detail that is not a string is passed over like an empty one.
std::string NameFromDetailsOrMessage(const apierror::Details& details, std::string_view message,
                                     std::string_view prefix, std::string_view suffix) {
  for (const char* key : {"keyName", "watcherName", "roleName"}) {
    auto it = details.find(key);
    if (it == details.end()) continue;
    if (const auto* s = std::get_if<std::string>(&it->second); s != nullptr && !s->empty()) return *s;
  }
  size_t start = message.find(prefix);
  if (start == std::string_view::npos) return "";
  std::string_view rest = message.substr(start + prefix.size());
  size_t end = rest.find(suffix);
  if (end == std::string_view::npos) return "";
  return std::string(rest.substr(0, end));
}

Error MapError(const Error& err, const apierror::Details& details) {
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  const std::string& text = err.message();
  auto name = [&](std::string_view prefix, std::string_view suffix) {
    return NameFromDetailsOrMessage(details, text, prefix, suffix);
  };
  if (err.Is(core::brokers::kErrStorageBrokerNotFound) || Has(text, "redis broker not found") ||
      Has(text, "etcd broker not found") || Has(text, "broker not found:")) {
    return Answer(apierror::kEtcdBrokerNotFound, {}, details);
  }
  // Both watcher tests must stay ahead of the key tests: "etcd key watcher w1 already exist" also
  // contains "etcd key", and there it would be answered as a key, with the name "watcher w1" when
  // the details hold none.
  if (Has(text, "etcd key watcher") && Has(text, "already exist")) {
    return Answer(apierror::kEtcdWatcherAlreadyExist, {name("etcd key watcher ", " already exist")}, details);
  }
  if (Has(text, "etcd key watcher") && Has(text, "does not exist")) {
    return Answer(apierror::kEtcdWatcherDoesNotExist, {name("etcd key watcher ", " does not exist")}, details);
  }
  if (Has(text, "etcd key") && Has(text, "already exist")) {
    return Answer(apierror::kEtcdKeyAlreadyExist, {name("etcd key ", " already")}, details);
  }
  if (Has(text, "etcd key") && Has(text, "does not exist")) {
    return Answer(apierror::kEtcdKeyDoesNotExist, {name("etcd key ", " does not exist")}, details);
  }
  if (Has(text, "No actions for personalWatcher")) {
    // A copy, because `details` is const; a "field" the caller had set is overwritten.
    apierror::Details d = details;
    d["field"] = std::string("actions");
    return Answer(apierror::kValidationError, {text}, std::move(d));
  }
  // Tested before the connection texts, so "Unable to get TLS" together with "PKCS" is answered
  // here. Neither the text nor the details go into this answer.
  if (Has(text, "PRIVATE KEY") || Has(text, "PKCS") || Has(text, "pkcs12")) {
    return Answer(apierror::kEtcdUnsupportedCertKeyFormat, {}, {});
  }
  if (Has(text, "Unable to create ETCD") || Has(text, "Unable to get TLS") || Has(text, "connection refused") ||
      Has(text, "Connection refused") || Has(text, "dial ")) {
    return Answer(apierror::kEtcdConnectionError, {text}, details);
  }
  return Answer(apierror::kEtcdRequestError, {text}, details);
}

}  // namespace zevu::etcd
