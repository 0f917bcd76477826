// Our own Kafka request client: the bytes of its requests against ones
// written out by hand from the protocol's layout, its answers' decoding,
// SCRAM against the RFC's own exchange, and whole exchanges with a small
// fake broker (plain and TLS; no login, PLAIN, SCRAM-SHA-256/512; classic
// and flexible versions), up to a node's setting changed through it.
#include "libs/brokers/kafka/wire/wire.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "libs/brokers/kafka/nodes/nodes.h"
#include "libs/brokers/kafka/testing/fakes.h"
#include "libs/common/tls/tls_server.h"

namespace zevu::kafka::wire_test {
namespace {

using namespace wire;

// Two lower-case digits a byte, high nibble first: 0x2c gives "2c". Looping over unsigned char
// keeps bytes from 0x80 up from becoming negative indexes into digits.
std::string Hex(std::string_view b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Blanks are dropped first, so the digits may be grouped freely; then each pair becomes one byte.
// A lone last digit is ignored ("2c0" gives just 0x2c), and a pair such as "zz" makes std::stoi
// throw.
std::string Unhex(std::string_view h) {
  std::string out;
  std::string clean;
  for (char c : h) {
    if (c != ' ') clean.push_back(c);
  }
  for (size_t i = 0; i + 1 < clean.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(clean.substr(i, 2), nullptr, 16)));
  return out;
}

// ---- golden bytes ----

TEST(KafkaWireBytes, IncrementalAlterConfigsRequestsAsTheProtocolLaysThemOut) {
  // A set and a delete side by side cover both forms of the nullable value: "4" has a length and a
  // byte, nullopt has only the null marker (ffff in version 0, 00 in version 1).
  const std::vector<AlterResource> one{
      {.type = kResourceBroker,
       .name = "2",
       .configs = {{.name = "num.io.threads", .operation = kOpSet, .value = "4"},
                   {.name = "log.cleaner.threads", .operation = kOpDelete, .value = std::nullopt}}}};
  struct Case {
    int16_t version;
    std::string frame;
  };
  // The leading size counts what follows it, not itself. Version 0: 14 header bytes, 12 for the
  // resource up to its config count, 20 and 24 for the two configs, 1 for validate_only, so 71 or
  // 0x47. Version 1: 15, 5, 19 and 23, then 3 closing bytes, so 65 or 0x41. A changed name or
  // value needs both sizes worked out again.
  const std::vector<Case> cases{
      {0,
       // size | key 44, version 0, correlation 7, client "zevu"
       "00000047"
       "002c"
       "0000"
       "00000007"
       "0004"
       "7a657675"
       // one resource: broker "2", two configs
       "00000001"
       "04"
       "0001"
       "32"
       "00000002"
       "000e"
       "6e756d2e696f2e74687265616473"
       "00"
       "0001"
       "34"
       "0013"
       "6c6f672e636c65616e65722e74687265616473"
       "01"
       "ffff"
       // validate_only false
       "00"},
      {1,
       // size | header v2: the same, then an empty tag section
       "00000041"
       "002c"
       "0001"
       "00000007"
       "0004"
       "7a657675"
       "00"
       // compact: array length + 1, strings length + 1, null string 0
       "02"
       "04"
       "02"
       "32"
       "03"
       "0f"
       "6e756d2e696f2e74687265616473"
       "00"
       "02"
       "34"
       "00"
       "14"
       "6c6f672e636c65616e65722e74687265616473"
       "01"
       "00"
       "00"
       "00"    // the resource's tags
       "00"    // validate_only
       "00"},  // the body's tags
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    // The correlation id 7 and the client id must stay the ones written in the header bytes of
    // both cases.
    std::string got = Frame(kIncrementalAlterConfigs, c.version, 7, "zevu",
                            EncodeIncrementalAlterConfigs(c.version, one, /*validate_only=*/false));
    // Both sides are compared as hex so that a mismatch prints readable digits; passing the
    // expected text through Unhex first evens out its spacing and letter case.
    EXPECT_EQ(Hex(got), Hex(Unhex(c.frame)));
  }
}

TEST(KafkaWireBytes, AnswersAreReadPerResourceInBothEncodings) {
  // v0: throttle 0, two resources: "1" done, "2" refused with a message;
  // a third refused without one.
  std::string v0 = Unhex(
      "00000000"
      "00000003"
      "0000"
      "ffff"
      "04"
      "0001"
      "31"
      "002c"
      "0009"
      "6e6f7420686572652e"
      "04"
      "0001"
      "32"
      "0028"
      "ffff"
      "04"
      "0001"
      "33");
  // In version 0 a string has a two-byte length, and ffff stands for a null message. Each entry is
  // code, message, type, name, so "1" comes back with code 0 and an empty error.
  auto r = DecodeIncrementalAlterConfigs(0, v0);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].name, "1");
  EXPECT_EQ((*r)[0].error, "");
  EXPECT_EQ((*r)[1].error, "not here.");
  EXPECT_EQ((*r)[1].code, 44);
  // 0x0028 is 40; the message is null here, so the text has to come from the code.
  EXPECT_EQ((*r)[2].error, "INVALID_CONFIG") << "the code's name when the cluster gave no message";

  std::string v1 = Unhex(
      "00000000"
      "02"
      "0029"
      "00"
      "04"
      "02"
      "37"
      "00"
      "00");
  // The compact count 02 means one entry and the name length 02 means one character, "7". Code
  // 0x0029 is 41, and the message byte 00 is null.
  r = DecodeIncrementalAlterConfigs(1, v1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].name, "7");
  EXPECT_EQ((*r)[0].error, "NOT_CONTROLLER");

  // Three answers cut short: after the first entry's null message, inside the first entry's code,
  // and halfway through the throttle time. The version is picked by length, as the version 1 piece
  // is the one with 6 bytes; another piece of that length would be decoded as version 1.
  for (std::string cut : {v0.substr(0, 12), v1.substr(0, 6), std::string("\x00\x00", 2)}) {
    EXPECT_FALSE(DecodeIncrementalAlterConfigs(cut.size() == 6 ? 1 : 0, cut)) << Hex(cut);
  }
}

// RFC 7677's example exchange for SCRAM-SHA-256 (user "user", password
// "pencil").
TEST(KafkaWireScram, TheRfcExchangeForSha256) {
  // The nonce is passed in so that the whole exchange is repeatable and can be held against fixed
  // text.
  ScramClient c("SCRAM-SHA-256", "user", "pencil", "rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(c.ClientFirst(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  // The server's nonce must begin with the client's own, and the salt and iteration count feed the
  // proof. In the expected reply, "biws" is Base64 for "n,,", the header that opened the first
  // message.
  auto final_msg =
      c.ClientFinal("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096");
  ASSERT_TRUE(final_msg) << final_msg.error().message();
  EXPECT_EQ(
      *final_msg,
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  // The expected signature depends on the messages exchanged before it, so this check comes after
  // ClientFirst and ClientFinal on the same object.
  EXPECT_TRUE(c.VerifyServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  EXPECT_FALSE(c.VerifyServerFinal("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")) << "a server that lacks the key";
  EXPECT_FALSE(c.VerifyServerFinal("e=invalid-proof"));

  // "=" and "," separate fields in SCRAM messages, so inside a user name they travel as "=3D" and
  // "=2C".
  ScramClient d("SCRAM-SHA-256", "us=er,x", "p", "abc");
  EXPECT_EQ(d.ClientFirst(), "n,,n=us=3Der=2Cx,r=abc");
  EXPECT_FALSE(d.ClientFinal("r=zzz,s=QUJD,i=4096")) << "a nonce that does not extend ours";
  // The nonce "abcdef" does extend "abc", so the iteration count of 0 is what gets this one
  // refused.
  EXPECT_FALSE(d.ClientFinal("r=abcdef,s=QUJD,i=0"));
}

// ---- a fake broker ----

struct FakeOptions {
  bool tls = false;
  std::vector<std::string> mechanisms{"PLAIN", "SCRAM-SHA-256", "SCRAM-SHA-512"};
  std::map<std::string, std::string> users{{"alice", "s3cret"}};
  // When set, requests other than version lookup and the two SASL steps close the connection
  // without an answer until the login is done.
  bool require_login = false;
  int16_t alter_max = 1;                      // IncrementalAlterConfigs versions 0..alter_max
  std::map<std::string, std::string> refuse;  // config name -> the refusal's message
};

// One entry for each resource in a request, not for each request: a request naming two resources
// leaves two entries with the same version.
struct SeenAlter {
  int16_t version;
  std::string resource;
  int8_t type;
  // The operation is its wire number and a null value reads "(null)", so deleting x, operation 1,
  // is recorded as "x 1 (null)".
  std::vector<std::string> configs;  // "name op value"
  bool validate_only;
};

class FakeBroker {
 public:
  explicit FakeBroker(FakeOptions o) : o_(std::move(o)) {
    // The TLS context has to be complete before the listener is made below, because Serve reads
    // ctx_ from the listener's threads.
    if (o_.tls) {
      tls::testing::IssuedCert cert = tls::testing::IssueServerCert({"127.0.0.1", "localhost"});
      ctx_ = SSL_CTX_new(TLS_server_method());
      BIO* cb = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
      X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
      BIO* kb = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
      EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
      // The context takes its own references to the certificate and the key, which is why the
      // local ones can be freed right after.
      SSL_CTX_use_certificate(ctx_, x);
      SSL_CTX_use_PrivateKey(ctx_, k);
      X509_free(x);
      EVP_PKEY_free(k);
      BIO_free(cb);
      BIO_free(kb);
    }
    listener_ = std::make_unique<testing::Listener>([this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); });
  }
  ~FakeBroker() {
    // The listener goes before the context: its threads may still be serving connections made from
    // ctx_.
    listener_.reset();
    if (ctx_) SSL_CTX_free(ctx_);
  }
  int port() const { return listener_->port(); }
  // Hands out a copy taken under the lock, so a test can look through it while connections are
  // still being served.
  std::vector<SeenAlter> alters() {
    std::lock_guard lock(mu_);
    return alters_;
  }
  std::vector<std::string> logins() {
    std::lock_guard lock(mu_);
    return logins_;
  }

 private:
  // Hides from Exchange whether the connection is TLS: a null ssl means the bare socket. It
  // borrows all its pointers; Serve owns the SSL object and frees it.
  struct Io {
    int fd;
    SSL* ssl;
    const std::atomic<bool>* stop;
    bool Read(char* out, size_t n) {
      if (!ssl) return testing::ReadFull(fd, out, n, *stop);
      size_t got = 0;
      // SSL_read may return fewer bytes than asked for, so it is repeated until n have arrived. A
      // close, an error or the socket's receive timeout gives 0 or less and ends the connection.
      while (got < n) {
        int r = SSL_read(ssl, out + got, static_cast<int>(n - got));
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
      }
      return true;
    }
    void Write(const std::string& data) {
      if (!ssl) return testing::WriteAll(fd, data);
      SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    }
  };

  void Serve(int fd, const std::atomic<bool>& stop) {
    // The TLS read path does not look at stop, so this limit of five seconds is what keeps a
    // silent client from holding its thread.
    timeval tv{.tv_sec = 5, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (ctx_) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // Fails for a client that sends plain text or turns the certificate down. SSL_free leaves
      // the descriptor open, since SSL_set_fd does not hand over its ownership.
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
      }
    }
    Io io{fd, ssl, &stop};
    // The session belongs to one connection, so a login never carries over to the next one.
    Session s;
    while (Exchange(io, s)) {
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }

  // What one connection has said so far. client_first_bare and server_first are kept word for word
  // because the SCRAM proof is computed over them; an empty server_first also means that the first
  // SCRAM message is still to come.
  struct Session {
    std::string mechanism;
    bool logged_in = false;
    std::string user, client_first_bare, server_first, nonce;
  };

  // Builds a whole answer frame: the request's correlation id, a tag section for flexible headers,
  // then the body, with the size of all that in front. A 10-byte body gets the size 14 with a
  // classic header and 15 with a flexible one.
  static std::string Answer(int32_t correlation, bool flexible_header, const std::string& body) {
    Writer w;
    w.Int32(correlation);
    if (flexible_header) w.NoTags();
    w.Raw(body);
    Writer framed;
    framed.Int32(static_cast<int32_t>(w.data().size())).Raw(w.data());
    return framed.take();
  }

  // Reads one request and answers it. True keeps the connection for the next request; false makes
  // Serve close it, which happens on a failed read, a bad size or header, a refused login, a
  // request sent before a required login, and a key it does not handle.
  bool Exchange(Io& io, Session& s) {
    char size_bytes[4];
    if (!io.Read(size_bytes, 4)) return false;
    Reader sr(std::string_view(size_bytes, 4));
    const int32_t size = sr.Int32();
    // Checked before the buffer is allocated: bytes that are no Kafka frame could otherwise ask
    // for up to 2 GiB. The limit is 1 MiB.
    if (size <= 0 || size > (1 << 20)) return false;
    std::string frame(static_cast<size_t>(size), '\0');
    if (!io.Read(frame.data(), frame.size())) return false;
    Reader r(frame);
    const int16_t key = r.Int16();
    const int16_t version = r.Int16();
    const int32_t correlation = r.Int32();
    // The client id keeps its two-byte length even in the flexible header; only the tag section
    // after it is new there.
    r.String();  // client id
    const bool flexible = IsFlexible(key, version);
    if (flexible) r.SkipTags();
    if (!r.ok()) return false;
    Writer out;
    if (key == kApiVersions) {
      // Code 0, then four entries of key, lowest and highest version. The header stays the classic
      // one whatever version was asked, as Kafka does for this request, because the client cannot
      // know yet what the broker speaks. Adding an entry means raising the count 4 as well.
      out.Int16(0).Int32(4);
      out.Int16(kSaslHandshake).Int16(0).Int16(1);
      out.Int16(kApiVersions).Int16(0).Int16(3);
      out.Int16(kSaslAuthenticate).Int16(0).Int16(2);
      out.Int16(kIncrementalAlterConfigs).Int16(0).Int16(o_.alter_max);
      io.Write(Answer(correlation, false, out.data()));
      return true;
    }
    if (key == kSaslHandshake) {
      s.mechanism = r.String();
      const bool known = std::find(o_.mechanisms.begin(), o_.mechanisms.end(), s.mechanism) != o_.mechanisms.end();
      // The list of mechanisms goes out with a refusal too, which lets the client name what the
      // broker offers instead.
      out.Int16(known ? 0 : 33).Int32(static_cast<int32_t>(o_.mechanisms.size()));
      for (const auto& m : o_.mechanisms) out.String(m);
      io.Write(Answer(correlation, false, out.data()));
      return true;
    }
    if (key == kSaslAuthenticate) {
      // The token's length is a varint holding length + 1 in the flexible version and a plain
      // four-byte number before it.
      const std::string token = flexible ? r.CompactBytes() : r.Bytes();
      auto [code, reply] = Authenticate(s, token);
      out.Int16(code);
      const std::optional<std::string> message =
          code == 0 ? std::nullopt : std::optional<std::string>("Authentication failed: Invalid username or password");
      if (flexible) {
        // Compact strings and compact bytes are laid out alike, so the reply bytes can be written
        // with CompactString. The Int64 is the session lifetime, 0 for none; the classic layout
        // has it from version 1 on.
        out.CompactNullableString(message).CompactString(reply).Int64(0).NoTags();
      } else {
        out.NullableString(message).Bytes(reply);
        if (version >= 1) out.Int64(0);
      }
      io.Write(Answer(correlation, flexible, out.data()));
      return code == 0;  // a refused login ends the connection, as brokers do
    }
    // Placed after the version and SASL branches, since those requests have to work before anyone
    // is logged in.
    if (o_.require_login && !s.logged_in) return false;
    if (key == kIncrementalAlterConfigs) {
      // A compact array holds its count + 1, so 2 means one resource, and a null array (0) becomes
      // -1 and skips the loop. The r.ok() test in the loops stops a count larger than the data
      // from running on.
      const int64_t n = flexible ? static_cast<int64_t>(r.UVarint()) - 1 : r.Int32();
      std::vector<std::pair<int8_t, std::string>> answered;
      std::string refusal;
      for (int64_t i = 0; i < n && r.ok(); ++i) {
        SeenAlter seen{.version = version, .resource = "", .type = 0, .configs = {}, .validate_only = false};
        seen.type = r.Int8();
        seen.resource = flexible ? r.CompactString() : r.String();
        const int64_t m = flexible ? static_cast<int64_t>(r.UVarint()) - 1 : r.Int32();
        for (int64_t j = 0; j < m && r.ok(); ++j) {
          std::string name = flexible ? r.CompactString() : r.String();
          const int8_t op = r.Int8();
          std::optional<std::string> value = flexible ? r.CompactNullableString() : r.NullableString();
          if (flexible) r.SkipTags();
          // The refusal outlives the loops: one refused name anywhere in the request turns down
          // every resource in the answer, and with several such names the last one's message is
          // used.
          if (auto it = o_.refuse.find(name); it != o_.refuse.end()) refusal = it->second;
          seen.configs.push_back(name + " " + std::to_string(op) + " " + value.value_or("(null)"));
        }
        if (flexible) r.SkipTags();
        answered.emplace_back(seen.type, seen.resource);
        // Taken once the resource is fully read, and released at the end of each round, so the
        // lock is not held while parsing.
        std::lock_guard lock(mu_);
        alters_.push_back(std::move(seen));
      }
      const bool validate = r.Int8() != 0;
      {
        std::lock_guard lock(mu_);
        // validate_only follows the resources on the wire, so it is filled in afterwards for the
        // last answered.size() entries: with 5 recorded and 2 from this request, those are indexes
        // 3 and 4.
        for (size_t i = alters_.size() - answered.size(); i < alters_.size(); ++i) alters_[i].validate_only = validate;
      }
      // The throttle time comes first, then the count in the encoding of the request: one resource
      // is 02 when flexible and 00000001 when classic.
      out.Int32(0);
      flexible ? out.UVarint(answered.size() + 1) : out.Int32(static_cast<int32_t>(answered.size()));
      for (const auto& [type, name] : answered) {
        out.Int16(refusal.empty() ? 0 : 40);
        const std::optional<std::string> msg = refusal.empty() ? std::nullopt : std::optional<std::string>(refusal);
        flexible ? out.CompactNullableString(msg) : out.NullableString(msg);
        out.Int8(type);
        flexible ? out.CompactString(name) : out.String(name);
        if (flexible) out.NoTags();
      }
      if (flexible) out.NoTags();
      io.Write(Answer(correlation, flexible, out.data()));
      return true;
    }
    return false;
  }

  // Takes one token and returns the error code with the reply bytes. PLAIN is settled in one call;
  // SCRAM needs two, and the first returns code 0 without logging in, so that Exchange keeps the
  // connection open for the second.
  std::pair<int16_t, std::string> Authenticate(Session& s, const std::string& token) {
    constexpr int16_t kFailed = 58;
    if (s.mechanism == "PLAIN") {
      // authzid \0 user \0 password
      size_t a = token.find('\0');
      // For "\0alice\0s3cret" a is 0 and b is 6: the user is the 5 characters from 1 on, the
      // password all from 7 on. With fewer than two zero bytes b is npos and the login fails.
      size_t b = a == std::string::npos ? a : token.find('\0', a + 1);
      if (b == std::string::npos) return {kFailed, ""};
      std::string user = token.substr(a + 1, b - a - 1), password = token.substr(b + 1);
      auto it = o_.users.find(user);
      if (it == o_.users.end() || it->second != password) return {kFailed, ""};
      Login(s, user);
      return {0, ""};
    }
    if (s.server_first.empty()) {
      // "n,,n=user,r=nonce"
      s.client_first_bare = token.substr(3);
      size_t comma = s.client_first_bare.find(",r=");
      s.user = s.client_first_bare.substr(2, comma - 2);
      s.nonce = s.client_first_bare.substr(comma + 3) + "fake-server-part";
      // The salt goes out in Base64 but is hashed raw below. Salt and iteration count must stay
      // the same in both places, or no proof will match. An unknown user is turned down only at
      // the next step.
      s.server_first = "r=" + s.nonce + ",s=" + Base64Encode("salt-" + s.user) + ",i=4096";
      return {0, s.server_first};
    }
    auto it = o_.users.find(s.user);
    if (it == o_.users.end()) return {kFailed, ""};
    size_t p = token.rfind(",p=");
    // The proof signs the final message without itself, so the text is cut at the last ",p="
    // before it is joined to the two earlier messages.
    const std::string without_proof = token.substr(0, p);
    auto proof = Base64Decode(token.substr(p + 3));
    const std::string salted = ScramSaltedPassword(s.mechanism, it->second, "salt-" + s.user, 4096);
    const std::string client_key = ScramHmac(s.mechanism, salted, "Client Key");
    const std::string stored = ScramHash(s.mechanism, client_key);
    const std::string auth = s.client_first_bare + "," + s.server_first + "," + without_proof;
    const std::string signature = ScramHmac(s.mechanism, stored, auth);
    // The lengths must agree before the XOR below, which indexes the signature by the proof's
    // length.
    if (!proof || proof->size() != signature.size()) return {kFailed, ""};
    std::string recovered = *proof;
    // The client sent its key XORed with the signature, so the same XOR gives the key back. Its
    // hash must equal the stored key, which only somebody with the password can bring about.
    for (size_t i = 0; i < recovered.size(); ++i) recovered[i] = static_cast<char>(recovered[i] ^ signature[i]);
    if (ScramHash(s.mechanism, recovered) != stored) return {kFailed, ""};
    Login(s, s.user);
    // The server signature covers the same text with the other key; the client checks it to see
    // that the broker knows the password as well.
    return {0, "v=" + Base64Encode(ScramHmac(s.mechanism, ScramHmac(s.mechanism, salted, "Server Key"), auth))};
  }

  void Login(Session& s, const std::string& user) {
    s.logged_in = true;
    std::lock_guard lock(mu_);
    logins_.push_back(s.mechanism + ":" + user);
  }

  FakeOptions o_;
  // Null without TLS, which is how Serve tells the two kinds of connection apart.
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::vector<SeenAlter> alters_;                // guarded by mu_
  std::vector<std::string> logins_;              // guarded by mu_
  std::unique_ptr<testing::Listener> listener_;  // last: its threads use the members above
};

tls::ClientTLSConfig TrustTheTestCa() {
  tls::ClientTLSSettings s;
  s.TruststoreLocation = tls::testing::TestData("ca.pem");
  auto c = tls::BuildClientTLSConfig(s);
  // EXPECT and not ASSERT, as gtest's ASSERT macros work only in functions returning void. After a
  // failure the caller gets an empty configuration, which does not trust the test CA.
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  return c ? *c : tls::ClientTLSConfig{};
}

TEST(KafkaWireBroker, LogsInAndChangesASettingInEveryWayTheBrokerSpeaks) {
  struct Case {
    std::string name;
    bool tls;
    std::string mechanism;
    int16_t alter_max;
  };
  // alter_max decides the encoding: with 0 the client has only the classic version to choose, with
  // 1 it is expected to take the flexible one.
  const std::vector<Case> cases{
      {"plain, no login, classic", false, "", 0},
      {"plain, PLAIN, flexible", false, "PLAIN", 1},
      {"TLS, SCRAM-SHA-256, flexible", true, "SCRAM-SHA-256", 1},
      {"TLS, SCRAM-SHA-512, classic", true, "SCRAM-SHA-512", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOptions o;
    o.tls = c.tls;
    // Cases with a mechanism also demand the login, so a client that skipped it would get no
    // answer to its change.
    o.require_login = !c.mechanism.empty();
    o.alter_max = c.alter_max;
    FakeBroker broker(o);
    Settings s{.host = "127.0.0.1",
               .port = broker.port(),
               .tls = std::nullopt,
               .mechanism = c.mechanism,
               .username = "alice",
               .password = "s3cret"};
    if (c.tls) s.tls = TrustTheTestCa();
    auto conn = Connection::Open(Context::Background(), s);
    ASSERT_TRUE(conn) << conn.error().message();
    auto r = (*conn)->IncrementalAlterConfigs(
        Context::Background(),
        {{.type = kResourceBroker, .name = "1", .configs = {{.name = "log.cleaner.threads", .value = "2"}}}}, false);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].error, "");
    auto seen = broker.alters();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].version, c.alter_max);
    EXPECT_EQ(seen[0].type, kResourceBroker);
    EXPECT_EQ(seen[0].resource, "1");
    // The 0 is the set operation: the request above names none, so this also pins the default.
    EXPECT_EQ(seen[0].configs, (std::vector<std::string>{"log.cleaner.threads 0 2"}));
    EXPECT_FALSE(seen[0].validate_only);
    if (!c.mechanism.empty()) {
      EXPECT_EQ(broker.logins(), (std::vector<std::string>{c.mechanism + ":alice"}));
    }
  }
}

TEST(KafkaWireBroker, RefusalsSayWhatWentWrong) {
  FakeOptions o;
  o.tls = true;
  o.mechanisms = {"SCRAM-SHA-256"};
  o.require_login = true;
  FakeBroker broker(o);
  Settings s{.host = "127.0.0.1",
             .port = broker.port(),
             .tls = TrustTheTestCa(),
             .mechanism = "SCRAM-SHA-256",
             .username = "alice",
             .password = "wrong"};
  auto wrong = Connection::Open(Context::Background(), s);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("SASL authentication failed: Authentication failed"), std::string::npos)
      << wrong.error().message();
  // The broker's own refusal text does not contain "wrong", so finding it could only mean that the
  // password leaked into the message.
  EXPECT_EQ(wrong.error().message().find("wrong"), std::string::npos) << "the password stays out of the text";

  // The same broker serves all the TLS steps; each Open makes a new connection and so a new
  // session. PLAIN is not in its list, so this attempt ends at the handshake, before any password
  // is sent.
  s.mechanism = "PLAIN";
  s.password = "s3cret";
  auto unknown = Connection::Open(Context::Background(), s);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find("does not take PLAIN (it offers SCRAM-SHA-256)"), std::string::npos)
      << unknown.error().message();

  // A certificate nobody we trust issued.
  s.tls = tls::ClientTLSConfig{};
  auto untrusted = Connection::Open(Context::Background(), s);
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message().find("TLS handshake failed"), std::string::npos) << untrusted.error().message();

  // Plain text to a TLS listener: no Kafka answer.
  s.tls.reset();
  // Bounds the wait, in case the TLS side neither answers nor closes at once.
  s.timeout = std::chrono::milliseconds(2000);
  auto plain = Connection::Open(Context::Background(), s);
  ASSERT_FALSE(plain);

  // Nobody listening.
  int closed = 0;
  {
    // Opened just to be given a free port; once it is destroyed at the end of the block, nothing
    // is expected to accept there.
    testing::Listener gone([](int, const std::atomic<bool>&) {});
    closed = gone.port();
  }
  Settings none;
  none.host = "127.0.0.1";
  none.port = closed;
  auto refused = Connection::Open(Context::Background(), none);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("failed to connect to 127.0.0.1:" + std::to_string(closed)),
            std::string::npos)
      << refused.error().message();
}

TEST(KafkaWireBroker, ANodesSettingIsChangedWithTheBrokersOwnSecurity) {
  FakeOptions o;
  o.tls = true;
  o.require_login = true;
  o.refuse = {{"broker.id", "Cannot update these configs dynamically: Set(broker.id)"}};
  FakeBroker node(o);
  KafkaBroker b;
  b.Name = "k";
  // An address other than the node's, so the change can arrive only if the call connects to the
  // host and port in where.
  b.BootstrapServers = "127.0.0.1:1";
  auto& sec = b.SecurityProperties.emplace();
  sec.protocol = "SASL_SSL";
  sec.mechanismSasl = "SCRAM-SHA-512";
  sec.config =
      R"(org.apache.kafka.common.security.scram.ScramLoginModule required username="alice" password="s3cret";)";
  sec.truststoreLocation = tls::testing::TestData("ca.pem");
  const BrokerNode where{.id = 3, .host = "127.0.0.1", .port = node.port()};

  auto r = SetNodeConfigOverWire(Context::Background(), b, where, "num.io.threads", "16");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(node.alters().size(), 1u);
  EXPECT_EQ(node.alters()[0].resource, "3");
  EXPECT_EQ(node.alters()[0].configs, (std::vector<std::string>{"num.io.threads 0 16"}));
  EXPECT_EQ(node.logins(), (std::vector<std::string>{"SCRAM-SHA-512:alice"}));

  // A refusal by the broker is not a failed call: the result is still a value, and the broker's
  // message is in the resource's error.
  auto refused = SetNodeConfigOverWire(Context::Background(), b, where, "broker.id", "9");
  ASSERT_TRUE(refused) << refused.error().message();
  ASSERT_EQ(refused->size(), 1u);
  EXPECT_EQ((*refused)[0].error, "Cannot update these configs dynamically: Set(broker.id)");
}

}  // namespace
}  // namespace zevu::kafka::wire_test
