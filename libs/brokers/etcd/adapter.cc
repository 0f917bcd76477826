/*
 * Brings the etcd brokers in use into line with the stored rows. An update maps the rows, compares
 * them with the storage's present records, replaces the storage, and then drops clients and
 * watches of brokers that left and prepares those that are new or changed. Verification maps a
 * single row and lets the service check it, without touching the storage.
 */
#include "libs/brokers/etcd/adapter.h"

#include <map>
#include <set>

namespace zevu::etcd {

// Decides whether an update treats a broker as changed, so a field left out here can change
// without its client and watchers being prepared again.
bool EqualEtcdBroker(const EtcdBroker& a, const EtcdBroker& b) {
  if (a.Name != b.Name || a.Host != b.Host || a.Username != b.Username || a.Password != b.Password ||
      a.Timeout != b.Timeout || a.ID != b.ID || a.Enabled != b.Enabled) {
    return false;
  }
  const auto& x = a.SecurityProperties;
  const auto& y = b.SecurityProperties;
  if (x.has_value() != y.has_value()) return false;
  if (!x) return true;
  if (x->type != y->type) return false;
  // Compares just the fields that belong to the type in use: with "PROVIDED", a differing keystore
  // left in the record does not count as a change.
  if (x->type == "PROVIDED") {
    return x->certificate == y->certificate && x->keyCertificate == y->keyCertificate &&
           x->certificateAuthority == y->certificateAuthority;
  }
  if (x->type == "LOCAL_STORAGE") {
    auto same = [](const auto& p, const auto& q) {
      if (p.has_value() != q.has_value()) return false;
      return !p || (p->location == q->location && p->password == q->password);
    };
    return same(x->keystore, y->keystore) && same(x->truststore, y->truststore);
  }
  // For other types the equal type name is enough.
  return true;
}

Adapter::Adapter(std::shared_ptr<Service> service, std::shared_ptr<WatcherService> watchers, log::Logger logger)
    : service_(std::move(service)), watchers_(std::move(watchers)), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) {
  std::vector<EtcdBroker> fresh;
  for (const auto& row : rows) {
    if (row.Type == EtcdMapper::kType) fresh.push_back(mapper_.MapEntityToInternal(row));
  }
  // Taken before the storage is replaced below; afterwards the previous settings could no longer
  // be compared.
  std::map<std::string, EtcdBrokerStorage::Record> old;
  for (auto& rec : service_->storage()->GetBrokers()) old.emplace(rec->Name, rec);
  std::set<std::string> names;
  std::vector<EtcdBroker> changed;
  for (const auto& b : fresh) {
    names.insert(b.Name);
    auto it = old.find(b.Name);
    if (it == old.end() || !EqualEtcdBroker(*it->second, b)) changed.push_back(b);
  }
  std::vector<std::string> removed;
  for (const auto& [name, rec] : old) {
    if (!names.contains(name)) removed.push_back(name);
  }
  // A copy, because the list itself is moved into the storage on the next line while the full set
  // may still be needed for warming.
  std::vector<EtcdBroker> all = fresh;
  service_->storage()->UpdateBrokers(std::move(fresh));
  if (!removed.empty()) ClearCache(removed);
  // If something is new or changed, just that is warmed; if nothing changed at all, every broker
  // is; if brokers only left, none is. With A and B held, rows A, B and C warm C, and rows with A
  // alone warm nothing.
  const std::vector<EtcdBroker>* warm = nullptr;
  if (!changed.empty()) {
    warm = &changed;
  } else if (removed.empty()) {
    warm = &all;
  }
  if (warm == nullptr) return;
  for (const auto& b : *warm) {
    // The client's result is dropped on purpose of the loop: one broker without a client does not
    // keep the others from being prepared.
    logger_.Debug("updating cache for broker", {log::F("broker", b.Name)});
    (void)service_->GetClient(b);
    watchers_->InitWatchers(ctx, b);
  }
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // The warnings mode changes nothing: an etcd check has no optional parts.
  core::RecordCheck(logger_, row, {.status = service_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context&, const store::model::Broker&) {
  // An empty success rather than an error, so a caller gathering queues over several families can
  // go on.
  return std::vector<core::Queue>{};
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    logger_.Debug("clearing cache for broker", {log::F("broker", name)});
    service_->ClearCacheForBrokerName(name);
    watchers_->ClearWatchersForBrokerName(name);
  }
}

}  // namespace zevu::etcd
