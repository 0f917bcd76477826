#include "libs/brokers/etcd/key_pages.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace zevu::etcd {
namespace {

// gRPC's OUT_OF_RANGE: the revision asked for has been compacted away.
constexpr int kGrpcOutOfRange = 11;
// Keys a read asks for while it only counts its way through the listing.
constexpr int64_t kKeyChunk = 50'000;
// Keys counted ahead to learn where the next pages start, at most.
constexpr int64_t kLearnKeys = 65'536;
// Records (with values) a read asks for while it looks for what a search
// finds.
constexpr int64_t kSearchChunk = 10'000;

const std::string kEvery(1, '\0');

// The key ranges a listing covers, in key order: [from, to), a `to` of one
// zero byte reaching to the end.
struct Span {
  std::string from, to;
};

std::vector<Span> SpansOf(const KeyQuery& q) {
  if (q.show_watchers) return {{kEvery, kEvery}};
  const std::string watchers(kWatcherPrefix);
  return {{kEvery, watchers}, {PrefixEnd(watchers), kEvery}};
}

bool Keeps(const KeyQuery& q, const KeyValue& kv) {
  if (q.search.empty()) return true;
  return kv.key.find(q.search) != std::string::npos || kv.value.find(q.search) != std::string::npos;
}

bool IsCompacted(const Error& e) {
  const GrpcCode* c = e.Find<GrpcCode>();
  return c != nullptr && c->code == kGrpcOutOfRange;
}

// Walks the kept records of one listing in key order, every read at one
// revision: the one the first read saw.
class Walker {
 public:
  Walker(const Context& ctx, Client& client, const KeyQuery& q)
      : ctx_(ctx), client_(client), q_(q), spans_(SpansOf(q)) {}

  int64_t revision() const { return revision_; }

  // The revision the store is at now (read once, then kept).
  Status Pin() {
    if (revision_ != 0) return {};
    ZEVU_ASSIGN_OR_RETURN(RangeResult r, client_.RangeWith(ctx_, kEvery, kEvery, {.limit = 1, .keys_only = true}));
    revision_ = r.revision;
    return {};
  }

  // The number of kept keys (no search).
  Result<int64_t> CountAll() {
    ZEVU_ASSIGN_OR_RETURN(RangeResult all,
                          client_.RangeWith(ctx_, kEvery, kEvery, {.revision = revision_, .count_only = true}));
    if (revision_ == 0) revision_ = all.revision;
    int64_t kept = all.count;
    if (!q_.show_watchers) {
      const std::string watchers(kWatcherPrefix);
      ZEVU_ASSIGN_OR_RETURN(RangeResult hidden, client_.RangeWith(ctx_, watchers, PrefixEnd(watchers),
                                                                  {.revision = revision_, .count_only = true}));
      kept -= hidden.count;
    }
    return std::max<int64_t>(kept, 0);
  }

  // Calls `take` with each kept record of [from, until) (an empty `until`:
  // to the end), `chunk` records a read, until `take` answers false or the
  // range ends.
  Status Walk(const std::string& from, const std::string& until, int64_t chunk, bool keys_only,
              const std::function<bool(KeyValue&)>& take) {
    for (const Span& span : spans_) {
      if (!until.empty() && span.from >= until) break;
      std::string end = span.to;
      if (!until.empty() && (end == kEvery || until < end)) end = until;
      if (end != kEvery && from >= end) continue;
      std::string key = std::max(from, span.from);
      for (;;) {
        ZEVU_ASSIGN_OR_RETURN(
            RangeResult r,
            client_.RangeWith(ctx_, key, end, {.limit = chunk, .revision = revision_, .keys_only = keys_only}));
        if (revision_ == 0) revision_ = r.revision;
        for (KeyValue& kv : r.kvs) {
          if (Keeps(q_, kv) && !take(kv)) return {};
        }
        if (!r.more || r.kvs.empty()) break;
        key = r.kvs.back().key + '\0';
      }
    }
    return {};
  }

 private:
  const Context& ctx_;
  Client& client_;
  const KeyQuery& q_;
  std::vector<Span> spans_;
  int64_t revision_ = 0;
};

using Starts = std::map<int64_t, std::string>;

// Notes where pages start, from page `from_page` (starting at `from`) up
// to `to_page`, by counting the kept records: keys alone unless a search
// needs the values.
Status LearnStarts(Walker& w, const KeyQuery& q, int64_t from_page, const std::string& from, int64_t to_page,
                   Starts& starts) {
  const int64_t want = (to_page - from_page) * q.size + 1;
  int64_t i = 0;
  const bool keys_only = q.search.empty();
  return w.Walk(from, "", std::min(want, keys_only ? kKeyChunk : kSearchChunk), keys_only, [&](KeyValue& kv) {
    if (i % q.size == 0) starts.insert_or_assign(from_page + i / q.size, kv.key);
    return ++i < want;
  });
}

// Records before page `page`, or nothing when that lies past `kept`.
std::optional<int64_t> OffsetOf(int64_t page, int64_t size, int64_t kept) {
  if (page - 1 > kept / size) return std::nullopt;
  const int64_t offset = (page - 1) * size;
  if (offset >= kept) return std::nullopt;
  return offset;
}

int64_t PageCount(int64_t kept, int64_t size) { return kept / size + (kept % size != 0 ? 1 : 0); }

// Page `page` of a listing whose page starts are (partly) known: learns
// the starts it lacks, then reads the page's own range [its start, the next
// page's start) with the values.
Result<std::vector<KeyValue>> ReadPage(Walker& w, const KeyQuery& q, int64_t page, int64_t page_count, Starts& starts) {
  if (!starts.contains(page) || (page < page_count && !starts.contains(page + 1))) {
    auto known = starts.upper_bound(page);
    --known;  // page 1 always starts at the first key
    // Far enough ahead that the next pages find their starts known.
    const int64_t ahead = std::clamp<int64_t>(kLearnKeys / q.size, 1, KeyPages::kCursors / 2);
    ZEVU_RETURN_IF_ERROR(LearnStarts(w, q, known->first, known->second, std::min(page + ahead, page_count), starts));
    if (!starts.contains(page)) return std::vector<KeyValue>{};
  }
  auto next = starts.find(page + 1);
  const std::string until = next != starts.end() ? next->second : std::string();
  std::vector<KeyValue> out;
  const int64_t chunk = q.search.empty() ? q.size : std::clamp<int64_t>(q.size, 500, kSearchChunk);
  ZEVU_RETURN_IF_ERROR(w.Walk(starts.at(page), until, chunk, false, [&](KeyValue& kv) {
    out.push_back(std::move(kv));
    return static_cast<int64_t>(out.size()) < q.size;
  }));
  return out;
}

std::string ListingKey(const KeyQuery& q) {
  return q.search + '\0' + (q.show_watchers ? '1' : '0') + std::to_string(q.size);
}

}  // namespace

Result<KeyPage> KeyPages::Read(const Context& ctx, const std::string& broker, const std::shared_ptr<Client>& client,
                               int64_t page, const KeyQuery& query) {
  KeyQuery q = query;
  q.size = std::max<int64_t>(q.size, 1);
  page = std::max<int64_t>(page, 1);
  const std::string listing_key = ListingKey(q);

  // What earlier answers left: their revision, their count and the page
  // starts they learned.
  std::optional<Listing> known;
  {
    std::lock_guard lock(mu_);
    auto b = brokers_.find(broker);
    if (b != brokers_.end() && b->second.client.lock() == client) {
      auto l = b->second.listings.find(listing_key);
      if (l != b->second.listings.end()) known = l->second;
    }
  }

  for (int attempt = 0;; ++attempt) {
    Result<KeyPage> out = [&]() -> Result<KeyPage> {
      std::vector<KeyValue> records;
      int64_t revision = 0;
      int64_t kept = 0;
      Starts starts;
      bool fresh = true;
      if (known) {
        // Still the same store? Then the count and the starts hold.
        Walker w(ctx, *client, q);
        starts = known->starts;
        starts.emplace(1, kEvery);
        const int64_t page_count = PageCount(known->kept, q.size);
        if (OffsetOf(page, q.size, known->kept)) {
          ZEVU_ASSIGN_OR_RETURN(records, ReadPage(w, q, page, page_count, starts));
        } else {
          ZEVU_RETURN_IF_ERROR(w.Pin());
        }
        if (w.revision() == known->revision) {
          revision = known->revision;
          kept = known->kept;
          fresh = false;
        }
      }
      if (fresh) {
        records.clear();
        starts = {{1, kEvery}};
        Walker w(ctx, *client, q);
        if (q.search.empty()) {
          ZEVU_ASSIGN_OR_RETURN(kept, w.CountAll());
          if (OffsetOf(page, q.size, kept)) {
            ZEVU_ASSIGN_OR_RETURN(records, ReadPage(w, q, page, PageCount(kept, q.size), starts));
          }
        } else {
          // A search counts by reading everything: the page is taken on
          // the way, and where each page starts is noted.
          const std::optional<int64_t> first = OffsetOf(page, q.size, std::numeric_limits<int64_t>::max());
          ZEVU_RETURN_IF_ERROR(w.Walk(kEvery, "", kSearchChunk, false, [&](KeyValue& kv) {
            const int64_t i = kept++;
            if (i % q.size == 0 && starts.size() < kCursors) starts.emplace(i / q.size + 1, kv.key);
            if (first && i >= *first && i - *first < q.size) records.push_back(std::move(kv));
            return true;
          }));
        }
        revision = w.revision();
      }
      {
        std::lock_guard lock(mu_);
        Broker& b = brokers_[broker];
        if (b.client.lock() != client) b = Broker{.client = client, .listings = {}};
        Listing& l = b.listings[listing_key];
        if (l.revision != revision) l = Listing{.revision = revision, .kept = kept, .starts = {}, .used = 0};
        l.used = ++clock_;
        for (auto& [p, key] : starts) l.starts.insert_or_assign(p, std::move(key));
        // Keep the starts nearest to this page.
        while (l.starts.size() > kCursors) {
          auto lowest = l.starts.begin(), highest = std::prev(l.starts.end());
          l.starts.erase(page - lowest->first > highest->first - page ? lowest : highest);
        }
        while (b.listings.size() > kListings) {
          auto oldest = std::min_element(b.listings.begin(), b.listings.end(),
                                         [](const auto& x, const auto& y) { return x.second.used < y.second.used; });
          b.listings.erase(oldest);
        }
      }
      return KeyPage{.records = std::move(records), .page_count = PageCount(kept, q.size)};
    }();
    if (out || attempt > 0 || !IsCompacted(out.error())) return out;
    // The revision read at was compacted away meanwhile: once more, afresh.
    known.reset();
  }
}

void KeyPages::Forget(const std::string& broker) {
  std::lock_guard lock(mu_);
  brokers_.erase(broker);
}

size_t KeyPages::Remembered() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& [name, b] : brokers_) n += b.listings.size();
  return n;
}

}  // namespace zevu::etcd
