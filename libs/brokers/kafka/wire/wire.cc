/*
 * Talks the Kafka wire protocol over one non-blocking socket, from byte encoding up to a logged-in
 * connection. Connection::Open dials, shakes hands over TLS if asked, learns the broker's versions
 * and logs in if a mechanism is set; Login needs the version table that NegotiateVersions fills,
 * so that order is fixed. Call carries an exchange: Frame puts length and header before a body
 * built with Writer, and the checked answer goes back for a Reader to take apart. ScramClient
 * makes the messages Login sends through SaslAuthenticate. Socket waits go through Impl::WaitFor,
 * which watches both the Context and a time limit.
 */
#include "libs/brokers/kafka/wire/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libs/common/tls/openssl_context.h"

namespace zevu::kafka::wire {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// ---- Writer ----

Writer& Writer::Int8(int8_t v) {
  out_.push_back(static_cast<char>(v));
  return *this;
}
Writer& Writer::Int16(int16_t v) {
  // The shift is done on the unsigned value so that negative numbers keep their two's complement
  // bytes: -1 goes out as ff ff, which NullableString relies on for null.
  const auto u = static_cast<uint16_t>(v);
  out_.push_back(static_cast<char>(u >> 8));
  out_.push_back(static_cast<char>(u & 0xff));
  return *this;
}
Writer& Writer::Int32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  // Highest byte first: 258 is written as 00 00 01 02.
  for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<char>((u >> s) & 0xff));
  return *this;
}
Writer& Writer::Int64(int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  for (int s = 56; s >= 0; s -= 8) out_.push_back(static_cast<char>((u >> s) & 0xff));
  return *this;
}
// Seven bits per byte, lowest group first, with the top bit set while more bytes follow: 300
// becomes ac 02. Zero still takes one byte, because the last group is written outside the loop.
Writer& Writer::UVarint(uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
  return *this;
}
Writer& Writer::String(std::string_view s) {
  // The length is a signed 16-bit count of bytes, so s may hold at most 32767 of them; negative
  // lengths are kept for null.
  Int16(static_cast<int16_t>(s.size()));
  out_.append(s);
  return *this;
}
Writer& Writer::NullableString(const std::optional<std::string>& s) {
  if (!s) return Int16(-1);
  return String(*s);
}
Writer& Writer::Bytes(std::string_view b) {
  Int32(static_cast<int32_t>(b.size()));
  out_.append(b);
  return *this;
}
Writer& Writer::CompactString(std::string_view s) {
  // The length is shifted by one so that 0 stays free for null: "" is written as 1 and "abc" as 4
  // before its bytes.
  UVarint(s.size() + 1);
  out_.append(s);
  return *this;
}
Writer& Writer::CompactNullableString(const std::optional<std::string>& s) {
  if (!s) return UVarint(0);
  return CompactString(*s);
}
// The section starts with its number of tagged fields, so a single 0 byte is a complete empty
// section.
Writer& Writer::NoTags() { return UVarint(0); }
Writer& Writer::Raw(std::string_view b) {
  out_.append(b);
  return *this;
}

// ---- Reader ----

std::string_view Reader::Take(size_t n) {
  // A failure sticks: once ok_ is false, later reads yield nothing too, so callers may read a
  // group of fields and check ok() once. pos_ never exceeds the size, so this subtraction cannot
  // wrap, whereas pos_ + n could for a huge n.
  if (!ok_ || data_.size() - pos_ < n) {
    ok_ = false;
    return {};
  }
  std::string_view out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}
int8_t Reader::Int8() {
  auto b = Take(1);
  return b.empty() ? 0 : static_cast<int8_t>(b[0]);
}
int16_t Reader::Int16() {
  auto b = Take(2);
  if (b.size() < 2) return 0;
  // Going through uint8_t prevents sign extension of bytes from 0x80 up, which would overwrite the
  // high byte: ff fe must give -2.
  return static_cast<int16_t>((static_cast<uint8_t>(b[0]) << 8) | static_cast<uint8_t>(b[1]));
}
int32_t Reader::Int32() {
  auto b = Take(4);
  if (b.size() < 4) return 0;
  uint32_t u = 0;
  for (char c : b) u = (u << 8) | static_cast<uint8_t>(c);
  return static_cast<int32_t>(u);
}
int64_t Reader::Int64() {
  auto b = Take(8);
  if (b.size() < 8) return 0;
  uint64_t u = 0;
  for (char c : b) u = (u << 8) | static_cast<uint8_t>(c);
  return static_cast<int64_t>(u);
}
uint64_t Reader::UVarint() {
  uint64_t v = 0;
  // At most ten bytes are read (shifts 0 to 63), enough for 64 bits. If the tenth still announces
  // another byte, the value is malformed and the reader fails.
  for (int shift = 0; shift < 64; shift += 7) {
    auto b = Take(1);
    if (b.empty()) return 0;
    const auto byte = static_cast<uint8_t>(b[0]);
    v |= uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) return v;
  }
  ok_ = false;
  return 0;
}
std::string Reader::String() {
  const int16_t n = Int16();
  // Null is not accepted here; fields that may be null go through NullableString, which takes -1
  // and fails on other negative lengths.
  if (n < 0) {
    ok_ = false;
    return {};
  }
  return std::string(Take(static_cast<size_t>(n)));
}
std::optional<std::string> Reader::NullableString() {
  const int16_t n = Int16();
  if (n == -1) return std::nullopt;
  if (n < 0) {
    ok_ = false;
    return std::nullopt;
  }
  return std::string(Take(static_cast<size_t>(n)));
}
std::string Reader::Bytes() {
  const int32_t n = Int32();
  // A negative length reads as empty and leaves the reader ok, so a null byte field and an empty
  // one look the same to the caller.
  if (n < 0) return {};
  return std::string(Take(static_cast<size_t>(n)));
}
std::optional<std::string> Reader::CompactNullableString() {
  const uint64_t n = UVarint();
  // Also taken when UVarint itself failed and returned 0, so a null result means null only while
  // ok() is true.
  if (n == 0) return std::nullopt;
  // Compared as 64-bit values before the cast to size_t, so an oversized length is refused and not
  // cut down to a smaller one.
  if (n - 1 > left()) {
    ok_ = false;
    return std::nullopt;
  }
  return std::string(Take(static_cast<size_t>(n - 1)));
}
// Null becomes "" without failing the reader. A truncated field also gives "", but then ok() is
// false.
std::string Reader::CompactString() { return CompactNullableString().value_or(""); }
std::string Reader::CompactBytes() { return CompactString(); }
void Reader::SkipTags() {
  const uint64_t count = UVarint();
  // Testing ok_ on each round ends the loop at the first failed read, so a huge count in a short
  // body does not keep it spinning.
  for (uint64_t i = 0; i < count && ok_; ++i) {
    UVarint();  // tag
    const uint64_t size = UVarint();
    if (size > left()) {
      ok_ = false;
      return;
    }
    Take(static_cast<size_t>(size));
  }
}

// ---- requests ----

bool IsFlexible(int16_t api_key, int16_t version) {
  // Frame, Call and Authenticate depend on this for the layout of headers and bodies. A new API
  // key whose version is flexible must be added here, or both sides would read the fields at
  // shifted positions.
  switch (api_key) {
    case kApiVersions:
      return version >= 3;
    case kSaslAuthenticate:
      return version >= 2;
    case kIncrementalAlterConfigs:
      return version >= 1;
    default:
      return false;  // SaslHandshake has no flexible version
  }
}

std::string Frame(int16_t api_key, int16_t version, int32_t correlation_id, std::string_view client_id,
                  std::string_view body) {
  Writer h;
  h.Int16(api_key).Int16(version).Int32(correlation_id).String(client_id);
  // The client id keeps its classic int16 length even in the flexible header; only the tag section
  // after it is added.
  if (IsFlexible(api_key, version)) h.NoTags();
  h.Raw(body);
  Writer framed;
  // The length does not count its own four bytes. With client id "zevu", a classic header and an
  // empty body it is 2+2+4+2+4 = 14, and the frame is 18 bytes long.
  framed.Int32(static_cast<int32_t>(h.data().size())).Raw(h.data());
  return framed.take();
}

std::string EncodeIncrementalAlterConfigs(int16_t version, const std::vector<AlterResource>& resources,
                                          bool validate_only) {
  Writer w;
  const bool flexible = version >= 1;
  // Three elements are written as the single byte 4 in the flexible form and as 00 00 00 03 in the
  // classic one.
  auto array_len = [&](size_t n) {
    if (flexible) {
      w.UVarint(n + 1);
    } else {
      w.Int32(static_cast<int32_t>(n));
    }
  };
  array_len(resources.size());
  for (const AlterResource& r : resources) {
    w.Int8(r.type);
    flexible ? w.CompactString(r.name) : w.String(r.name);
    array_len(r.configs.size());
    for (const ConfigChange& c : r.configs) {
      flexible ? w.CompactString(c.name) : w.String(c.name);
      w.Int8(c.operation);
      flexible ? w.CompactNullableString(c.value) : w.NullableString(c.value);
      // In the flexible encoding each structure closes with its own tag section: every change,
      // every resource and finally the request itself.
      if (flexible) w.NoTags();
    }
    if (flexible) w.NoTags();
  }
  w.Int8(validate_only ? 1 : 0);
  if (flexible) w.NoTags();
  return w.take();
}

std::string ErrorName(int16_t code) {
  static const std::map<int16_t, std::string_view> kNames{
      {-1, "UNKNOWN_SERVER_ERROR"},
      {7, "REQUEST_TIMED_OUT"},
      {29, "TOPIC_AUTHORIZATION_FAILED"},
      {31, "CLUSTER_AUTHORIZATION_FAILED"},
      {33, "UNSUPPORTED_SASL_MECHANISM"},
      {34, "ILLEGAL_SASL_STATE"},
      {35, "UNSUPPORTED_VERSION"},
      {40, "INVALID_CONFIG"},
      {41, "NOT_CONTROLLER"},
      {42, "INVALID_REQUEST"},
      {44, "POLICY_VIOLATION"},
      {58, "SASL_AUTHENTICATION_FAILED"},
      {3, "UNKNOWN_TOPIC_OR_PARTITION"},
  };
  auto it = kNames.find(code);
  // Codes outside the table still give a usable text: 99 becomes "error code 99".
  return it == kNames.end() ? "error code " + std::to_string(code) : std::string(it->second);
}

Result<std::vector<NamedResult>> DecodeIncrementalAlterConfigs(int16_t version, std::string_view body) {
  Reader r(body);
  const bool flexible = version >= 1;
  r.Int32();  // throttle time
  // The compact count is stored plus one, so a null array (0) turns into -1 and is refused below.
  const int64_t n = flexible ? static_cast<int64_t>(r.UVarint()) - 1 : r.Int32();
  // An entry takes more than one byte, so a count above the body's size cannot be genuine and is
  // refused before the loop starts.
  if (!r.ok() || n < 0 || static_cast<size_t>(n) > body.size()) {
    return Fail("malformed IncrementalAlterConfigs answer");
  }
  std::vector<NamedResult> out;
  for (int64_t i = 0; i < n; ++i) {
    const int16_t code = r.Int16();
    std::optional<std::string> message = flexible ? r.CompactNullableString() : r.NullableString();
    r.Int8();  // resource type
    std::string name = flexible ? r.CompactString() : r.String();
    if (flexible) r.SkipTags();
    // Checked before the entry is stored, so an entry cut short fails the whole answer and never
    // shows up as a success with code 0.
    if (!r.ok()) return Fail("malformed IncrementalAlterConfigs answer");
    NamedResult nr{.name = std::move(name), .error = "", .code = code};
    // The code alone decides whether the resource failed; a message that comes with code 0 is
    // dropped, which keeps error empty for successes.
    if (code != 0) nr.error = message && !message->empty() ? *message : ErrorName(code);
    out.push_back(std::move(nr));
  }
  return out;
}

// ---- SCRAM ----

namespace {

// Every name other than SCRAM-SHA-512 selects SHA-256, so mechanism names must be checked
// beforehand, as SettingsFor does.
const EVP_MD* Digest(std::string_view mechanism) { return mechanism == "SCRAM-SHA-512" ? EVP_sha512() : EVP_sha256(); }

// Escapes the two characters that have a meaning in SCRAM messages, so that a user name cannot end
// its attribute early: "a=b,c" becomes "a=3Db=2Cc".
std::string SaslName(std::string_view user) {
  std::string out;
  for (char c : user) {
    if (c == '=') {
      out += "=3D";
    } else if (c == ',') {
      out += "=2C";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The value of `key=` among the comma-separated attributes.
std::optional<std::string> Attribute(std::string_view message, char key) {
  size_t pos = 0;
  // pos may equal the size, for an empty last part; the step past end then leaves the loop.
  while (pos <= message.size()) {
    size_t end = message.find(',', pos);
    if (end == std::string_view::npos) end = message.size();
    std::string_view part = message.substr(pos, end - pos);
    // Only the character after the key has to be '=', so values keep their own, such as base64
    // padding: "s=QQ==" yields "QQ==". The first matching attribute wins.
    if (part.size() >= 2 && part[0] == key && part[1] == '=') return std::string(part.substr(2));
    pos = end + 1;
  }
  return std::nullopt;
}

std::string RandomNonce() {
  // 24 bytes encode to exactly 32 base64 characters, without padding.
  unsigned char raw[24];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    // OpenSSL's generator failed; never fall back to a guessable nonce.
    throw std::runtime_error("no random bytes for the SCRAM nonce");
  }
  std::string b64 = Base64Encode(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
  // Commas separate SCRAM attributes, so the nonce must not contain one.
  std::erase(b64, ',');
  return b64;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  // Four characters for every three bytes begun: 24 bytes need 32, 4 bytes need 8. EVP_EncodeBlock
  // also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * text.size() / 4, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --len;
  // "QQ==" decodes to three bytes; the two pad characters take off one each and leave the single
  // byte "A".
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

std::string ScramHmac(std::string_view mechanism, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(Digest(mechanism), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  // n holds the digest's real length, 32 or 64 bytes. The result is raw binary and may contain
  // NULs, hence the explicit length.
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string ScramHash(std::string_view mechanism, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, Digest(mechanism), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

// Stretches the password with PBKDF2 into one digest's worth of bytes, from which ClientFinal
// derives both the client key and the server key. The salt is expected as raw bytes, already
// decoded from base64.
std::string ScramSaltedPassword(std::string_view mechanism, std::string_view password, std::string_view salt,
                                int iterations) {
  const EVP_MD* md = Digest(mechanism);
  std::string out(static_cast<size_t>(EVP_MD_get_size(md)), '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations, md,
                    static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

ScramClient::ScramClient(std::string mechanism, std::string username, std::string password, std::string nonce)
    : mechanism_(std::move(mechanism)),
      username_(std::move(username)),
      password_(std::move(password)),
      nonce_(nonce.empty() ? RandomNonce() : std::move(nonce)) {
  // Kept as a member because ClientFinal signs exactly these bytes again; building them anew with
  // any difference would make the proof fail.
  client_first_bare_ = "n=" + SaslName(username_) + ",r=" + nonce_;
}

std::string ScramClient::ClientFirst() const { return "n,," + client_first_bare_; }

// Computes the proof that the password is known, without sending it, and leaves in
// server_signature_ what the server must answer. It has to succeed before VerifyServerFinal is
// called.
Result<std::string> ScramClient::ClientFinal(std::string_view server_first) {
  if (auto e = Attribute(server_first, 'e')) return Fail("the server refused the login: " + *e);
  auto nonce = Attribute(server_first, 'r');
  auto salt64 = Attribute(server_first, 's');
  auto iter = Attribute(server_first, 'i');
  if (!nonce || !salt64 || !iter) return Fail("malformed SCRAM server-first message");
  // The server must append something of its own to our nonce: for "abc", "abcXYZ" passes while
  // "abc" and "xbcXYZ" are refused. This ties the answer to this exchange.
  if (nonce->size() <= nonce_.size() || nonce->compare(0, nonce_.size(), nonce_) != 0) {
    return Fail("the server's SCRAM nonce does not extend the client's");
  }
  auto salt = Base64Decode(*salt64);
  int iterations = 0;
  // std::stoi throws on text that is no number or does not fit an int; both end up as 0 and are
  // refused below together with a bad salt.
  try {
    iterations = std::stoi(*iter);
  } catch (...) {
    iterations = 0;
  }
  if (!salt || iterations < 1) return Fail("malformed SCRAM server-first message");
  const std::string salted = ScramSaltedPassword(mechanism_, password_, *salt, iterations);
  const std::string client_key = ScramHmac(mechanism_, salted, "Client Key");
  const std::string stored_key = ScramHash(mechanism_, client_key);
  // The c= value stands for the "n,," header sent by ClientFirst, so the two can only change
  // together.
  const std::string without_proof = "c=biws,r=" + *nonce;
  // Both sides sign this text, so server_first goes in byte for byte as received, not put together
  // again from its parsed attributes.
  auth_message_ = client_first_bare_ + "," + std::string(server_first) + "," + without_proof;
  const std::string signature = ScramHmac(mechanism_, stored_key, auth_message_);
  std::string proof = client_key;
  // The proof is the client key XORed with the signature. The server, which can compute the
  // signature from its stored key, undoes the XOR, hashes the result and compares. Both strings
  // are one digest long.
  for (size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<char>(proof[i] ^ signature[i]);
  const std::string server_key = ScramHmac(mechanism_, salted, "Server Key");
  server_signature_ = ScramHmac(mechanism_, server_key, auth_message_);
  return without_proof + ",p=" + Base64Encode(proof);
}

// The login also proves the server to us: only a holder of the keys derived from the password can
// produce the signature that ClientFinal worked out.
Status ScramClient::VerifyServerFinal(std::string_view server_final) const {
  if (auto e = Attribute(server_final, 'e')) return Fail("the server refused the login: " + *e);
  auto v = Attribute(server_final, 'v');
  if (!v) return Fail("malformed SCRAM server-final message");
  auto got = Base64Decode(*v);
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides; its running time does not depend on where they differ.
  if (!got || got->size() != server_signature_.size() ||
      CRYPTO_memcmp(got->data(), server_signature_.data(), got->size()) != 0) {
    return Fail("the server's SCRAM signature does not match: it does not know the password");
  }
  return {};
}

// ---- connections ----

Result<Settings> SettingsFor(const KafkaBroker& b, std::string host, int port) {
  Settings s;
  s.host = std::move(host);
  s.port = port;
  const SecurityChoice choice = ChooseSecurity(b);
  if (choice.tls) {
    // This branch and the SASL one dereference SecurityProperties, so they rely on ChooseSecurity
    // choosing tls or sasl only when it is set.
    ZEVU_ASSIGN_OR_RETURN(tls::ClientTLSConfig config, BuildTls(*b.SecurityProperties));
    s.tls = std::move(config);
  }
  if (choice.sasl) {
    const auto& p = *b.SecurityProperties;
    // Refused before any connection is made. Past this point Login treats everything but PLAIN as
    // SCRAM.
    if (p.mechanismSasl != "PLAIN" && p.mechanismSasl != "SCRAM-SHA-256" && p.mechanismSasl != "SCRAM-SHA-512") {
      return Fail("failed to build SASL mechanism: unsupported SASL mechanism: " + p.mechanismSasl);
    }
    SaslCredentials creds = ParseJaasCredentials(p.config);
    s.mechanism = p.mechanismSasl;
    s.username = std::move(creds.username);
    s.password = std::move(creds.password);
  }
  return s;
}

// Owns the socket and the TLS objects. The null and -1 defaults let the destructor clean up after
// an Open that stopped at any step.
struct Connection::Impl {
  Settings settings;
  int fd = -1;
  SSL_CTX* ssl_ctx = nullptr;
  SSL* ssl = nullptr;
  int32_t correlation = 0;
  std::map<int16_t, std::pair<int16_t, int16_t>> versions;  // key -> (min, max)

  // The order matters: SSL_shutdown still writes to the socket, so the descriptor is closed last.
  // SSL_set_fd does not hand over ownership of it, so freeing the SSL leaves it open.
  ~Impl() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (ssl_ctx) SSL_CTX_free(ssl_ctx);
    if (fd >= 0) ::close(fd);
  }

  std::string Where() const { return settings.host + ":" + std::to_string(settings.port); }

  // How long the next wait may last, in ms; 0 when the time is up.
  static int Left(const Context& ctx, Clock::time_point until) {
    Clock::time_point end = until;
    if (auto d = ctx.Deadline()) end = std::min(end, *d);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Capped at 200 ms so that WaitFor looks at the context again soon: 950 ms left gives 200, 40
    // gives 40. Less than one whole millisecond counts as time up.
    return ms <= 0 ? 0 : static_cast<int>(std::min<int64_t>(ms, 200));
  }

  // Waits until the socket is ready for `events`, in short steps so that
  // the end of the context is seen.
  Status WaitFor(const Context& ctx, short events, Clock::time_point until) {
    for (;;) {
      if (auto e = ctx.Err()) return Fail(*e);
      const int ms = Left(ctx, until);
      if (ms == 0) return Fail("no answer from " + Where() + " in time");
      pollfd p{.fd = fd, .events = events, .revents = 0};
      const int r = ::poll(&p, 1, ms);
      // poll also reports errors and hang-ups as ready; the caller's next operation on the socket
      // then finds out what happened.
      if (r > 0) return {};
      // Neither an elapsed step (0) nor an interrupting signal is a failure; the loop goes round
      // and checks the context and the limit again.
      if (r < 0 && errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
    }
  }

  // Tries the resolved addresses in order until one connects. They share the one limit, and a
  // failed wait ends the whole attempt, while a refused connection moves on to the next address.
  Status Dial(const Context& ctx, Clock::time_point until) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(settings.port);
    if (int rc = ::getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &list); rc != 0) {
      return Fail(std::string(gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, freeaddrinfo);
    std::string last = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
      int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (s < 0) continue;
      // Set before the connection stands because WaitFor polls fd. Failure paths put it back to -1
      // after closing, or the destructor would close the number a second time.
      fd = s;
      int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
      if (rc != 0 && errno == EINPROGRESS) {
        Status st = WaitFor(ctx, POLLOUT, until);
        if (!st) {
          ::close(s);
          fd = -1;
          return st;
        }
        // A writable socket only means that the attempt has ended; SO_ERROR tells how. The result
        // is copied to errno so that the strerror call below serves both kinds of failure.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
        errno = err;
      }
      if (rc == 0) {
        // Requests are small and each waits for its answer, so they should go out at once and not
        // be held back to be merged with later data.
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return {};
      }
      last = std::strerror(errno);
      ::close(s);
      fd = -1;
    }
    return Fail(last);
  }

  static std::string SslError() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "TLS failure";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
  }

  Status Handshake(const Context& ctx, Clock::time_point until) {
    ZEVU_ASSIGN_OR_RETURN(tls::SslCtxPtr made, tls::NewOpenSslContext(*settings.tls, settings.host));
    // Ownership passes to this object, whose destructor frees the context even if the handshake
    // fails.
    ssl_ctx = made.release();
    ssl = SSL_new(ssl_ctx);
    if (!ssl) return Fail(SslError());
    SSL_set_fd(ssl, fd);
    in6_addr ip6;
    in_addr ip4;
    const bool literal =
        inet_pton(AF_INET, settings.host.c_str(), &ip4) == 1 || inet_pton(AF_INET6, settings.host.c_str(), &ip6) == 1;
    // The server name extension carries host names only, so it is left out for IPv4 and IPv6
    // literals.
    if (!literal) SSL_set_tlsext_host_name(ssl, settings.host.c_str());
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
      // operation could make a plain "want read" look like a failure.
      ERR_clear_error();
      const int rc = SSL_connect(ssl);
      if (rc == 1) return {};
      const int why = SSL_get_error(ssl, rc);
      if (why == SSL_ERROR_WANT_READ) {
        ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLIN, until));
      } else if (why == SSL_ERROR_WANT_WRITE) {
        ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLOUT, until));
      } else {
        std::string text = SslError();
        const long verify = SSL_get_verify_result(ssl);
        // A rejected certificate is named here, since the queue's own text tends to say only that
        // verification failed.
        if (verify != X509_V_OK) text += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
        return Fail("TLS handshake failed: " + text);
      }
    }
  }

  // Loops because both SSL_write and send may take only part of the data; done marks how much has
  // gone out.
  Status WriteAll(const Context& ctx, std::string_view data, Clock::time_point until) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = 0;
      if (ssl) {
        ERR_clear_error();
        // After a wait, done has not moved, so the call is repeated with the same buffer and
        // length, as OpenSSL demands of a retried write.
        const int rc = SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done));
        if (rc <= 0) {
          const int why = SSL_get_error(ssl, rc);
          // A TLS write may have to read first, for protocol messages of the peer, so the
          // direction to wait for comes from OpenSSL and not from the operation.
          if (why == SSL_ERROR_WANT_READ) {
            ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLIN, until));
            continue;
          }
          if (why == SSL_ERROR_WANT_WRITE) {
            ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLOUT, until));
            continue;
          }
          return Fail("connection to " + Where() + " lost: " + SslError());
        }
        n = rc;
      } else {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE could end the process.
        n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLOUT, until));
            continue;
          }
          return Fail("connection to " + Where() + " lost: " + std::strerror(errno));
        }
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

  Status ReadExactly(const Context& ctx, char* out, size_t size, Clock::time_point until) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = 0;
      if (ssl) {
        ERR_clear_error();
        // Reading comes before polling: OpenSSL may already hold decrypted bytes from an earlier
        // record, and poll would not see those.
        const int rc = SSL_read(ssl, out + done, static_cast<int>(size - done));
        if (rc <= 0) {
          const int why = SSL_get_error(ssl, rc);
          if (why == SSL_ERROR_WANT_READ) {
            ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLIN, until));
            continue;
          }
          if (why == SSL_ERROR_WANT_WRITE) {
            ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLOUT, until));
            continue;
          }
          return Fail("connection to " + Where() + " closed");
        }
        n = rc;
      } else {
        n = ::recv(fd, out + done, size - done, 0);
        // Zero means that the peer closed its side in the middle of an expected answer, since at
        // least one byte was asked for.
        if (n == 0) return Fail("connection to " + Where() + " closed");
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            ZEVU_RETURN_IF_ERROR(WaitFor(ctx, POLLIN, until));
            continue;
          }
          return Fail("connection to " + Where() + " lost: " + std::strerror(errno));
        }
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

  // Sends one request and reads its answer before returning, so at most one is outstanding. One
  // limit, counted from here, covers writing, the length and the answer.
  Result<std::string> Call(const Context& ctx, int16_t key, int16_t version, std::string_view body) {
    const Clock::time_point until = Clock::now() + settings.timeout;
    const int32_t id = ++correlation;
    ZEVU_RETURN_IF_ERROR(WriteAll(ctx, Frame(key, version, id, settings.client_id, body), until));
    char size_bytes[4];
    ZEVU_RETURN_IF_ERROR(ReadExactly(ctx, size_bytes, 4, until));
    Reader sr(std::string_view(size_bytes, 4));
    const int32_t size = sr.Int32();
    // Larger answers than any of our requests can get mean a peer that does
    // not speak Kafka here (a TLS listener spoken to in plain text ...).
    if (size < 4 || size > (64 << 20)) {
      return Fail("the answer of " + Where() + " is no Kafka answer (length " + std::to_string(size) + ")");
    }
    // At least four bytes long after the check above, so the correlation id can always be read.
    std::string answer(static_cast<size_t>(size), '\0');
    ZEVU_RETURN_IF_ERROR(ReadExactly(ctx, answer.data(), answer.size(), until));
    Reader r(answer);
    if (r.Int32() != id) return Fail("the answer of " + Where() + " does not belong to its request");
    // ApiVersions answers with the classic header whatever its version.
    if (IsFlexible(key, version) && key != kApiVersions) r.SkipTags();
    if (!r.ok()) return Fail("malformed answer from " + Where());
    // Cuts off what the reader consumed: of a 20-byte answer with a 4-byte id and one empty tag
    // byte, the last 15 bytes are returned.
    return answer.substr(answer.size() - r.left());
  }

  Status NegotiateVersions(const Context& ctx) {
    // Version 0 has an empty request body and a classic answer, so it can be read before anything
    // is known about the broker.
    ZEVU_ASSIGN_OR_RETURN(std::string body, Call(ctx, kApiVersions, 0, ""));
    Reader r(body);
    const int16_t code = r.Int16();
    const int32_t n = r.Int32();
    if (!r.ok() || n < 0) return Fail("malformed ApiVersions answer from " + Where());
    for (int32_t i = 0; i < n && r.ok(); ++i) {
      const int16_t key = r.Int16();
      const int16_t min = r.Int16();
      const int16_t max = r.Int16();
      versions[key] = {min, max};
    }
    if (!r.ok()) return Fail("malformed ApiVersions answer from " + Where());
    // UNSUPPORTED_VERSION still lists what the broker speaks.
    if (code != 0 && code != 35) return Fail("ApiVersions refused by " + Where() + ": " + ErrorName(code));
    return {};
  }

  std::optional<int16_t> Version(int16_t key, int16_t ours_min, int16_t ours_max) const {
    auto it = versions.find(key);
    if (it == versions.end()) return std::nullopt;
    // The top of the overlap of both ranges: ours 0 to 2 and the broker's 1 to 5 give 2. With the
    // broker at 3 to 5, high is 2, below the common minimum of 3, and there is no version.
    const int16_t high = std::min(ours_max, it->second.second);
    if (high < std::max(ours_min, it->second.first)) return std::nullopt;
    return high;
  }

  Result<std::string> Authenticate(const Context& ctx, int16_t version, std::string_view bytes) {
    Writer w;
    if (IsFlexible(kSaslAuthenticate, version)) {
      // Compact bytes and compact strings share one layout, so CompactString serves for the token,
      // which may be binary.
      w.CompactString(bytes).NoTags();
    } else {
      w.Bytes(bytes);
    }
    ZEVU_ASSIGN_OR_RETURN(std::string body, Call(ctx, kSaslAuthenticate, version, w.data()));
    Reader r(body);
    const bool flexible = IsFlexible(kSaslAuthenticate, version);
    const int16_t code = r.Int16();
    std::optional<std::string> message = flexible ? r.CompactNullableString() : r.NullableString();
    std::string answer = flexible ? r.CompactBytes() : r.Bytes();
    if (!r.ok()) return Fail("malformed SaslAuthenticate answer");
    // The broker's own message is preferred; the code's name stands in when it is null or empty.
    if (code != 0) return Fail(message && !message->empty() ? *message : ErrorName(code));
    return answer;
  }

  Status Login(const Context& ctx) {
    const std::string& mech = settings.mechanism;
    // Handshake version 1 is required because with it the tokens travel inside SaslAuthenticate
    // requests, which Authenticate sends; under version 0 they would be bare bytes without a Kafka
    // header.
    auto handshake = Version(kSaslHandshake, 1, 1);
    auto auth = Version(kSaslAuthenticate, 0, 2);
    if (!handshake || !auth) return Fail("the broker speaks no SASL handshake we know");
    Writer hw;
    hw.String(mech);
    ZEVU_ASSIGN_OR_RETURN(std::string hb, Call(ctx, kSaslHandshake, *handshake, hw.data()));
    Reader hr(hb);
    const int16_t code = hr.Int16();
    std::vector<std::string> offered;
    const int32_t n = hr.Int32();
    for (int32_t i = 0; i < n && hr.ok(); ++i) offered.push_back(hr.String());
    if (!hr.ok()) return Fail("malformed SaslHandshake answer");
    if (code != 0) {
      std::string list;
      for (const auto& m : offered) list += (list.empty() ? "" : ", ") + m;
      return Fail("the broker does not take " + mech + " (it offers " + list + ")");
    }
    if (mech == "PLAIN") {
      // The PLAIN token is an empty authorization identity, the user name and the password,
      // separated by NUL bytes. These are pushed one by one because a C string literal would end
      // at them.
      std::string token;
      token.push_back('\0');
      token += settings.username;
      token.push_back('\0');
      token += settings.password;
      ZEVU_RETURN_IF_ERROR(Authenticate(ctx, *auth, token));
      return {};
    }
    // SCRAM takes two Authenticate rounds on this same object. The login counts only once the
    // server's signature has been verified as well.
    ScramClient scram(mech, settings.username, settings.password);
    ZEVU_ASSIGN_OR_RETURN(std::string server_first, Authenticate(ctx, *auth, scram.ClientFirst()));
    ZEVU_ASSIGN_OR_RETURN(std::string client_final, scram.ClientFinal(server_first));
    ZEVU_ASSIGN_OR_RETURN(std::string server_final, Authenticate(ctx, *auth, client_final));
    return scram.VerifyServerFinal(server_final);
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Connection::~Connection() = default;

Result<std::unique_ptr<Connection>> Connection::Open(const Context& ctx, const Settings& settings) {
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  // This limit covers dialling and the TLS handshake together. The version request and the login
  // go through Call, which starts a fresh settings.timeout for every exchange.
  const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(kConnectTimeout);
  auto connect_failure = [&](const Error& e) { return Fail(Wrap("failed to connect to " + impl->Where(), e)); };
  if (Status st = impl->Dial(ctx, until); !st) return connect_failure(st.error());
  if (settings.tls) {
    if (Status st = impl->Handshake(ctx, until); !st) return connect_failure(st.error());
  }
  if (Status st = impl->NegotiateVersions(ctx); !st) return connect_failure(st.error());
  if (!settings.mechanism.empty()) {
    // Credentials are sent only after TLS, if configured, is up. As on the earlier failures,
    // returning destroys impl, which closes the connection.
    if (Status st = impl->Login(ctx); !st) return Fail(Wrap("SASL authentication failed", st.error()));
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

std::optional<int16_t> Connection::Version(int16_t api_key, int16_t ours_min, int16_t ours_max) const {
  return impl_->Version(api_key, ours_min, ours_max);
}

Result<std::string> Connection::Call(const Context& ctx, int16_t api_key, int16_t version, std::string_view body) {
  return impl_->Call(ctx, api_key, version, body);
}

Result<std::vector<NamedResult>> Connection::IncrementalAlterConfigs(const Context& ctx,
                                                                     const std::vector<AlterResource>& resources,
                                                                     bool validate_only) {
  auto version = Version(kIncrementalAlterConfigs, 0, 1);
  if (!version) return Fail("the broker " + impl_->Where() + " does not serve IncrementalAlterConfigs");
  // The same version goes into the header, the encoder and the decoder below; a mismatch would
  // misread the array lengths and strings.
  ZEVU_ASSIGN_OR_RETURN(std::string body, Call(ctx, kIncrementalAlterConfigs, *version,
                                               EncodeIncrementalAlterConfigs(*version, resources, validate_only)));
  return DecodeIncrementalAlterConfigs(*version, body);
}

}  // namespace zevu::kafka::wire
