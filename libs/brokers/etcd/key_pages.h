// Pages of the etcd key listing, read from the server a page at a time.
//
// The kept keys (those the search finds, without the watcher records unless
// asked) are listed in key order. A page is read as the range from its first
// key to the next page's first key, so that paging through N keys costs
// about N records read in all, not N² / page size. Where pages start is
// learned by counting keys (without their values) a few dozen pages ahead,
// or, for a search, on the reading of every value its count needs anyway:
//
//   KeyPages pages;
//   auto p = pages.Read(ctx, "broker", client, 3, {.search = "", .show_watchers = false, .size = 1000});
//   // p->records: the third 1,000 kept keys with their values; p->page_count
//
// What is remembered between calls, per broker and per listing (search,
// watchers shown, page size), is the store revision it was read at, the
// number of kept keys and the first key of the pages learned so far.
// It is used only while the store is still at that revision (any write
// moves it), so an answer is always that of a fresh read: the count is
// exact and consecutive pages neither overlap nor miss a key. Every read of
// one answer asks for the same revision, so one page is one consistent
// view even while others write.
//
// Safe from any thread; a client that is replaced takes its listings along.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/etcd/client.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::etcd {

// The records of the personal watchers live under this prefix; the key
// listing hides them unless asked.
inline constexpr std::string_view kWatcherPrefix = "zevu/watchers/";

struct KeyQuery {
  std::string search;  // empty: every key; else keys whose key or value holds it
  bool show_watchers = false;
  int64_t size = 10;  // records a page, above 0
};

struct KeyPage {
  std::vector<KeyValue> records;
  int64_t page_count = 0;
};

class KeyPages {
 public:
  // Page `page` (from 1) of the keys `query` keeps. Fails with the first
  // failed read.
  Result<KeyPage> Read(const Context& ctx, const std::string& broker, const std::shared_ptr<Client>& client,
                       int64_t page, const KeyQuery& query);
  // Forgets what was remembered for the broker.
  void Forget(const std::string& broker);

  // Listings remembered, all brokers together; each at most kListings a
  // broker, each with at most kCursors page starts.
  size_t Remembered() const;
  static constexpr size_t kListings = 8;
  static constexpr size_t kCursors = 512;

 private:
  struct Listing {
    int64_t revision = 0;
    int64_t kept = 0;
    // Page number to the key of its first record.
    std::map<int64_t, std::string> starts;
    uint64_t used = 0;
  };
  struct Broker {
    std::weak_ptr<Client> client;
    std::map<std::string, Listing> listings;  // by the listing's key
  };

  mutable std::mutex mu_;
  std::map<std::string, Broker> brokers_;  // guarded by mu_
  uint64_t clock_ = 0;                     // guarded by mu_
};

}  // namespace zevu::etcd
