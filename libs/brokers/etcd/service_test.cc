// The parts of the family that need no server: the error mapping, paging,
// prefix ends, the stored watcher form, time-outs, broker equality and the
// TLS set-up's refusals.
#include "libs/brokers/etcd/service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "libs/brokers/etcd/adapter.h"
#include "libs/brokers/etcd/errors.h"
#include "libs/brokers/etcd/tls.h"
#include "libs/brokers/etcd/watchers.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/json/types.h"

namespace zevu::etcd {
namespace {

TEST(EtcdErrors, MapsTextsToCatalogueCodes) {
  struct Case {
    std::string text;
    apierror::Details details;
    std::string code;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"etcd key watcher w1 already exist",
       {{"brokerName", std::string("b")}, {"watcherName", std::string("w1")}},
       "ETCD_WATCHER_ALREADY_EXIST",
       400,
       "etcd key watcher w1 already exist"},
      {"etcd key watcher w2 does not exist",
       {},
       "ETCD_WATCHER_DOES_NOT_EXIST",
       404,
       "etcd key watcher w2 does not exist"},
      {"etcd key k1 does not exist", {}, "ETCD_KEY_DOES_NOT_EXIST", 404, "etcd key k1 does not exist"},
      {"etcd key k1 already exists",
       {{"keyName", std::string("k2")}},
       "ETCD_KEY_ALREADY_EXIST",
       400,
       "etcd key k2 already exist"},
      {"redis broker not found: b", {}, "ETCD_BROKER_NOT_FOUND", 404, "etcd broker not found"},
      {"broker not found: b", {}, "ETCD_BROKER_NOT_FOUND", 404, "etcd broker not found"},
      {"x: connection refused", {}, "ETCD_CONNECTION_ERROR", 500, "Connection error: x: connection refused"},
      {"Unable to create ETCD client: deadline",
       {},
       "ETCD_CONNECTION_ERROR",
       500,
       "Connection error: Unable to create ETCD client: deadline"},
      {"tls: failed to parse PRIVATE KEY",
       {{"brokerName", std::string("b")}},
       "ETCD_UNSUPPORTED_CERT_KEY_FORMAT",
       500,
       "Provided key format is not supported! Currently supporting: PKCS#8 (unencrypted), PKCS#1"},
      {"etcdserver: role name not found",
       {},
       "ETCD_REQUEST_ERROR",
       500,
       "An error occurred while requesting etcd server: etcdserver: role name not found"},
      {"No actions for personalWatcher provided.",
       {{"field", std::string("other")}},
       "VALIDATION_ERROR",
       400,
       "Exception thrown due to validation. No actions for personalWatcher provided."},
  };
  for (const auto& c : cases) {
    Error mapped = MapError(Error(c.text), c.details);
    const apierror::APIError* e = apierror::FromError(mapped);
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->code, c.code) << c.text;
    EXPECT_EQ(e->status, c.status) << c.text;
    EXPECT_EQ(e->message, c.message) << c.text;
    if (c.code == "VALIDATION_ERROR") EXPECT_EQ(std::get<std::string>(e->details.at("field")), "actions");
    if (c.code == "ETCD_UNSUPPORTED_CERT_KEY_FORMAT") EXPECT_TRUE(e->details.empty());
  }
}

TEST(EtcdPaging, CutsPagesFromOneWithTheFullPageCount) {
  struct Case {
    size_t count;
    std::optional<int64_t> page, size;
    size_t begin, end;
    int64_t pages;
  };
  const Case cases[] = {
      {7, 3, 3, 6, 7, 3},          // the last page holds one
      {7, 0, 3, 0, 3, 3},          // page 0 reads as 1
      {7, -2, 3, 0, 3, 3},         // so does a negative one
      {7, 4, 3, 7, 7, 3},          // past the end: empty, full page count
      {0, 1, 10, 0, 0, 0},         // nothing at all
      {25, {}, {}, 0, 10, 3},      // absent values: page 1 of 10
      {25, 2, 0, 10, 20, 3},       // a size below 1 counts as 10
      {5, INT64_MAX, 2, 5, 5, 3},  // a huge page number does not overflow
  };
  for (const auto& c : cases) {
    PageCut cut = CutPage(c.count, c.page, c.size);
    EXPECT_EQ(cut.begin, c.begin) << c.count << " " << c.page.value_or(-99);
    EXPECT_EQ(cut.end, c.end) << c.count << " " << c.page.value_or(-99);
    EXPECT_EQ(cut.page_count, c.pages) << c.count;
  }
}

TEST(EtcdKeys, PrefixEndIncrementsTheLastByteBelow0xFF) {
  EXPECT_EQ(PrefixEnd("a/"), "a0");
  EXPECT_EQ(PrefixEnd("abc"), "abd");
  EXPECT_EQ(PrefixEnd(std::string("a\xff", 2)), "b");
  EXPECT_EQ(PrefixEnd(std::string("\xff\xff", 2)), std::string(1, '\0'));
  EXPECT_EQ(PrefixEnd(""), std::string(1, '\0'));
}

TEST(EtcdWatchers, RecordsKeepTheirFormAndNamesRoundTrip) {
  WatcherRecord r{.key_name = "app/config",
                  .prefix = true,
                  .last_revision = 42,
                  .user_login = "ann",
                  .reactions = {{"PUT", {"NOTIFICATION_CENTER", "NOTIFICATION_CENTER"}}, {"DELETE", {"PUSH"}}}};
  const std::string text = EncodeWatcher(r);
  EXPECT_EQ(text, R"({"KeyName":"app/config","Prefix":true,"LastRevision":42,"UserLogin":"ann",)"
                  R"("EventReactions":{"DELETE":["PUSH"],"PUT":["NOTIFICATION_CENTER","NOTIFICATION_CENTER"]}})");
  EXPECT_EQ(DecodeWatcher(text), r);
  WatcherRecord fresh = r;
  fresh.last_revision.reset();
  EXPECT_NE(EncodeWatcher(fresh).find("\"LastRevision\":null"), std::string::npos);
  // Member names in any letter case.
  EXPECT_EQ(DecodeWatcher(R"({"keyname":"k","PREFIX":false,"userLogin":"u"})").key_name, "k");
  // Invalid records read as the empty watcher.
  EXPECT_EQ(DecodeWatcher("not json"), WatcherRecord{});
  EXPECT_EQ(DecodeWatcher(R"({"KeyName":"","UserLogin":"u"})"), WatcherRecord{});

  for (const std::string name : {"plain", "a/b", "50%/x", "%2F", "/"}) {
    const std::string key = WatcherKey("ops/team", name);
    EXPECT_TRUE(key.starts_with("zevu/watchers/ops%2Fteam/")) << key;
    EXPECT_EQ(WatcherNameOf(key), name) << key;
  }
}

TEST(EtcdBrokers, TimeoutsAndEquality) {
  EXPECT_EQ(BrokerTimeout(""), std::chrono::seconds(5));
  EXPECT_EQ(BrokerTimeout("nonsense"), std::chrono::seconds(5));
  EXPECT_EQ(BrokerTimeout("PT0S"), std::chrono::seconds(5));
  EXPECT_EQ(BrokerTimeout("PT2S"), std::chrono::seconds(2));

  EtcdBroker a;
  a.Name = "e";
  a.Host = "127.0.0.1:2379";
  a.SecurityProperties = store::model::EtcdSecurityProperties{.type = "PROVIDED", .certificate = "c"};
  EtcdBroker b = a;
  EXPECT_TRUE(EqualEtcdBroker(a, b));
  b.SecurityProperties->certificate = "d";
  EXPECT_FALSE(EqualEtcdBroker(a, b));
  b = a;
  b.Password = "new";
  EXPECT_FALSE(EqualEtcdBroker(a, b));
  b = a;
  b.SecurityProperties->type = "NONE";
  a.SecurityProperties->type = "NONE";
  b.SecurityProperties->certificate = "ignored for NONE";
  EXPECT_TRUE(EqualEtcdBroker(a, b));
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZEVU_TLS_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EtcdTls, ProvidedAndLocalStorageMaterial) {
  using store::model::EtcdSecurityProperties;
  // None at all, or "NONE": a plain connection.
  EXPECT_FALSE(GetTls(std::nullopt).value().has_value());
  EXPECT_FALSE(GetTls(EtcdSecurityProperties{.type = "NONE"}).value().has_value());

  const std::string ca = json::Base64Encode(Fixture("ca.pem"));
  const std::string cert = json::Base64Encode(Fixture("client-a.cert.pem"));
  const std::string key = json::Base64Encode(Fixture("client-a.key.pem"));
  auto full = GetTls(EtcdSecurityProperties{
      .type = "PROVIDED", .certificate = cert, .keyCertificate = key, .certificateAuthority = ca});
  ASSERT_TRUE(full) << full.error().message();
  ASSERT_TRUE(full->has_value());
  EXPECT_NE((*full)->private_key.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE((*full)->root_certs.find("BEGIN CERTIFICATE"), std::string::npos);
  // A certificate without its key: the authority alone.
  auto ca_only = GetTls(EtcdSecurityProperties{.type = "PROVIDED", .certificate = cert, .certificateAuthority = ca});
  ASSERT_TRUE(ca_only);
  EXPECT_TRUE((*ca_only)->cert_chain.empty());
  // No usable authority fails.
  EXPECT_FALSE(GetTls(EtcdSecurityProperties{.type = "PROVIDED"}));
  // An encrypted key is refused and answered as an unsupported format.
  std::string encrypted = json::Base64Encode(
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIBvTBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG9w0BBQwwHAQI\n"
      "-----END ENCRYPTED PRIVATE KEY-----\n");
  auto enc = GetTls(EtcdSecurityProperties{
      .type = "PROVIDED", .certificate = cert, .keyCertificate = encrypted, .certificateAuthority = ca});
  ASSERT_FALSE(enc);
  EXPECT_EQ(apierror::FromError(MapError(enc.error(), {}))->code, "ETCD_UNSUPPORTED_CERT_KEY_FORMAT");

  const std::string dir = std::string(ZEVU_TLS_TESTDATA) + "/";
  // A key store of exactly one key and its certificate.
  const std::string own = ::testing::TempDir() + "/etcd-client-a-only.p12";
  ASSERT_EQ(std::system(("openssl pkcs12 -export -in " + dir + "client-a.cert.pem -inkey " + dir +
                         "client-a.key.pem -passout pass:pw -out " + own)
                            .c_str()),
            0);
  auto store = [&](std::string keystore, std::string keystore_password) {
    return EtcdSecurityProperties{
        .type = "LOCAL_STORAGE",
        .keystore = store::model::EtcdCertsProperties{.location = std::move(keystore),
                                                      .password = std::move(keystore_password)},
        .truststore = store::model::EtcdCertsProperties{.location = dir + "trust.p12", .password = "trustpass"}};
  };
  auto local = GetTls(store(own, "pw"));
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_NE((*local)->cert_chain.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE((*local)->private_key.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE((*local)->root_certs.find("BEGIN CERTIFICATE"), std::string::npos);
  // Missing stores, a wrong password, and a store holding more than the
  // key and its certificate all fail, and read as an unsupported format
  // where the store itself is at fault.
  EXPECT_FALSE(GetTls(EtcdSecurityProperties{.type = "LOCAL_STORAGE"}));
  for (auto [file, password] :
       {std::pair{own, std::string("wrong")}, std::pair{dir + "client-a.p12", std::string("storepass1")}}) {
    auto bad = GetTls(store(file, password));
    ASSERT_FALSE(bad) << file;
    EXPECT_EQ(apierror::FromError(MapError(bad.error(), {}))->code, "ETCD_UNSUPPORTED_CERT_KEY_FORMAT") << file;
  }
}

}  // namespace
}  // namespace zevu::etcd
