/*
 * Tests the TLS set-up at two levels: the fields, properties and exact error texts that come out
 * of it, and real handshakes with loopback servers that show the settings take effect. Stores come
 * from the TestData fixtures, while TempDir supplies files whose name or content a test has to
 * control. The store matrix runs each format and password combination through the same
 * load-and-connect body. The last tests cover the host name that full verification needs and the
 * secret-handling helpers that the loaders rely on.
 */
#include "libs/common/tls/client_tls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "libs/common/base/quote.h"
#include "libs/common/tls/openssl_context.h"
#include "libs/common/tls/tls_server.h"

namespace zevu::tls {
namespace {

using ::testing::HasSubstr;
using testing::Handshake;
using testing::IssueServerCert;
using testing::TestData;
using testing::TlsServer;

// The placeholder makes an unexpected success show up as a readable text difference, without
// calling error() on a result that has none.
std::string ErrorOf(const Result<ClientTLSConfig>& r) { return r.has_value() ? "<no error>" : r.error().message(); }

// A certificate that does not parse leaves the buffer zeroed and gives "", so the comparison fails
// instead of the test crashing. X509_free accepts null.
std::string CommonName(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  char cn[256] = {};
  if (cert) X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  X509_free(cert);
  return cn;
}

// Gives each instance a directory of its own and deletes it with everything in it at the end. The
// process id keeps parallel test runs apart, the counter keeps instances within one process apart.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("zevu-tls-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& content) {
    std::string p = (path_ / name).string();
    // The unnamed stream is closed at the end of the statement, so the content is on disk before
    // the path is returned. Writing the same name again replaces the file, which the key-format
    // test relies on.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string Copy(const std::string& from, const std::string& name) {
    std::string p = (path_ / name).string();
    // Unlike Write, this throws when the target already exists.
    std::filesystem::copy_file(from, p);
    return p;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BuildClientTLSConfigTest, NoSettingsGiveTls12DefaultsSystemRootsAndFullVerification) {
  auto config = BuildClientTLSConfig({});
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->min_version, kTls12);
  EXPECT_FALSE(config->max_version.has_value());
  EXPECT_TRUE(config->cipher_suites.empty());
  EXPECT_TRUE(config->trusted_roots.empty());
  EXPECT_FALSE(config->has_client_certificate());
  // A blank endpoint identification does not switch the host-name check off.
  EXPECT_EQ(config->verification, PeerVerification::kFull);
}

// Each row lists the names and the range they should give. The names need not be sorted, blanks
// are skipped, and a list of blanks alone behaves like no list: TLS 1.2 as the minimum and no
// maximum.
TEST(BuildClientTLSConfigTest, ProtocolRange) {
  struct Case {
    std::vector<std::string> protocols;
    uint16_t min;
    std::optional<uint16_t> max;
  };
  for (const Case& c : std::vector<Case>{
           {{"TLSv1.3"}, kTls13, kTls13},
           {{"TLSv1", "TLSv1.3"}, kTls10, kTls13},
           {{"TLSv1.3", "", "  ", "TLSv1.1"}, kTls11, kTls13},
           {{"", " "}, kTls12, std::nullopt},
       }) {
    ClientTLSSettings s;
    s.Protocols = c.protocols;
    auto config = BuildClientTLSConfig(s);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->min_version, c.min);
    EXPECT_EQ(config->max_version, c.max);
  }
  ClientTLSSettings s;
  // One valid name does not excuse the other: matching is case-sensitive and the first unknown
  // entry fails the call.
  s.Protocols = {"TLSv1.2", "tlsv1.2"};
  EXPECT_EQ(ErrorOf(BuildClientTLSConfig(s)), "unsupported TLS protocol \"tlsv1.2\"");
}

TEST(BuildClientTLSConfigTest, CipherSuitesByIanaName) {
  ClientTLSSettings s;
  s.CipherSuites = {"TLS_AES_128_GCM_SHA256"};
  auto only13 = BuildClientTLSConfig(s);
  ASSERT_TRUE(only13.has_value());
  // The TLS 1.3 suite is accepted but not kept, so the list is as empty as if nothing had been
  // set.
  EXPECT_TRUE(only13->cipher_suites.empty());

  s.CipherSuites = {"TLS_RSA_WITH_AES_128_CBC_SHA", "", "TLS_CHACHA20_POLY1305_SHA256",
                    "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"};
  auto mixed = BuildClientTLSConfig(s);
  ASSERT_TRUE(mixed.has_value());
  // The blank and the TLS 1.3 suite vanish, and the other two keep the order the user gave.
  EXPECT_THAT(mixed->cipher_suites,
              ::testing::ElementsAre("TLS_RSA_WITH_AES_128_CBC_SHA", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"));

  // A cut-off name, the OpenSSL spelling and a lower-case name: only the full IANA name counts.
  for (std::string bad : {"TLS_ECDHE_RSA_WITH_AES_128_GCM", "ECDHE-RSA-AES128-GCM-SHA256",
                          "tls_rsa_with_aes_128_cbc_sha"}) {
    s.CipherSuites = {bad};
    EXPECT_EQ(ErrorOf(BuildClientTLSConfig(s)), "unsupported cipher suite \"" + bad + "\"");
  }
  EXPECT_EQ(CipherSuiteByIanaName("TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256")->openssl_name,
            "ECDHE-RSA-CHACHA20-POLY1305");
}

// Compares whole messages, so any change of wording in the loaders or in the "load truststore" and
// "load keystore" prefixes shows up here.
TEST(BuildClientTLSConfigTest, ErrorTexts) {
  TempDir dir;
  std::string txt = dir.Write("store.txt", "x");
  // Used as both kinds of store below: a key without certificates fails with a different message
  // in each.
  std::string key_only = dir.Write("key-only.pem", Slurp(TestData("client-a.key.pem")));
  struct Case {
    ClientTLSSettings settings;
    std::string error;
  };
  std::vector<Case> cases;
  // Every case starts from fresh settings, so nothing set for one leaks into the next.
  auto add = [&](auto fill, std::string error) {
    ClientTLSSettings s;
    fill(s);
    cases.push_back({s, std::move(error)});
  };
  // Blanks alone count as no location, so the mTLS check fires before any file is touched.
  add([](auto& s) { s.MTLS = true, s.KeystoreLocation = "   "; }, "keystore location is required for mTLS");
  // The location is padded with blanks, and the message must show the trimmed path.
  add([&](auto& s) { s.TruststoreLocation = " " + txt + " "; },
      "load truststore " + txt + ": unsupported truststore format \".txt\"");
  // The only dot is in a directory name, so the quoted extension is empty. The file need not
  // exist, because the extension is checked first.
  add([](auto& s) { s.TruststoreLocation = "/etc/some.dir/store"; },
      "load truststore /etc/some.dir/store: unsupported truststore format \"\"");
  // .crt is fine for a trust store but not for a key store. The message keeps the upper case the
  // user typed.
  add([](auto& s) { s.KeystoreLocation = "/tmp/client.CRT"; },
      "load keystore /tmp/client.CRT: unsupported keystore format \".CRT\"");
  add([](auto& s) { s.TruststoreLocation = "/nonexistent/ca.pem"; },
      "load truststore /nonexistent/ca.pem: open /nonexistent/ca.pem: No such file or directory");
  add([&](auto& s) { s.TruststoreLocation = key_only; }, "load truststore " + key_only + ": invalid PEM certificate data");
  add([&](auto& s) { s.KeystoreLocation = key_only; },
      "load keystore " + key_only + ": failed to find certificate PEM data in certificate input");
  // A store holding a key does not decode as a trust store with its own
  // password; the empty password is tried last and its error is the one given.
  add([](auto& s) { s.TruststoreLocation = TestData("client-a.p12"), s.TruststorePassword = "storepass1"; },
      "load truststore " + TestData("client-a.p12") + ": pkcs12: decryption password incorrect");
  // The given password is already "", so there is only one attempt, and the message about the
  // private key is not replaced by a second error.
  add([](auto& s) { s.TruststoreLocation = TestData("client-a-nopass.p12"); },
      "load truststore " + TestData("client-a-nopass.p12") + ": pkcs12: expected only certificates, found a private key");
  add([](auto& s) { s.TruststoreLocation = TestData("trust.p12"), s.TruststorePassword = "wrong"; },
      "load truststore " + TestData("trust.p12") + ": pkcs12: decryption password incorrect");
  add([](auto& s) { s.TruststoreLocation = TestData("trust.jks"), s.TruststorePassword = "wrong"; },
      "load truststore " + TestData("trust.jks") + ": jks: keystore was tampered with, or password was incorrect");
  // The store opens, but it holds a private key entry and no trusted certificates; the chain
  // inside a key entry is not taken as roots.
  add([](auto& s) { s.TruststoreLocation = TestData("client-a.jks"), s.TruststorePassword = "storepass1"; },
      "load truststore " + TestData("client-a.jks") + ": no certificates found");
  add([](auto& s) { s.KeystoreLocation = TestData("trust.jks"), s.KeystorePassword = "trustpass"; },
      "load keystore " + TestData("trust.jks") + ": no private key entry found");
  // With no key password the store password is tried on the key too. It opens the store but not
  // this key, so the failure comes from the second layer.
  add([](auto& s) { s.KeystoreLocation = TestData("client-a.jks"), s.KeystorePassword = "storepass1"; },
      "load keystore " + TestData("client-a.jks") + ": jks: cannot recover key: wrong key password");
  add([](auto& s) { s.KeystoreLocation = TestData("client-a.p12"), s.KeystorePassword = "x", s.KeyPassword = "y"; },
      "load keystore " + TestData("client-a.p12") + ": pkcs12: decryption password incorrect");
  // The store opens and has a certificate, so the check for the chain passes and the one for the
  // key fails.
  add([](auto& s) { s.KeystoreLocation = TestData("trust.p12"), s.KeystorePassword = "trustpass"; },
      "load keystore " + TestData("trust.p12") + ": no private key found");
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(BuildClientTLSConfig(c.settings)), c.error);
}

// A pair is accepted only if the key fits the certificate, whichever of the supported encodings
// the key uses.
TEST(BuildClientTLSConfigTest, KeyPairMismatchAndKeyFormats) {
  TempDir dir;
  std::string cert_a = Slurp(TestData("client-a.cert.pem"));
  // Both halves are valid on their own, so only the comparison in CombinePair can refuse this
  // file.
  std::string mismatch = dir.Write("mismatch.pem", cert_a + Slurp(TestData("client-b.key.pem")));
  ClientTLSSettings s;
  s.KeystoreLocation = mismatch;
  EXPECT_EQ(ErrorOf(BuildClientTLSConfig(s)), "load keystore " + mismatch + ": private key does not match public key");

  // PKCS#1 (RSA) and SEC 1 (EC) keys in their traditional PEM form.
  auto traditional = [](const std::string& key_pem) {
    BIO* in = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    BIO* out = BIO_new(BIO_s_mem());
    // Writes the older, algorithm-specific form in place of PKCS#8, which makes ParsePrivateKey go
    // past its first attempt.
    PEM_write_bio_PrivateKey_traditional(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(out, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(out);
    EVP_PKEY_free(key);
    return pem;
  };
  std::string rsa = traditional(Slurp(TestData("client-a.key.pem")));
  // Makes sure the conversion really gave the older form; otherwise the loop below would test
  // PKCS#8 again without anyone noticing.
  ASSERT_THAT(rsa, HasSubstr("BEGIN RSA PRIVATE KEY"));
  auto ec_cert = IssueServerCert({"localhost"});
  std::string ec = traditional(ec_cert.key_pem);
  ASSERT_THAT(ec, HasSubstr("BEGIN EC PRIVATE KEY"));
  // One file has the key before the certificate, the other after it: their order relative to each
  // other does not matter.
  for (const std::string& pem : {rsa + cert_a, ec_cert.cert_pem + ec}) {
    // Both rounds write to the same path, so the second also shows that the store is read afresh
    // on every call.
    s.KeystoreLocation = dir.Write("pair.pem", pem);
    auto config = BuildClientTLSConfig(s);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_TRUE(config->has_client_certificate());
  }
}

TEST(BuildClientTLSConfigTest, StoreNamesAndFallbacks) {
  TempDir dir;
  // Extensions compare without regard to case.
  ClientTLSSettings s;
  s.TruststoreLocation = dir.Copy(TestData("trust.p12"), "store.P12");
  s.TruststorePassword = "trustpass";
  auto upper = BuildClientTLSConfig(s);
  ASSERT_TRUE(upper.has_value()) << upper.error().message();
  EXPECT_EQ(upper->trusted_roots.size(), 1u);

  // A password-less PKCS#12 trust store is read even when a password was given.
  s.TruststoreLocation = TestData("trust-nopass.p12");
  // The given password fails first, then the empty one opens the store.
  s.TruststorePassword = "something";
  ASSERT_TRUE(BuildClientTLSConfig(s).has_value());

  // Two private-key entries b and a: the chain of a is presented.
  ClientTLSSettings k;
  k.KeystoreLocation = TestData("client-ba.jks");
  k.KeystorePassword = "storepass1";
  auto two = BuildClientTLSConfig(k);
  ASSERT_TRUE(two.has_value()) << two.error().message();
  // The chain holds the leaf and then its issuer, the order in which it is presented to a server.
  ASSERT_EQ(two->client_chain.size(), 2u);
  EXPECT_EQ(CommonName(two->client_chain[0]), "client-a");
  EXPECT_EQ(CommonName(two->client_chain[1]), "zevu test CA");

  // A key-store location without MTLS still presents the certificate.
  k.MTLS = false;
  EXPECT_TRUE(two->has_client_certificate());
}

// Follows the settings from JKS files all the way to librdkafka's properties, first with full
// verification and then with the host-name check off.
TEST(KafkaTlsPropertiesTest, CarriesStoresSuitesAndVerification) {
  ClientTLSSettings s;
  s.TruststoreLocation = TestData("trust.jks");
  s.TruststorePassword = "trustpass";
  s.KeystoreLocation = TestData("client-a.jks");
  s.KeystorePassword = "storepass1";
  s.KeyPassword = "keypass12";
  s.CipherSuites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_RSA_WITH_AES_256_GCM_SHA384"};
  // A version is set on purpose, so that the loop over the property names below proves it is left
  // out.
  s.Protocols = {"TLSv1.2"};
  auto config = BuildClientTLSConfig(s);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  auto props = KafkaTlsProperties(*config);
  ASSERT_TRUE(props.has_value()) << props.error().message();
  // Looking up a missing property in the map gives "", so a property that was not written fails
  // its comparison instead of crashing.
  std::map<std::string, std::string> m(props->begin(), props->end());
  EXPECT_EQ(m["ssl.cipher.suites"], "ECDHE-RSA-AES128-GCM-SHA256:AES256-GCM-SHA384");
  EXPECT_THAT(m["ssl.ca.pem"], HasSubstr("BEGIN CERTIFICATE"));
  // The CA went from a JKS entry through DER back to PEM, and must come out byte for byte the same
  // as the fixture.
  EXPECT_EQ(m["ssl.ca.pem"], Slurp(TestData("ca.pem")));
  EXPECT_THAT(m["ssl.certificate.pem"], HasSubstr("BEGIN CERTIFICATE"));
  // The label shows that the key is handed over as unencrypted PKCS#8, whatever form it had in the
  // store.
  EXPECT_THAT(m["ssl.key.pem"], HasSubstr("BEGIN PRIVATE KEY"));
  EXPECT_EQ(m["enable.ssl.certificate.verification"], "true");
  EXPECT_EQ(m["ssl.endpoint.identification.algorithm"], "https");
  // librdkafka has no version range: nothing about protocols is handed over.
  for (const auto& [k, v] : m) EXPECT_THAT(k, ::testing::Not(HasSubstr("protocol")));

  s.SkipHostnameVerification = true;
  auto chain_only = BuildClientTLSConfig(s);
  ASSERT_TRUE(chain_only.has_value());
  auto props2 = KafkaTlsProperties(*chain_only);
  std::map<std::string, std::string> m2(props2->begin(), props2->end());
  // Turning the host-name check off changes only this property; the certificate chain is still
  // verified.
  EXPECT_EQ(m2["ssl.endpoint.identification.algorithm"], "none");
  EXPECT_EQ(m2["enable.ssl.certificate.verification"], "true");
}

// Store format x password case against a loopback server that asks for a
// client certificate issued by the fixture CA.
struct StoreCase {
  std::string name;
  std::string truststore, truststore_password;
  std::string keystore, keystore_password, key_password;
  std::string error;  // empty: the handshake succeeds as client-a
  // GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
  // dump the struct's bytes.
  friend void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }
};

class StoreMatrixTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreMatrixTest, LoadsAndConnects) {
  const StoreCase& c = GetParam();
  ClientTLSSettings s;
  // An empty name has to stay empty to mean "no store"; passed through TestData it would become a
  // path.
  s.TruststoreLocation = c.truststore.empty() ? "" : TestData(c.truststore);
  s.TruststorePassword = c.truststore_password;
  s.KeystoreLocation = c.keystore.empty() ? "" : TestData(c.keystore);
  s.KeystorePassword = c.keystore_password;
  s.KeyPassword = c.key_password;
  // Set for every row, so the row without a key store is refused for that reason alone.
  s.MTLS = true;
  auto config = BuildClientTLSConfig(s);
  if (!c.error.empty()) {
    ASSERT_FALSE(config.has_value());
    // Only part of the message is compared, as the full text also contains the fixture's path.
    EXPECT_THAT(config.error().message(), HasSubstr(c.error));
    return;
  }
  ASSERT_TRUE(config.has_value()) << config.error().message();
  TlsServer server({IssueServerCert({"localhost", "127.0.0.1"}), /*require_client_cert=*/true});
  auto answer = Handshake(*config, "localhost", server.port());
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(*answer, "ok");
  // Asked of the server, this shows that the client certificate really was sent and which one it
  // was, which a finished handshake alone would not tell.
  EXPECT_THAT(server.client_names(), ::testing::ElementsAre("client-a"));
}

// Some rows aim at one branch each: P12KeyPasswordOpensStore at the second password attempt,
// P12Legacy at the algorithms of the legacy provider, JksKeyPasswordFromStore at the fallback to
// the store password, and P12NamedJks at the switch to PKCS#12 after a bad magic number. The row
// names become part of the test names, so they must be unique and contain no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Stores, StoreMatrixTest,
    ::testing::Values(
        StoreCase{"PemPem", "ca.pem", "", "client-a.pem", "", "", ""},
        StoreCase{"CrtTrustPasswordIgnored", "ca.crt", "whatever", "client-a.pem", "whatever", "", ""},
        StoreCase{"P12Right", "trust.p12", "trustpass", "client-a.p12", "storepass1", "", ""},
        StoreCase{"P12KeyPasswordOpensStore", "trust.p12", "trustpass", "client-a.p12", "wrong", "storepass1", ""},
        StoreCase{"P12Wrong", "trust.p12", "trustpass", "client-a.p12", "wrong", "", "decryption password incorrect"},
        StoreCase{"P12TrustWrong", "trust.p12", "nope", "client-a.p12", "storepass1", "", "decryption password incorrect"},
        StoreCase{"P12None", "trust-nopass.p12", "", "client-a-nopass.p12", "", "", ""},
        StoreCase{"P12NoneGivenForProtected", "trust.p12", "", "client-a.p12", "storepass1", "", "decryption password incorrect"},
        StoreCase{"P12Legacy", "trust.p12", "trustpass", "client-a-legacy.p12", "storepass1", "", ""},
        StoreCase{"JksRight", "trust.jks", "trustpass", "client-a.jks", "storepass1", "keypass12", ""},
        StoreCase{"JksKeyPasswordFromStore", "trust.jks", "trustpass", "client-a-samepass.jks", "storepass1", "", ""},
        StoreCase{"JksWrongStore", "trust.jks", "trustpass", "client-a.jks", "wrong", "keypass12", "password was incorrect"},
        StoreCase{"JksWrongKey", "trust.jks", "trustpass", "client-a.jks", "storepass1", "wrong", "cannot recover key"},
        StoreCase{"JksTrustWrong", "trust.jks", "wrong", "client-a.jks", "storepass1", "keypass12", "password was incorrect"},
        StoreCase{"JksNone", "trust.jks", "", "client-a.pem", "", "", "password was incorrect"},
        StoreCase{"P12NamedJks", "trust-p12.jks", "trustpass", "client-a-p12.jks", "storepass1", "", ""},
        StoreCase{"MtlsWithoutKeystore", "ca.pem", "", "", "", "", "keystore location is required for mTLS"}),
    [](const auto& info) { return info.param.name; });

// Verification modes against servers with a matching name, another name and
// an untrusted issuer, for each trust-store format.
TEST(VerificationTest, HostNameCheckedUnlessUserTurnsItOff) {
  struct Trust {
    std::string location, password;
  };
  const std::vector<Trust> trusts = {{"ca.pem", ""}, {"trust.p12", "trustpass"}, {"trust.jks", "trustpass"}};
  // All four servers are started once and shared by the six combinations of trust store and
  // switch.
  TlsServer matching({IssueServerCert({"localhost"})});
  // Dialling an address must match the certificate as well, not only dialling a name.
  TlsServer by_ip({IssueServerCert({"127.0.0.1"})});
  TlsServer other({IssueServerCert({"other.example"})});
  // The host name is right and only the issuer is wrong, so a failure here can only come from the
  // chain.
  TlsServer untrusted({IssueServerCert({"localhost"}, /*untrusted=*/true)});
  for (const Trust& t : trusts) {
    SCOPED_TRACE(t.location);
    for (bool skip : {false, true}) {
      ClientTLSSettings s;
      s.TruststoreLocation = TestData(t.location);
      s.TruststorePassword = t.password;
      s.SkipHostnameVerification = skip;
      auto config = BuildClientTLSConfig(s);
      ASSERT_TRUE(config.has_value()) << config.error().message();
      EXPECT_TRUE(Handshake(*config, "localhost", matching.port()).has_value());
      EXPECT_TRUE(Handshake(*config, "127.0.0.1", by_ip.port()).has_value());
      auto mismatch = Handshake(*config, "localhost", other.port());
      // The same server and certificate are used for both settings; only the user's switch decides
      // the outcome.
      if (skip) {
        EXPECT_TRUE(mismatch.has_value()) << mismatch.error().message();
      } else {
        ASSERT_FALSE(mismatch.has_value());
        EXPECT_EQ(mismatch.error().message(), "certificate verify failed: hostname mismatch");
      }
      // Runs with the switch on as well: skipping the host name must not skip the check of the
      // chain.
      auto stranger = Handshake(*config, "localhost", untrusted.port());
      ASSERT_FALSE(stranger.has_value());
      EXPECT_THAT(stranger.error().message(), HasSubstr("certificate verify failed"));
    }
  }
  // Any endpoint identification text, blank included, keeps the check.
  for (std::string algorithm : {"", "   ", "HTTPS", "https"}) {
    ClientTLSSettings s;
    s.TruststoreLocation = TestData("ca.pem");
    s.EndpointIdentificationAlgorithm = algorithm;
    auto config = BuildClientTLSConfig(s);
    ASSERT_TRUE(config.has_value());
    // This server's certificate is for another name, so the handshake fails only as long as the
    // host-name check is active.
    EXPECT_FALSE(Handshake(*config, "localhost", other.port()).has_value()) << Quote(algorithm);
  }
}

// With no trust store the root list is empty, which must mean the system's roots and not that any
// issuer is accepted.
TEST(VerificationTest, SystemRootsDoNotTrustTheTestCa) {
  TlsServer server({IssueServerCert({"localhost"})});
  auto config = BuildClientTLSConfig({});
  ASSERT_TRUE(config.has_value());
  auto answer = Handshake(*config, "localhost", server.port());
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message(), HasSubstr("certificate verify failed"));
}

TEST(VerificationTest, ProtocolRangeAndSuitesReachTheHandshake) {
  TlsServer server({IssueServerCert({"localhost"})});
  ClientTLSSettings s;
  s.TruststoreLocation = TestData("ca.pem");
  // Pinned to TLS 1.2 because the suite list applies only up to that version. If 1.3 were allowed,
  // the RSA-only list further down could still connect with a 1.3 suite.
  s.Protocols = {"TLSv1.2"};
  s.CipherSuites = {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"};
  auto config = BuildClientTLSConfig(s);
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(Handshake(*config, "localhost", server.port()).has_value());
  // The server's key is EC: an RSA-only suite list cannot agree.
  s.CipherSuites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"};
  auto rsa_only = BuildClientTLSConfig(s);
  ASSERT_TRUE(rsa_only.has_value());
  // Building the configuration succeeds, as the name is valid; the missing common suite shows only
  // in the handshake.
  EXPECT_FALSE(Handshake(*rsa_only, "localhost", server.port()).has_value());
}

// The default mode compares the certificate with the dialled host, so an empty host is refused
// when the context is made, before any connection.
TEST(OpenSslContextTest, FullVerificationNeedsAHost) {
  auto config = BuildClientTLSConfig({});
  ASSERT_TRUE(config.has_value());
  auto ctx = NewOpenSslContext(*config, "");
  ASSERT_FALSE(ctx.has_value());
  EXPECT_EQ(ctx.error().message(), "tls: a host name is required to verify the server");
}

TEST(SecretBytesTest, MovedFromIsEmpty) {
  SecretBytes a(std::string_view("short"));
  SecretBytes b(std::move(a));
  EXPECT_EQ(b.view(), "short");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
  // The two input bytes c3 a9 are U+00E9, so the result is 00 61 00 E9. The length 4 is given
  // explicitly because the expected text starts with a NUL byte, where a plain literal would end.
  EXPECT_EQ(PasswordUtf16BE("a\xc3\xa9").view(), std::string_view("\0a\0\xe9", 4));
  // U+1F600 lies beyond 16 bits and needs a surrogate pair: less 0x10000 it is 0xF600, whose upper
  // ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
  EXPECT_EQ(PasswordUtf16BE("\xf0\x9f\x98\x80").view(), std::string_view("\xd8\x3d\xde\x00", 4));
}

}  // namespace
}  // namespace zevu::tls
