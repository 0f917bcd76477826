// One live client per broker, for a family's service: the client of a
// broker is kept under the broker's exact name together with the settings
// it was made from, handed out while the settings stay the same, and made
// again (the old one closed) when they change.
//
//   core::brokers::ClientCache<Client, ClientOptions> cache_;
//   auto client = cache_.Get(b.Name, options, [&] { return MakeClient(options); });
//   cache_.Forget(b.Name);  // the broker left: its client is closed
//
// `Client` has Close(); `Settings` is what a client is made from, compared
// with ==. Clients are made and closed without the cache's lock held, so
// making may reach the broker and closing may wait on it. Safe from any
// thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::core::brokers {

template <class Client, class Settings>
class ClientCache {
 public:
  using ClientPtr = std::shared_ptr<Client>;

  ClientCache() = default;
  ClientCache(const ClientCache&) = delete;
  ClientCache& operator=(const ClientCache&) = delete;

  // The client of `name` when it was made from the same `settings`;
  // otherwise the one `make()` (returning Result<ClientPtr>) makes, which
  // replaces the one made from other settings, closed. A failure of `make`
  // is returned and changes nothing. When two callers make a client for
  // the same name and settings at once, the first one kept is handed to
  // both and the other one closed.
  template <class Make>
  Result<ClientPtr> Get(const std::string& name, const Settings& settings, Make&& make) {
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(name);
      if (it != entries_.end() && it->second.settings == settings) return it->second.client;
    }
    Result<ClientPtr> made = std::forward<Make>(make)();
    if (!made) return made;
    ClientPtr client = std::move(*made);
    ClientPtr stale;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(name);
      if (it == entries_.end()) {
        entries_.emplace(name, Entry{.settings = settings, .client = client});
      } else if (it->second.settings == settings) {
        stale = std::exchange(client, it->second.client);
      } else {
        stale = std::exchange(it->second.client, client);
        it->second.settings = settings;
      }
    }
    if (stale) stale->Close();
    return client;
  }

  // Closes and forgets the client of exactly `name` ("a" never touches
  // "a:b"); false when none was kept.
  bool Forget(const std::string& name) {
    ClientPtr client;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(name);
      if (it == entries_.end()) return false;
      client = std::move(it->second.client);
      entries_.erase(it);
    }
    if (client) client->Close();
    return true;
  }

  // Closes and forgets every client.
  void CloseAll() {
    std::map<std::string, Entry> entries;
    {
      std::lock_guard lock(mu_);
      entries.swap(entries_);
    }
    for (auto& [name, e] : entries) {
      if (e.client) e.client->Close();
    }
  }

  // The names with a kept client, in name order.
  std::vector<std::string> Names() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [name, e] : entries_) out.push_back(name);
    return out;
  }

 private:
  struct Entry {
    Settings settings;
    ClientPtr client;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;  // by exact broker name; guarded by mu_
};

}  // namespace zevu::core::brokers
