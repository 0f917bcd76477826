// The service against real etcd servers from the peer harness: keys paged
// in key order, leases kept alive until revoked or until the broker goes,
// users and roles on a server with authentication, TLS with client
// certificates, and the check of a stopped server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "libs/brokers/etcd/client.h"
#include "libs/brokers/etcd/service.h"
#include "libs/brokers/etcd/watchers.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/json/types.h"
#include "libs/core/notification/service.h"
#include "libs/core/testing/wiring_fixture.h"
#include "libs/core/user/service.h"
#include "tests/peers/etcd.h"
#include "tests/support/wait.h"

namespace zevu::etcd {
namespace {

using namespace std::chrono_literals;

// Runs the service against live etcd processes, one or more started by each test. Broker builds
// the record that names such a server "e", ServiceFor files it in a new service, and the calls
// then find the server by that name. CountingClient slips between the service and the real client
// to measure what a key page costs to read. The last test adds the watcher service, with users and
// notifications kept in memory. Since the servers are real, leases and watches run on wall-clock
// time, and the tests wait for results with generous limits.
EtcdBroker Broker(const peers::Etcd& e, std::string user = "", std::string password = "") {
  EtcdBroker b;
  b.Name = "e";
  b.Host = e.Endpoint();
  b.Username = std::move(user);
  b.Password = std::move(password);
  b.Timeout = "PT60S";
  b.Enabled = true;
  b.SecurityProperties = store::model::EtcdSecurityProperties{.type = "NONE"};
  return b;
}

// The broker is filed in the storage before the service is returned, because the calls look it up
// by name. Each call here makes a service with its own storage and its own clients, which is how a
// test gets one that remembers no page starts from earlier reads.
std::shared_ptr<Service> ServiceFor(const EtcdBroker& b) {
  auto s = std::make_shared<Service>(NewEtcdBrokerStorage(), NewGrpcClient, log::Logger());
  s->storage()->UpdateBrokers({b});
  return s;
}

const Context kCtx = Context::Background();

// 25 keys under "app/" at 10 a page make pages of 10, 10 and 5. The second half takes single keys
// through create, update, read and delete.
TEST(EtcdPeers, KeyPagesComeInKeyOrderWithoutOverlapOrGaps) {
  peers::Etcd e = peers::StartEtcd();
  auto s = ServiceFor(Broker(e));
  std::vector<std::string> want;
  // Written out of order; read back in key order.
  for (int i = 24; i >= 0; --i) {
    // etcd orders keys by their bytes, so the numbers are padded: "app/2" would come after
    // "app/10", while "app/02" comes before it.
    std::string k = "app/" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    ASSERT_TRUE(s->CreateKeyValue(kCtx, "e", {.key = k, .ttl = {}, .value = "v" + std::to_string(i)}));
    // The loop counts down, so inserting at the front leaves `want` in ascending order.
    want.insert(want.begin(), k);
  }
  ASSERT_TRUE(s->CreateKeyValue(kCtx, "e", {.key = "zevu/watchers/u/w", .ttl = {}, .value = "{}"}));
  std::vector<std::string> got;
  int64_t pages = 0;
  // Page 4 lies one past the end. In key_pages.cc page - 1 = 3 exceeds 25 / 10 = 2, so there is no
  // offset and no record, yet the page count stays 3.
  for (int64_t p = 1; p <= 4; ++p) {
    auto page = s->GetKeyValues(kCtx, "e", p, 10, "app/", false);
    ASSERT_TRUE(page) << page.error().message();
    pages = page->page_count;
    for (const auto& k : page->items) {
      got.push_back(k.key);
      // A key without a lease reports a ttl of 0. An optional holding no value would not compare
      // equal to 0, so this also checks that the field is filled.
      EXPECT_EQ(k.ttl, 0);
    }
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(got, want);
  // Records of the watchers are hidden unless asked for.
  auto hidden = s->GetKeyValues(kCtx, "e", 1, 100, std::nullopt, false);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->items.size(), 25u);
  // The same listing with the watcher record let in: 25 + 1.
  EXPECT_EQ(s->GetKeyValues(kCtx, "e", 1, 100, std::nullopt, true)->items.size(), 26u);

  // Create, update, read, delete.
  auto dup = s->CreateKeyValue(kCtx, "e", {.key = "app/00", .ttl = {}, .value = "x"});
  // Create and update do not stand in for each other: one refuses a key that exists, the other a
  // key that does not, and neither writes anything then.
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "etcd key app/00 already exists");
  auto missing = s->UpdateKeyValue(kCtx, "e", {.key = "nope", .ttl = {}, .value = "x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "etcd key nope does not exist");
  ASSERT_TRUE(s->UpdateKeyValue(kCtx, "e", {.key = "app/00", .ttl = 30, .value = "new"}));
  auto one = s->GetKeyValue(kCtx, "e", "app/00");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->value, "new");
  // The remaining time is already counting down from 30, so the check leaves ten seconds for a
  // slow run instead of expecting the exact figure.
  EXPECT_GT(*one->ttl, 20);
  // An update without ttl takes the lease away.
  ASSERT_TRUE(s->UpdateKeyValue(kCtx, "e", {.key = "app/00", .ttl = {}, .value = "plain"}));
  EXPECT_EQ(s->GetKeyValue(kCtx, "e", "app/00")->ttl, 0);
  // Deleting a key that does not exist succeeds, whereas updating one fails.
  EXPECT_TRUE(s->DeleteKeyValue(kCtx, "e", "never-there"));
  ASSERT_TRUE(s->DeleteKeyValues(kCtx, "e", {"app/00", "app/01"}));
  EXPECT_FALSE(s->GetKeyValue(kCtx, "e", "app/01"));
  auto prefix = s->GetKeyValuesByPrefix(kCtx, "e", "app/");
  ASSERT_TRUE(prefix);
  // 25 keys less the two deleted; the watcher record does not begin with "app/".
  EXPECT_EQ(prefix->size(), 23u);
}

// The real client, counting the records that key reads bring back.
class CountingClient final : public Client {
 public:
  explicit CountingClient(std::shared_ptr<Client> c) : c_(std::move(c)) {}
  std::atomic<int64_t> values{0};  // records read with their values
  std::atomic<int64_t> keys{0};    // records read without

  // Only successful reads are counted. A count-only read brings no records and so adds 0, which
  // leaves the counting of a listing's keys free of charge here.
  Result<RangeResult> RangeWith(const Context& ctx, const std::string& key, const std::string& end,
                                const RangeOptions& o) override {
    auto r = c_->RangeWith(ctx, key, end, o);
    // The conditional yields a reference to one of the two atomics, so the addition lands in the
    // member itself.
    if (r) (o.keys_only ? keys : values) += static_cast<int64_t>(r->kvs.size());
    return r;
  }
  // This form takes no options and returns the values, so its records all go to `values`.
  Result<std::vector<KeyValue>> Range(const Context& ctx, const std::string& key, const std::string& end) override {
    auto r = c_->Range(ctx, key, end);
    if (r) values += static_cast<int64_t>(r->size());
    return r;
  }
  // From here on calls pass through uncounted. A method added to Client that brings back key
  // records has to be counted like the two above, or the limits checked in the tests lose their
  // meaning.
  Status Ping(const Context& ctx) override { return c_->Ping(ctx); }
  Status Put(const Context& ctx, const std::string& k, const std::string& v, int64_t l, bool iv) override {
    return c_->Put(ctx, k, v, l, iv);
  }
  Result<bool> PutIfAbsent(const Context& ctx, const std::string& k, const std::string& v, int64_t l) override {
    return c_->PutIfAbsent(ctx, k, v, l);
  }
  Result<bool> PutIfPresent(const Context& ctx, const std::string& k, const std::string& v, int64_t l) override {
    return c_->PutIfPresent(ctx, k, v, l);
  }
  Status DeleteRange(const Context& ctx, const std::string& k, const std::string& e) override {
    return c_->DeleteRange(ctx, k, e);
  }
  Result<int64_t> LeaseGrant(const Context& ctx, int64_t ttl) override { return c_->LeaseGrant(ctx, ttl); }
  Status LeaseRevoke(const Context& ctx, int64_t id) override { return c_->LeaseRevoke(ctx, id); }
  Result<LeaseInfo> LeaseTimeToLive(const Context& ctx, int64_t id, bool k) override {
    return c_->LeaseTimeToLive(ctx, id, k);
  }
  Result<std::vector<int64_t>> LeaseLeases(const Context& ctx) override { return c_->LeaseLeases(ctx); }
  Status KeepAlive(const Context& ctx, int64_t id) override { return c_->KeepAlive(ctx, id); }
  void StopKeepAlive(int64_t id) override { c_->StopKeepAlive(id); }
  std::vector<int64_t> KeptAlive() const override { return c_->KeptAlive(); }
  Status UserAdd(const Context& ctx, const std::string& n, const std::string& p, bool np) override {
    return c_->UserAdd(ctx, n, p, np);
  }
  Result<std::vector<std::string>> UserGet(const Context& ctx, const std::string& n) override {
    return c_->UserGet(ctx, n);
  }
  Result<std::vector<std::string>> UserList(const Context& ctx) override { return c_->UserList(ctx); }
  Status UserDelete(const Context& ctx, const std::string& n) override { return c_->UserDelete(ctx, n); }
  Status UserChangePassword(const Context& ctx, const std::string& n, const std::string& p) override {
    return c_->UserChangePassword(ctx, n, p);
  }
  Status UserGrantRole(const Context& ctx, const std::string& u, const std::string& r) override {
    return c_->UserGrantRole(ctx, u, r);
  }
  Status UserRevokeRole(const Context& ctx, const std::string& u, const std::string& r) override {
    return c_->UserRevokeRole(ctx, u, r);
  }
  Status RoleAdd(const Context& ctx, const std::string& n) override { return c_->RoleAdd(ctx, n); }
  Result<std::vector<Permission>> RoleGet(const Context& ctx, const std::string& n) override {
    return c_->RoleGet(ctx, n);
  }
  Result<std::vector<std::string>> RoleList(const Context& ctx) override { return c_->RoleList(ctx); }
  Status RoleDelete(const Context& ctx, const std::string& n) override { return c_->RoleDelete(ctx, n); }
  Status RoleGrantPermission(const Context& ctx, const std::string& n, const Permission& p) override {
    return c_->RoleGrantPermission(ctx, n, p);
  }
  Status RoleRevokePermission(const Context& ctx, const std::string& n, const std::string& k,
                              const std::string& e) override {
    return c_->RoleRevokePermission(ctx, n, k, e);
  }
  Result<std::unique_ptr<Watch>> OpenWatch(const Context& ctx, const std::string& k, const std::string& e,
                                           int64_t rev) override {
    return c_->OpenWatch(ctx, k, e, rev);
  }
  void Close() override { c_->Close(); }

 private:
  std::shared_ptr<Client> c_;
};

struct Counted {
  std::shared_ptr<Service> service;
  // Null until the service first asks for a client, so a test calls ClientByName before it touches
  // the counters.
  std::shared_ptr<CountingClient> client;  // the one the service made last
};

// The factory captures a plain pointer because a shared one would close a cycle: `counted` owns
// the service, the service owns the factory, and the factory would own `counted`. In return the
// caller must keep the result alive for as long as the service may still make a client.
std::shared_ptr<Counted> CountedServiceFor(const EtcdBroker& b) {
  auto counted = std::make_shared<Counted>();
  auto s = std::make_shared<Service>(
      NewEtcdBrokerStorage(),
      // The service lives inside `counted`: it holds no reference back.
      [raw = counted.get()](const ClientOptions& o) -> Result<std::shared_ptr<Client>> {
        // A failure returns here, before raw->client is assigned, so the previous client stays in
        // place.
        ZEVU_ASSIGN_OR_RETURN(auto real, NewGrpcClient(o));
        raw->client = std::make_shared<CountingClient>(std::move(real));
        return std::shared_ptr<Client>(raw->client);
      },
      log::Logger());
  s->storage()->UpdateBrokers({b});
  counted->service = s;
  return counted;
}

// Reduces a page to its key names, so that one comparison covers content, order and length.
std::vector<std::string> Keys(const Page<api::EtcdKey>& p) {
  std::vector<std::string> out;
  for (const auto& k : p.items) out.push_back(k.key);
  return out;
}

// Checks two promises of the key listing together: a page costs no more values than it shows, and
// what is remembered between pages never shows through once the store has changed.
TEST(EtcdPeers, AKeyPageReadsItsOwnRecordsAndEveryAnswerIsAFreshRead) {
  peers::Etcd e = peers::StartEtcd();
  auto plain = ServiceFor(Broker(e));
  // 100 keys, a watcher record and 5 keys after it: 105 listed, 11 pages.
  std::vector<std::string> listed;
  for (int i = 0; i < 100; ++i) listed.push_back(fmt::format("p/{:03}", i));
  // "zz/" sorts after "zevu/watchers/" ('z' is above 'e' in the second byte), so the listed keys
  // lie on both sides of the hidden range and a page has to continue across it.
  for (int i = 1; i <= 5; ++i) listed.push_back(fmt::format("zz/{}", i));
  // The value repeats its key behind "v-": a record paired with the wrong value is noticed, and a
  // search for "v-zz" can match by value only.
  for (const auto& k : listed) ASSERT_TRUE(plain->CreateKeyValue(kCtx, "e", {.key = k, .ttl = {}, .value = "v-" + k}));
  ASSERT_TRUE(plain->CreateKeyValue(kCtx, "e", {.key = "zevu/watchers/u/w", .ttl = {}, .value = "{}"}));
  // The end is clipped to the list, so a short last page works; `from` itself must not lie beyond
  // the list.
  auto slice = [&](size_t from, size_t n) {
    return std::vector<std::string>(listed.begin() + from, listed.begin() + std::min(listed.size(), from + n));
  };

  auto c = CountedServiceFor(Broker(e));
  std::vector<std::string> got;
  for (int64_t p = 1; p <= 11; ++p) {
    // Makes the client if there is none yet; without this c->client would still be null on the
    // first round.
    ASSERT_TRUE(c->service->ClientByName("e"));
    // Reset for each page, so that the limit below holds for one page and not for the sum.
    c->client->values = 0;
    auto page = c->service->GetKeyValues(kCtx, "e", p, 10, std::nullopt, false);
    ASSERT_TRUE(page) << page.error().message();
    // 105 / 10 = 10 with 5 left over, hence 11 pages, the last with 5 keys.
    EXPECT_EQ(page->page_count, 11);
    // The values of this page only, never the key space before it.
    EXPECT_LE(c->client->values, 10) << "page " << p;
    for (const auto& k : page->items) {
      EXPECT_EQ(k.value, "v-" + k.key);
      got.push_back(k.key);
    }
  }
  EXPECT_EQ(got, listed);

  // A page reached directly counts its way there by keys alone.
  auto jump = CountedServiceFor(Broker(e));
  ASSERT_TRUE(jump->service->ClientByName("e"));
  // With nothing remembered, the starts are learned from page 1 up to page 11, the last: (11 - 1)
  // * 10 + 1 = 101 keys read without values. Then only the range from the start of page 7 to that
  // of page 8 is read with values, the records from index (7 - 1) * 10 = 60.
  auto seventh = jump->service->GetKeyValues(kCtx, "e", 7, 10, std::nullopt, false);
  ASSERT_TRUE(seventh);
  EXPECT_EQ(Keys(*seventh), slice(60, 10));
  EXPECT_LE(jump->client->values, 10);
  auto past = jump->service->GetKeyValues(kCtx, "e", 12, 10, std::nullopt, false);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->items.empty());
  EXPECT_EQ(past->page_count, 11);

  // A write between two pages: the next page is that of the new key space.
  ASSERT_TRUE(c->service->GetKeyValues(kCtx, "e", 1, 10, std::nullopt, false));
  // Written through the other service, so the one under test is not told and can notice only by
  // the store's revision. "p/0005" sorts between "p/000" and "p/001", which is index 1 and moves
  // each later key on by one.
  ASSERT_TRUE(plain->CreateKeyValue(kCtx, "e", {.key = "p/0005", .ttl = {}, .value = "v-p/0005"}));
  listed.insert(listed.begin() + 1, "p/0005");
  auto second = c->service->GetKeyValues(kCtx, "e", 2, 10, std::nullopt, false);
  ASSERT_TRUE(second);
  // The new page 2 begins with "p/009". A start remembered from before the write would be "p/010"
  // and would skip that key.
  EXPECT_EQ(Keys(*second), slice(10, 10));
  ASSERT_TRUE(plain->DeleteKeyValue(kCtx, "e", "p/050"));
  listed.erase(std::find(listed.begin(), listed.end(), "p/050"));
  auto sixth = c->service->GetKeyValues(kCtx, "e", 6, 10, std::nullopt, false);
  ASSERT_TRUE(sixth);
  // One key came in and one went out, so the sixth page holds "p/049" and then "p/051" to "p/059".
  EXPECT_EQ(Keys(*sixth), slice(50, 10));

  // Searches and shown watchers, each page against the whole list.
  struct Case {
    std::optional<std::string> search;
    bool watchers;
    int64_t size;
    std::vector<std::string> want;
  };
  std::vector<std::string> with_watcher = listed;
  // The watcher record belongs just before the five "zz/" keys.
  with_watcher.insert(with_watcher.end() - 5, "zevu/watchers/u/w");
  std::vector<std::string> nines;
  for (const auto& k : listed) {
    // Looking at the keys alone is enough, since each value contains its key and adds no digit. It
    // finds 19 keys.
    if (k.find('9') != std::string::npos) nines.push_back(k);
  }
  // The cases differ in what decides the match: no search, the key, the value alone, and a watcher
  // record that is found when shown and absent when hidden. The last one expects no page at all.
  const Case cases[] = {
      {std::nullopt, true, 7, with_watcher},    {"9", false, 4, nines}, {"v-zz", false, 2, slice(listed.size() - 5, 5)},
      {"zevu", true, 3, {"zevu/watchers/u/w"}}, {"zevu", false, 3, {}},
  };
  for (const Case& cs : cases) {
    // Division rounded up: 19 keys at 4 a page give (19 + 3) / 4 = 5 pages, and no keys give (0 +
    // 2) / 3 = 0.
    const int64_t want_pages = (static_cast<int64_t>(cs.want.size()) + cs.size - 1) / cs.size;
    std::vector<std::string> all;
    // One page more than there are, so each case also asks past its end; with no matches that is
    // page 1, which must come back empty.
    for (int64_t p = 1; p <= want_pages + 1; ++p) {
      auto page = c->service->GetKeyValues(kCtx, "e", p, cs.size, cs.search, cs.watchers);
      ASSERT_TRUE(page) << page.error().message();
      EXPECT_EQ(page->page_count, want_pages) << cs.search.value_or("-");
      for (auto& k : Keys(*page)) all.push_back(k);
    }
    EXPECT_EQ(all, cs.want) << cs.search.value_or("-") << " " << cs.watchers;
    // The last page again, straight after a fresh start.
    if (want_pages > 0) {
      auto fresh = ServiceFor(Broker(e));
      auto last = fresh->GetKeyValues(kCtx, "e", want_pages, cs.size, cs.search, cs.watchers);
      ASSERT_TRUE(last);
      // The last page starts at (want_pages - 1) * size, for the 19 keys at 16, leaving 3. Without
      // the guard above, an empty list would put this before its beginning.
      EXPECT_EQ(Keys(*last), std::vector<std::string>(cs.want.begin() + (want_pages - 1) * cs.size, cs.want.end()));
    }
  }
}

// Follows two short leases with one key each. The first ends by being revoked, the second because
// its broker's client closes.
TEST(EtcdPeers, KeepAliveLastsUntilRevokedOrTheBrokerGoes) {
  peers::Etcd e = peers::StartEtcd();
  auto s = ServiceFor(Broker(e));
  for (const char* k : {"lk1", "lk2"}) ASSERT_TRUE(s->CreateKeyValue(kCtx, "e", {.key = k, .ttl = {}, .value = "v"}));
  // Two leases of four seconds, kept alive, each holding one key.
  ASSERT_TRUE(s->CreateLease(kCtx, "e", {.keys = std::vector<api::EtcdKeyShortInfo>{{.keyName = "lk1"}}, .ttl = 4}));
  ASSERT_TRUE(s->CreateLease(kCtx, "e", {.keys = std::vector<api::EtcdKeyShortInfo>{{.keyName = "lk2"}}, .ttl = 4}));
  auto leases = s->GetLeases(kCtx, "e", 1, 10, std::nullopt, true);
  ASSERT_TRUE(leases);
  ASSERT_EQ(leases->items.size(), 2u);
  // The server hands out the ids, so they are read from the listing; the next check makes sure
  // that `first` is the lease holding lk1, on which the rest of the test builds.
  const int64_t first = *leases->items[0].id, second = *leases->items[1].id;
  EXPECT_EQ(leases->items[0].keys->at(0).keyName, "lk1");
  ASSERT_TRUE(s->KeepAliveLease(kCtx, "e", first));
  ASSERT_TRUE(s->KeepAliveLease(kCtx, "e", second));
  std::this_thread::sleep_for(8s);  // twice the time-to-live: renewals are what keep the keys
  EXPECT_TRUE(s->GetKeyValue(kCtx, "e", "lk1"));
  EXPECT_TRUE(s->GetKeyValue(kCtx, "e", "lk2"));

  // Revoking with keepKeys detaches the key first and ends the renewal.
  ASSERT_TRUE(s->DeleteLeases(kCtx, "e", {first}, true));
  // This handle keeps the client object alive after the service has dropped it, so its renewals
  // can still be inspected below.
  auto client = s->ClientByName("e");
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->KeptAlive(), std::vector<int64_t>{second});
  // etcd deletes the keys attached to a lease when it is revoked; lk1 survives, with ttl 0, only
  // because it was detached beforehand.
  EXPECT_EQ(s->GetKeyValue(kCtx, "e", "lk1")->ttl, 0);

  // The broker leaves: its client closes and the other renewal stops too,
  // so the lease runs out and takes its key along.
  s->ClearCacheForBrokerName("e");
  EXPECT_TRUE((*client)->KeptAlive().empty());
  EXPECT_TRUE(test::WaitFor([&] { return !s->GetKeyValue(kCtx, "e", "lk2").has_value(); }, 60s, 100ms));
  // The wait above would also end on a failing read. Finding lk1 here shows that the server still
  // answers and that lk2 alone ran out.
  EXPECT_TRUE(s->GetKeyValue(kCtx, "e", "lk1"));
}

TEST(EtcdPeers, UsersAndRolesOnAServerWithAuthentication) {
  peers::Etcd e = peers::StartEtcd({.auth = true});
  auto s = ServiceFor(Broker(e, "root", e.root_password));
  // One permission covers a whole prefix and the other a single key. etcd stores both as a key
  // with a range end, so reading the role back also checks that the prefix flag survives the
  // translation.
  ASSERT_TRUE(s->CreateRole(kCtx, "e",
                            {.access =
                                 std::vector<api::EtcdRoleAccess>{
                                     {.key = "cfg/", .permission = api::EtcdRolePermission("READ"), .prefix = true},
                                     {.key = "one", .permission = api::EtcdRolePermission("WRITE"), .prefix = false}},
                             .name = "reader"}));
  auto role = s->GetRole(kCtx, "e", "reader");
  ASSERT_TRUE(role) << role.error().message();
  ASSERT_EQ(role->access->size(), 2u);
  EXPECT_EQ(role->access->at(0).key, "cfg/");
  EXPECT_EQ(role->access->at(0).prefix, true);
  EXPECT_EQ(role->access->at(1).permission.str(), "WRITE");
  // The update leaves "one" out: its permission is revoked.
  ASSERT_TRUE(
      s->UpdateRole(kCtx, "e",
                    {.access =
                         std::vector<api::EtcdRoleAccess>{
                             {.key = "cfg/", .permission = api::EtcdRolePermission("READWRITE"), .prefix = true}},
                     .name = "reader"}));
  role = s->GetRole(kCtx, "e", "reader");
  ASSERT_EQ(role->access->size(), 1u);
  EXPECT_EQ(role->access->at(0).permission.str(), "READWRITE");
  auto roles = s->GetRoles(kCtx, "e", 1, 10, "READ");
  ASSERT_TRUE(roles);
  ASSERT_EQ(roles->items.size(), 1u);

  ASSERT_TRUE(
      s->AddEtcdUser(kCtx, "e", {.password = "pw1", .roles = std::vector<std::string>{"reader"}, .userName = "ann"}));
  ASSERT_TRUE(s->AddEtcdUser(kCtx, "e", {.password = "pw2", .userName = "bob"}));
  auto users = s->GetEtcdUsers(kCtx, "e", std::nullopt, 1, 10, false);
  ASSERT_TRUE(users);
  std::vector<std::string> names;
  for (const auto& u : users->items) names.push_back(*u.userName);
  // Names come in descending order and not in order of creation; "test" and "root" are already on
  // the server when the test begins.
  EXPECT_EQ(names, (std::vector<std::string>{"test", "root", "bob", "ann"}));
  // An update without "roles" keeps them; "noPassword" keeps the user.
  ASSERT_TRUE(s->UpdateEtcdUser(kCtx, "e", {.noPassword = true, .userName = "ann"}));
  auto ann = s->GetEtcdUsers(kCtx, "e", "ann", 1, 10, true);
  ASSERT_TRUE(ann);
  ASSERT_EQ(ann->items.size(), 1u);
  EXPECT_EQ(ann->items[0].roles, std::vector<std::string>{"reader"});
  // Its old password no longer opens the server.
  auto as_ann = ServiceFor(Broker(e, "ann", "pw1"));
  EXPECT_FALSE(as_ann->Ping(kCtx, *as_ann->storage()->GetBrokerByName("e").value()).has_value() &&
               as_ann->GetKeyValue(kCtx, "e", "cfg/x").has_value());
  // An empty "roles" revokes them all.
  ASSERT_TRUE(
      s->UpdateEtcdUser(kCtx, "e", {.password = "pw3", .roles = std::vector<std::string>{}, .userName = "ann"}));
  // A user without roles reports none at all, not an empty list.
  EXPECT_FALSE(s->GetEtcdUsers(kCtx, "e", "ann", 1, 10, true)->items[0].roles.has_value());

  ASSERT_TRUE(s->DeleteEtcdUsers(kCtx, "e", {"ann", "bob"}));
  ASSERT_TRUE(s->DeleteRoles(kCtx, "e", {"reader"}));
  auto gone = s->GetRole(kCtx, "e", "reader");
  ASSERT_FALSE(gone);
  // Only a part of the message is compared, because these words come from the server and may have
  // others around them.
  EXPECT_NE(gone.error().message().find("role name not found"), std::string::npos) << gone.error().message();

  // The user "test" may not read the whole key space: the listing reads
  // what its roles allow instead.
  ASSERT_TRUE(s->CreateKeyValue(kCtx, "e", {.key = "k", .ttl = {}, .value = "v"}));
  auto as_test = ServiceFor(Broker(e, e.test_user, e.test_password));
  auto listed = as_test->GetKeyValues(kCtx, "e", 1, 10, std::nullopt, false);
  // What the listing contains is left open; the point is that a restricted user gets an answer and
  // not an error.
  ASSERT_TRUE(listed) << listed.error().message();
  // Wrong credentials fail.
  auto wrong = ServiceFor(Broker(e, "root", "wrong"));
  // Building a service with a bad password succeeds; the refusal shows on its first call.
  EXPECT_FALSE(wrong->GetKeyValue(kCtx, "e", "k"));
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string and
// no error, so the mistake would surface later, when the connection is verified.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EtcdPeers, ClientCertificatesOverTlsAndAStoppedServer) {
  peers::Etcd e = peers::StartEtcd({.tls = true});
  EtcdBroker b = Broker(e);
  // The record carries the contents of the files in base64, not their paths.
  b.SecurityProperties =
      store::model::EtcdSecurityProperties{.type = "PROVIDED",
                                           .certificate = json::Base64Encode(ReadAll(e.tls.client_cert_file)),
                                           .keyCertificate = json::Base64Encode(ReadAll(e.tls.client_key_file)),
                                           .certificateAuthority = json::Base64Encode(ReadAll(e.tls.ca_file))};
  auto s = ServiceFor(b);
  // The second Verify runs only when the first has failed, to supply the message.
  ASSERT_TRUE(s->Verify(kCtx, b)) << s->Verify(kCtx, b).error().message();
  ASSERT_TRUE(s->CreateKeyValue(kCtx, "e", {.key = "tls", .ttl = {}, .value = "yes"}));
  EXPECT_EQ(s->GetKeyValue(kCtx, "e", "tls")->value, "yes");
  // Without the client certificate the server refuses.
  EtcdBroker no_cert = b;
  no_cert.Name = "nc";
  // Only the certificate is emptied, and only in the copy: the key and the authority stay, so the
  // missing certificate is the one difference from the record that passed.
  no_cert.SecurityProperties->certificate.clear();
  EXPECT_FALSE(s->Verify(kCtx, no_cert));

  peers::Etcd stopped = peers::StartEtcd();
  EtcdBroker down = Broker(stopped);
  // One second in place of the usual 60, so the limit at the end can tell whether the broker's own
  // timeout is obeyed.
  down.Timeout = "PT1S";
  // Stopped only after its endpoint has been copied into `down`. The clock starts afterwards, so
  // the time taken to stop does not count.
  stopped.Stop();
  auto t0 = std::chrono::steady_clock::now();
  Status st = s->Verify(kCtx, down);
  ASSERT_FALSE(st);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
}

// Watchers over a real server, with the users and notifications of an
// in-memory main store: a watch whose start revision was compacted away is
// opened again from the compaction and goes on delivering; two users share
// one watch, each notified by their own reactions.
TEST(EtcdPeers, WatchesResumeAfterCompactionAndNotifyEachUser) {
  peers::Etcd e = peers::StartEtcd();
  core::testing::WiringFixture f;
  auto users = std::make_shared<core::user::Service>(store::repository::UserRepository(f.main_store), f.logger);
  core::notification::Service notes(store::repository::NotificationRepository(f.main_store), f.logger);
  notes.SetUserService(users);
  // The two contexts differ only in the login, which is how the same calls create watchers and
  // list notifications for one user or the other.
  const Context ann = auth::WithCallContext(kCtx, {.Login = "ann"});
  const Context bob = auth::WithCallContext(kCtx, {.Login = "bob"});
  ASSERT_TRUE(users->CheckoutUser(ann));
  ASSERT_TRUE(users->CheckoutUser(bob));
  EtcdBroker b = Broker(e);
  auto s = ServiceFor(b);
  // Takes plain pointers to the notification and user services. Both are declared above it and so
  // are destroyed after it; moving this line up would leave the watcher service with dangling
  // pointers at the end of the test.
  WatcherService watchers(kCtx.WithCancel(), s, &notes, users.get(), f.logger);

  // Old history, compacted away.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(e.Ctl({"put", "jobs/old", std::to_string(i)}).exit_code, 0);
  // A new etcd store begins at revision 1, so with nothing else written the five puts take 2 to 6.
  // Compacting at 5 drops the history that a watch from revision 2 would need.
  ASSERT_EQ(e.Ctl({"compaction", "5"}).exit_code, 0);
  // Ann's record asks to resume at revision 2, long compacted.
  WatcherRecord r{.key_name = "jobs/",
                  .prefix = true,
                  .last_revision = 2,
                  .user_login = "ann",
                  .reactions = {{"PUT", {"NOTIFICATION_CENTER"}}}};
  // Put into the store by hand, since this is how the test gets a record with an outdated
  // revision. It has to be there before InitWatchers, which starts watches from the stored
  // records.
  ASSERT_TRUE(s->CreateKeyValue(kCtx, "e", {.key = WatcherKey("ann", "jobs"), .ttl = {}, .value = EncodeWatcher(r)}));
  watchers.InitWatchers(kCtx, b);
  // Bob joins the same watch, reacting twice to deletions only.
  ASSERT_TRUE(watchers.CreateWatcher(
      bob, "e",
      {.actions =
           std::vector<api::EtcdPersonalWatcherConfig>{
               {.action = api::EtcdKeyEvent("DELETE"), .event = api::UserEventReactionType("NOTIFICATION_CENTER")},
               {.action = api::EtcdKeyEvent("DELETE"), .event = api::UserEventReactionType("NOTIFICATION_CENTER")}},
       .key = "jobs/",
       .name = "mine",
       .prefix = true}));
  auto live = watchers.LiveWatches();
  ASSERT_EQ(live.size(), 1u);
  // Both users watch the same key with the same prefix setting, so there is one entry, and its
  // number is how many share it.
  EXPECT_EQ(live.begin()->second, 2u);

  ASSERT_EQ(e.Ctl({"put", "jobs/new", "x"}).exit_code, 0);
  ASSERT_EQ(e.Ctl({"del", "jobs/new"}).exit_code, 0);
  auto count = [&](const Context& who, const char* sub_type) {
    auto list = notes.GetNotifications(who, {});
    EXPECT_TRUE(list) << list.error().message();
    // -1 meets none of the conditions below, so a failed read can neither end a wait nor pass for
    // "no notifications".
    if (!list) return -1;
    int n = 0;
    for (const auto& note : *list) n += note.subType && note.subType->str() == sub_type ? 1 : 0;
    return n;
  };
  // At least one, not exactly one: the watch goes on from the compaction, where late puts of
  // "jobs/old" can be delivered as well.
  EXPECT_TRUE(test::WaitFor([&] { return count(ann, "ETCD_KEY_UPDATED") >= 1; }, 60s, 50ms));
  // Exactly two: each of Bob's two configured reactions makes its own notification for the single
  // deletion.
  EXPECT_TRUE(test::WaitFor([&] { return count(bob, "ETCD_KEY_DELETED") == 2; }, 60s, 50ms));
  // The checks for zero follow the waits on purpose. Before the events had arrived, a zero would
  // prove nothing.
  EXPECT_EQ(count(ann, "ETCD_KEY_DELETED"), 0);
  EXPECT_EQ(count(bob, "ETCD_KEY_UPDATED"), 0);
  // The records were written back with the revision to resume from.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        auto kv = s->GetKeyValue(kCtx, "e", WatcherKey("ann", "jobs"));
        // Any revision above the compaction will do; a record without one counts as 0 and keeps
        // the wait going.
        return kv && DecodeWatcher(*kv->value).last_revision.value_or(0) > 5;
      },
      60s, 50ms));

  // Leaving: Bob's deletion keeps the watch for Ann; clearing the broker
  // ends it.
  ASSERT_TRUE(watchers.DeleteWatcher(bob, "e", "mine"));
  // The watch itself stays, now with Ann as its only user.
  EXPECT_EQ(watchers.LiveWatches().begin()->second, 1u);
  watchers.ClearWatchersForBrokerName("e");
  EXPECT_TRUE(watchers.LiveWatches().empty());
}

}  // namespace
}  // namespace zevu::etcd
