// The family's registration through the Wiring, and the whole application
// serving a real etcd server through the HTTP interface: verification,
// keys paged in key order, leases, roles and users, and a personal watcher
// whose key change becomes the user's notification.
#include "libs/brokers/etcd/register.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/testing/wiring_fixture.h"
#include "tests/peers/etcd.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

// The helpers of each test file live in a namespace of their own: the
// family's peer test sources share one program and one unity batch.
namespace zevu::etcd::register_test {
namespace {

using namespace std::chrono_literals;

// The checks read the fixture's registries rather than the Wiring, so they show that what Register
// files through the Wiring reaches the objects the fixture owns. The statistic builder list must
// hold exactly one entry, which also catches a family that files itself twice.
TEST(EtcdRegistration, FilesAdapterStatisticBuilderAndHandler) {
  core::testing::WiringFixture f;
  core::Wiring w = f.Wiring();
  ASSERT_TRUE(Register(w));
  auto adapter = f.adapters.Get(core::BrokerType::kEtcd);
  // The lookup can fail, so it is asserted before the next line dereferences it.
  ASSERT_TRUE(adapter);
  EXPECT_EQ((*adapter)->GetBrokerType(), core::BrokerType::kEtcd);
  ASSERT_EQ(f.statistic_builders.size(), 1u);
  EXPECT_EQ(f.statistic_builders[0]->GetBrokerType(), core::BrokerType::kEtcd);
  EXPECT_NE(f.operations.etcd(), nullptr);
}

// One HTTP/1.1 request with a JSON body; the whole answer.
std::string Http(int port, const std::string& method, const std::string& path, const std::string& body = "") {
  // Call sites keep the port as an int; it is narrowed here, the one place where raw requests are
  // sent.
  return test::RawCall(static_cast<uint16_t>(port), method, path, body);
}

// Looks at the status line alone. Only 200 counts as success, so an answer with another 2xx code
// fails the test.
bool Ok(const std::string& r) { return r.starts_with("HTTP/1.1 200"); }
bool Has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }

// Collects the keys in the order the answer lists them, which is what lets the paging check
// compare order as well as content. The pattern wants a quote right after key, so a "keyName"
// field does not match.
std::vector<std::string> KeysOf(const std::string& r) {
  std::vector<std::string> out;
  std::regex re("\"key\":\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(r.begin(), r.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// A broker as the store would hold it. The property map is put in place before the first Set, and
// PT3S is three seconds in ISO 8601.
store::model::Broker Row(std::string name, std::string host) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = "ETCD";
  b.Properties.map.emplace();
  b.Properties.Set("etcd.host", std::move(host));
  b.Properties.Set("etcd.timeout", "PT3S");
  b.Enabled = true;
  return b;
}

// Reads the store's revision from the header that etcd sends with a get, so the key asked for need
// not exist. The revision grows with each change to the key space, which makes it a cheap test for
// silence. Output without a revision gives -1.
int64_t Revision(const peers::Etcd& e) {
  auto r = e.Ctl({"get", "none", "-w", "json"});
  std::smatch m;
  std::regex re("\"revision\":([0-9]+)");
  if (!std::regex_search(r.out, m, re)) return -1;
  return std::stoll(m[1]);
}

TEST(EtcdRegistration, TheApplicationServesARealServer) {
  peers::Etcd etcd = peers::StartEtcd();
  peers::Etcd stopped = peers::StartEtcd();
  // The endpoint is taken while the server still runs. After Stop it is a well-formed address with
  // nobody behind it.
  const std::string stopped_endpoint = stopped.Endpoint();
  stopped.Stop();

  test::RunningApp app("zevu-etcd");
  Status up = app.Start({.brokers = {Row("kv", etcd.Endpoint()), Row("gone", stopped_endpoint)}});
  ASSERT_TRUE(up) << up.error().message();
  const int port = app.port();

  // The stopped server failed its check at start-up and is not usable.
  std::string gone = Http(port, "GET", "/core/etcd/keys/gone?page=1&limit=10");
  EXPECT_TRUE(Has(gone, "\"ETCD_BROKER_NOT_FOUND\"")) << gone;

  // Keys: written out of order, paged in key order.
  std::vector<std::string> want;
  // Written from k11 down to k00, so an answer in order of creation would fail. The zero padding
  // makes byte order equal to number order; without it k10 would come before k2.
  for (int i = 11; i >= 0; --i) {
    std::string k = "k" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string r = Http(port, "POST", "/core/etcd/keys/kv", R"({"key":")" + k + R"(","value":"v)" + k + "\"}");
    ASSERT_TRUE(Ok(r)) << r;
  }
  for (int i = 0; i < 12; ++i) want.push_back("k" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  std::vector<std::string> got;
  // Twelve keys at five a page make pages of 5, 5 and 2, hence the page count of 3. Joining the
  // three pages must give each key once, with none lost or repeated at a page border.
  for (int p = 1; p <= 3; ++p) {
    std::string r = Http(port, "GET", "/core/etcd/keys/kv?page=" + std::to_string(p) + "&limit=5&search=k");
    ASSERT_TRUE(Ok(r)) << r;
    EXPECT_TRUE(Has(r, "\"pageCount\":3")) << r;
    for (auto& k : KeysOf(r)) got.push_back(k);
  }
  EXPECT_EQ(got, want);
  // k00 exists from the loop above, so the create is refused and its value stays as it was.
  std::string dup = Http(port, "POST", "/core/etcd/keys/kv", R"({"key":"k00","value":"x"})");
  EXPECT_TRUE(dup.starts_with("HTTP/1.1 400")) << dup;
  EXPECT_TRUE(Has(dup, "etcd key k00 already exist")) << dup;
  std::string one = Http(port, "GET", "/core/etcd/keys/kv/k03");
  EXPECT_TRUE(Has(one, "\"value\":\"vk03\"")) << one;
  EXPECT_TRUE(Ok(Http(port, "DELETE", "/core/etcd/keys/kv/k03")));
  std::string missing = Http(port, "GET", "/core/etcd/keys/kv/k03");
  EXPECT_TRUE(missing.starts_with("HTTP/1.1 404")) << missing;
  EXPECT_TRUE(Has(missing, "ETCD_KEY_DOES_NOT_EXIST")) << missing;

  // Leases: granted with a key, listed, kept alive, revoked with the key.
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/etcd/leases/kv", R"({"ttl":60,"keys":[{"keyName":"k04"}]})")));
  std::string leases = Http(port, "GET", "/core/etcd/leases/kv?page=1&perPage=10");
  ASSERT_TRUE(Has(leases, "\"keyName\":\"k04\"")) << leases;
  // The keys above were created without a ttl and so without a lease. The lease just granted is
  // the only one, and the first id in the answer is its id.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(leases, m, std::regex("\"id\":([0-9]+)"))) << leases;
  const std::string id = m[1];
  EXPECT_TRUE(Ok(Http(port, "PUT", "/core/etcd/leases/kv/" + id + "/keeaplive")));
  EXPECT_TRUE(Ok(Http(port, "DELETE", "/core/etcd/leases/kv", "[" + id + "]")));
  // In etcd a revoked lease takes its attached keys along, so k04 is gone without a delete of its
  // own.
  EXPECT_TRUE(Has(Http(port, "GET", "/core/etcd/keys/kv/k04"), "ETCD_KEY_DOES_NOT_EXIST"));

  // Roles and users.
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/etcd/roles/kv",
                      R"({"name":"r1","access":[{"key":"app/","permission":"READ","prefix":true}]})")));
  std::string role = Http(port, "GET", "/core/etcd/roles/kv/r1");
  EXPECT_TRUE(Has(role, R"("key":"app/")") && Has(role, R"("prefix":true)")) << role;
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/etcd/users/kv", R"({"userName":"u1","password":"p1","roles":["r1"]})")));
  std::string users = Http(port, "GET", "/core/etcd/users/kv?page=1&perPage=10");
  EXPECT_TRUE(Has(users, R"("roles":["r1"],"userName":"u1")")) << users;
  // Empty pages and a user without roles are written with null lists.
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/etcd/users/kv", R"({"userName":"u2","password":"p2"})")));
  // The counts follow from the steps above: of twelve keys k03 was deleted and k04 went with its
  // lease, leaving ten, which is two pages of five. A page past the end keeps the true page count,
  // while a search without a match has none. These rows therefore depend on running at this point.
  const struct {
    const char* path;
    const char* body;
  } nulls[] = {
      {"/core/etcd/keys/kv?page=9&limit=5", R"({"items":null,"pageCount":2})"},
      {"/core/etcd/keys/kv?page=1&limit=5&search=nothing-has-this", R"({"items":null,"pageCount":0})"},
      {"/core/etcd/leases/kv?page=1&perPage=10", R"({"leases":null,"pageCount":0})"},
      {"/core/etcd/roles/kv?page=4&limit=10", R"({"items":null,"pageCount":1})"},
      {"/core/etcd/users/kv?page=3&perPage=10", R"({"items":null,"pageCount":1})"},
      {"/core/etcd/users/kv?page=1&perPage=10&search=u2",
       R"({"items":[{"roles":null,"userName":"u2"}],"pageCount":1})"},
  };
  for (const auto& n : nulls) {
    // The whole body is compared, with its closing newline, so that a null list cannot turn into
    // an empty one unnoticed.
    test::Answer a = test::Call(static_cast<uint16_t>(port), "GET", n.path);
    EXPECT_EQ(a.status, 200) << n.path;
    EXPECT_EQ(a.body, std::string(n.body) + "\n") << n.path;
  }
  // Asking for one missing role is an error, unlike the role list, which passes over a role that
  // vanished while it was being read.
  std::string no_role = Http(port, "GET", "/core/etcd/roles/kv/nope");
  EXPECT_TRUE(Has(no_role, "ETCD_REQUEST_ERROR")) << no_role;

  // A personal watcher: a put under its prefix reaches the user's
  // notifications.
  std::string w = Http(
      port, "POST", "/core/etcd/watchers/kv",
      R"({"name":"w/1","key":"watched/","prefix":true,"actions":[{"action":"PUT","event":"NOTIFICATION_CENTER"}]})");
  ASSERT_TRUE(Ok(w)) << w;
  std::string listed = Http(port, "GET", "/core/etcd/watchers/kv?page=1&limit=10");
  EXPECT_TRUE(Has(listed, R"("name":"w/1")")) << listed;
  // The slash in the watcher's name is sent as %2F, so that the name stays one segment of the
  // path.
  ASSERT_TRUE(Ok(Http(port, "GET", "/core/etcd/watchers/kv/w%2F1")));
  std::string no_actions = Http(port, "POST", "/core/etcd/watchers/kv", R"({"name":"w2","key":"k05"})");
  EXPECT_TRUE(Has(no_actions, "VALIDATION_ERROR")) << no_actions;
  // The same name and settings as the first watcher. The empty substr only makes the left side a
  // std::string, so that + can join the literal.
  std::string twice = Http(
      port, "POST", "/core/etcd/watchers/kv",
      w.substr(0, 0) +
          R"({"name":"w/1","key":"watched/","prefix":true,"actions":[{"action":"PUT","event":"NOTIFICATION_CENTER"}]})");
  EXPECT_TRUE(Has(twice, "ETCD_WATCHER_ALREADY_EXIST")) << twice;
  // Written straight to the server, past the application, so the notification can only come from
  // the watch itself.
  ASSERT_EQ(etcd.Ctl({"put", "watched/a", "1"}).exit_code, 0);
  std::string notes;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        notes = Http(port, "GET", "/core/notifications");
        return Has(notes, "ETCD_KEY_UPDATED") && Has(notes, "watched/a");
      },
      15s, 100ms))
      << notes;

  // A watcher whose prefix covers the watchers' own records: its records'
  // write-backs do not feed the watch, so the revision settles.
  ASSERT_TRUE(Ok(Http(
      port, "POST", "/core/etcd/watchers/kv",
      R"({"name":"all","key":"zevu/","prefix":true,"actions":[{"action":"PUT","event":"NOTIFICATION_CENTER"}]})")));
  // One put inside the watched prefix sets the watch going; a loop of write-backs would then keep
  // raising the revision.
  ASSERT_EQ(etcd.Ctl({"put", "zevu/other", "1"}).exit_code, 0);
  int64_t last = -1;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        int64_t a = Revision(etcd);
        std::this_thread::sleep_for(700ms);
        int64_t b = Revision(etcd);
        last = b;
        // Equal readings 700 ms apart mean that nothing was written in between. The test for a
        // positive value keeps two failed readings, both -1, from passing as a settled revision.
        return a == b && a > 0;
      },
      15s, 10ms))
      << last;
  EXPECT_TRUE(Ok(Http(port, "DELETE", "/core/etcd/watchers/kv/all")));
  // No watcher has this name: deleting an absent one still answers 200.
  EXPECT_TRUE(Ok(Http(port, "DELETE", "/core/etcd/watchers/kv/never")));

  Status result = app.Stop();
  ASSERT_TRUE(result) << result.error().message();
  {
    // Read after the stop, the rows show what start-up verification stored: false for the server
    // that was down, true for the one that answered.
    auto rows = app.Brokers();
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) {
      if (r.Name == "gone") EXPECT_FALSE(r.Verified);
      if (r.Name == "kv") EXPECT_TRUE(r.Verified);
    }
  }
}

}  // namespace
}  // namespace zevu::etcd::register_test
