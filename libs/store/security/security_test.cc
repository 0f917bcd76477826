/*
 * Tests property sealing, the master key file, the Base64 coders and the portable export form,
 * mostly through their public calls. Many failure cases start from a good sealed value, change one
 * thing and compare the exact error, since the wrapped prefix shows which step refused it. The
 * master key test works in a real temporary folder, and the sealer test runs a second thread to
 * keep the key derivation occupied.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/store/security/base64.h"
#include "libs/store/security/gcm.h"
#include "libs/store/security/master_key.h"
#include "libs/store/security/portable.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::security {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;

MasterKey TestKey(uint8_t fill) {
  MasterKey k;
  k.fill(fill);
  return k;
}

// Codecs with the same fill share a master key and can open each other's values; a different fill
// stands for another installation's key.
std::shared_ptr<const EncryptedJSONCodec> Codec(uint8_t fill = 7) {
  return NewEncryptedJSONCodec(std::make_shared<AESGCMEncryptionService>(TestKey(fill)));
}

// A value of the earlier form: the bare data key beside the ciphertext.
std::string LegacySealed(const std::string& json) {
  // The sizes matter: the 32-byte key is what makes Decrypt take it as a bare data key, and a
  // nonce other than 16 bytes would be refused.
  std::string key(32, 'k'), iv(16, 'i');
  std::string sealed = *GcmSeal(key, iv, json);
  return EncodePayload({Base64Std(sealed), Base64Std(key), Base64Std(iv)});
}

TEST(PropertySealing, RoundTripsAndSealsAfreshEachTime) {
  auto codec = Codec();
  Map m{{"password", "s3cret"}, {"url", "kafka:9092"}};
  // The same map is sealed twice, so a difference between the results can come only from the
  // random data key and nonces.
  std::string a = *codec->Encode(m), b = *codec->Encode(m);
  EXPECT_NE(a, b);
  auto pa = *DecodePayload(a), pb = *DecodePayload(b);
  EXPECT_NE(pa.content, pb.content);
  EXPECT_NE(pa.key, pb.key);
  EXPECT_NE(pa.iv, pb.iv);
  // 16 bytes make six Base64 groups of 4 characters, the last one padded: 24.
  EXPECT_EQ(pa.iv.size(), 24u);
  EXPECT_EQ(a.find("s3cret"), std::string::npos);
  EXPECT_TRUE(a.starts_with("{\"content\":\""));
  // The stored key is sealed, never the bare 32-byte data key.
  EXPECT_NE(DecodeBase64Std(pa.key)->size(), 32u);
  EXPECT_FALSE(IsLegacyPayload(pa));
  for (const std::string& sealed : {a, b}) {
    Map back;
    ASSERT_TRUE(codec->Decode(sealed, back));
    EXPECT_EQ(back, m);
  }
  // An empty text leaves the target as it is.
  Map kept{{"x", "y"}};
  ASSERT_TRUE(codec->Decode("", kept));
  EXPECT_EQ(kept, (Map{{"x", "y"}}));
}

TEST(PropertySealing, OpensTheEarlierFormAndFailsWithItsOwnErrors) {
  auto codec = Codec();
  Map back;
  ASSERT_TRUE(codec->Decode(LegacySealed("{\"a\":\"b\"}"), back));
  EXPECT_EQ(back, (Map{{"a", "b"}}));

  std::string good = *codec->Encode(Map{{"a", "b"}});
  EncryptionPayload p = *DecodePayload(good);
  std::string content = *DecodeBase64Std(p.content);
  // One bit is flipped in the decoded bytes, not in the Base64 text, so the value still decodes
  // and the failure comes from the tag check.
  content[0] ^= 1;
  EncryptionPayload flipped = p;
  flipped.content = Base64Std(content);
  EXPECT_EQ(codec->Decode(EncodePayload(flipped), back).error().message(),
            "decrypt json value: decrypt content: cipher: message "
            "authentication failed");

  // With another master key the data key does not open, so the error names that step and the
  // content is never tried.
  EXPECT_EQ(Codec(8)->Decode(good, back).error().message(),
            "decrypt json value: open data key: cipher: message authentication "
            "failed");
  // Missing members stay empty, so the key decodes to 0 bytes. That is not 32, so it is treated as
  // a sealed key and fails the 61-byte check.
  EXPECT_EQ(codec->Decode("{}", back).error().message(),
            "decrypt json value: open data key: sealed data key is malformed");
  EncryptionPayload short_iv = p;
  // 12 bytes is the usual GCM nonce length and the one used for the sealed data key, but the
  // content nonce must be 16.
  short_iv.iv = Base64Std(std::string(12, 'x'));
  EXPECT_EQ(codec->Decode(EncodePayload(short_iv), back).error().message(),
            "decrypt json value: decode encryption iv: iv must be 16 bytes, not 12");
  EncryptionPayload bad_b64 = p;
  bad_b64.key = "!!";
  EXPECT_EQ(codec->Decode(EncodePayload(bad_b64), back).error().message(),
            "decrypt json value: decode encryption key: illegal base64 data");
  // Valid JSON of the wrong kind, so it stops in DecodePayload before any decryption.
  EXPECT_TRUE(codec->Decode("[1]", back).error().message().starts_with("unmarshal encryption payload: "));
  // Calls the service directly, because the codec passes the address of a payload it has just
  // decoded and so cannot produce a null.
  EXPECT_EQ(AESGCMEncryptionService(TestKey(1)).Decrypt(nullptr).error().message(), "encryption payload is nil");
  // A plaintext that is not the target's shape.
  std::string list = *codec->EncodeJSON("[1,2]");
  // EncodeJSON seals the text as given. The array therefore opens without error and fails only
  // when it is read into a map.
  EXPECT_TRUE(codec->Decode(list, back).error().message().starts_with("unmarshal decrypted json value: "));
}

TEST(MasterKey, CreatedOwnerOnlyOnceAndReused) {
  // The process id keeps test runs going on at the same time out of each other's folder; the
  // removal below clears what an earlier run with the same id may have left.
  fs::path dir = fs::temp_directory_path() / ("zevu-key-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string dsn = (dir / "zevu.db").string();
  // The key file sits beside the store with its extension replaced. An in-memory store has no path
  // for one, and a bare file name stays relative.
  EXPECT_EQ(MasterKeyPathForStore(dsn), (dir / "zevu.key").string());
  EXPECT_EQ(MasterKeyPathForStore(":memory:"), "");
  EXPECT_EQ(MasterKeyPathForStore("zevu.db"), "zevu.key");

  // Several starts at once end with one key.
  std::vector<MasterKey> keys(4);
  std::vector<std::thread> threads;
  // The vector already has its four elements, so each thread writes to its own one and nothing is
  // moved under the references.
  for (auto& k : keys) threads.emplace_back([&] { k = *MasterKeyForStore(dsn); });
  for (auto& t : threads) t.join();
  for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
  EXPECT_NE(keys[0], MasterKey{});

  struct stat st {};
  ASSERT_EQ(::stat((dir / "zevu.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The file exists by now, so this call has to read the key back rather than make a new one.
  EXPECT_EQ(*MasterKeyForStore(dsn), keys[0]);
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind

  // "short" leaves 5 bytes in the file. A damaged key must be reported and not replaced, since a
  // new key could not open the data keys sealed with the old one.
  std::ofstream(dir / "zevu.key", std::ios::trunc) << "short";
  EXPECT_EQ(LoadOrCreateMasterKey((dir / "zevu.key").string()).error().message(),
            "master key \"" + (dir / "zevu.key").string() + "\": holds 5 bytes, not 32");
  // Two in-memory stores get unrelated keys.
  EXPECT_NE(*MasterKeyForStore(":memory:"), *MasterKeyForStore(":memory:"));
  fs::remove_all(dir);
}

TEST(Base64, StrictInBothAlphabets) {
  EXPECT_EQ(Base64Std("ab"), "YWI=");
  // The bits 11111011 11111111 split into 62, 63 and, filled up with two zero bits, 60: "-", "_"
  // and "8". Both characters that differ between the alphabets are covered.
  EXPECT_EQ(Base64RawURL("\xfb\xff"), "-_8");
  EXPECT_EQ(*DecodeBase64Std("YWI="), "ab");
  EXPECT_FALSE(DecodeBase64Std("YWI"));
  // "I" is 001000 and "J" is 001001. Both would give "ab" if the last two bits were ignored, so a
  // strict decoder must refuse the second spelling.
  EXPECT_FALSE(DecodeBase64Std("YWJ="));  // non-zero padding bits
  EXPECT_EQ(*DecodeBase64RawURL("-_8"), "\xfb\xff");
  EXPECT_FALSE(DecodeBase64RawURL("-_8="));
  EXPECT_FALSE(DecodeBase64RawURL("+/8"));
}

class Portable : public ::testing::Test {
 protected:
  static std::string Bytes(std::string text) { return *DecodeBase64RawURL(text); }
  static std::string Text(const std::string& bytes) { return Base64RawURL(bytes); }
};

TEST_F(Portable, RoundTripAndEveryFailureHasItsOwnError) {
  const std::string payload = "{\"brokers\":[{\"name\":\"a\",\"password\":\"p\"}]}";
  const std::string secret = "correct horse";
  std::string sealed = *EncryptPortable(payload, secret);
  EXPECT_EQ(sealed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // A trailing newline, as left by pasting or by a text file, is tolerated; the "=" tried further
  // down is not.
  EXPECT_EQ(*DecryptPortable(sealed + "\n", secret), payload);
  EXPECT_NE(*EncryptPortable(payload, secret), sealed);

  EXPECT_TRUE(DecryptPortable(sealed, "wrong horse").error().Is(kErrPortableWrongSecret));
  std::string raw = Bytes(sealed);
  // The salt takes bytes 1 to 16 and the nonce 17 to 28, so 1 and 20 fall inside them, and the
  // last byte belongs to the tag. A changed salt yields another key; the other two break
  // authentication under the right key.
  for (size_t at : {size_t{1}, size_t{20}, raw.size() - 1}) {  // salt, nonce, sealed bytes
    std::string flipped = raw;
    flipped[at] ^= 0x40;
    auto r = DecryptPortable(Text(flipped), secret);
    ASSERT_FALSE(r) << at;
    EXPECT_TRUE(r.error().Is(kErrPortableWrongSecret)) << at;
    EXPECT_EQ(r.error().message(), "wrong secret or corrupted portable payload");
  }
  std::string v2 = raw;
  v2[0] = 2;
  EXPECT_EQ(DecryptPortable(Text(v2), secret).error().message(), "portable payload format is not supported");
  EXPECT_TRUE(DecryptPortable(sealed + "=", secret).error().Is(kErrPortableMalformed));
  // 29 bytes are the header with nothing after it, which is malformed. One byte more passes the
  // shape check and then fails to authenticate, though it is shorter than a tag.
  EXPECT_TRUE(DecryptPortable(Text(raw.substr(0, 29)), secret).error().Is(kErrPortableMalformed));
  EXPECT_TRUE(DecryptPortable(Text(raw.substr(0, 30)), secret).error().Is(kErrPortableWrongSecret));

  // One byte above the limit after the header, with a valid version byte so that the size is what
  // gets refused.
  std::string big(1 + 16 + 12 + kPortableMaxSealedBytes + 1, '\0');
  big[0] = 1;
  EXPECT_EQ(DecryptPortable(Text(big), secret).error().message(), "portable payload is too large");

  EXPECT_TRUE(EncryptPortable(payload, "").error().Is(kErrPortableSecretRequired));
  EXPECT_EQ(DecryptPortable(sealed, "1234567").error().message(),
            "portable payload secret must be at least 8 characters");
  // The minimum counts bytes, not letters: 4 letters of 2 bytes each reach 8.
  EXPECT_TRUE(ValidatePortableSecret("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"));  // four two-byte letters
}

TEST_F(Portable, SealerTakesTurnsAtTheKeyDerivation) {
  // With a single turn, one running derivation is enough to make the next caller wait.
  PortableSealer sealer(1);
  const Context ctx = Context::Background();
  auto sealed = sealer.Encrypt(ctx, "payload", "long enough");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealer.Decrypt(ctx, *sealed, "long enough"), "payload");
  EXPECT_TRUE(sealer.Decrypt(ctx, "%%%", "long enough").error().Is(kErrPortableMalformed));

  // While another caller holds the one turn, a caller whose context has
  // ended gives up with the context's error.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) (void)sealer.Encrypt(ctx, "payload", "long enough");
  });
  bool gave_up = false;
  // The busy thread may give up its turn between the check of running() and the call to Decrypt,
  // which may then succeed. Hence the repeated attempts, ending at the first refusal.
  for (int attempt = 0; attempt < 200 && !gave_up; ++attempt) {
    while (sealer.running() == 0) std::this_thread::yield();
    Context ended = ctx.WithDeadline(Context::Clock::now());
    auto r = sealer.Decrypt(ended, *sealed, "long enough");
    if (!r) {
      EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
      gave_up = true;
    }
  }
  stop = true;
  // Joined before the last check, since the busy thread finishes its current Encrypt after seeing
  // the flag and may hold the turn until then.
  busy.join();
  EXPECT_TRUE(gave_up);
  EXPECT_EQ(sealer.running(), 0u);
}

TEST_F(Portable, DecompressionIsBounded) {
  std::string exact(kPortableMaxPayloadBytes, 'a');
  std::string gz = *Gzip(exact);
  // A payload of exactly the limit must still open; the next case has one byte more and must not.
  EXPECT_EQ(Gunzip(gz, kPortableMaxPayloadBytes)->size(), kPortableMaxPayloadBytes);
  std::string over = *Gzip(exact + "a");
  EXPECT_TRUE(Gunzip(over, kPortableMaxPayloadBytes).error().Is(kErrPortableTooLarge));
  EXPECT_TRUE(Gunzip("not gzip at all", 100).error().Is(kErrPortableMalformed));
  // Half a stream is valid as far as it goes, so the missing end has to be noticed for this to
  // fail.
  EXPECT_TRUE(Gunzip(gz.substr(0, gz.size() / 2), kPortableMaxPayloadBytes).error().Is(kErrPortableMalformed));
  // The same bound through the whole form: a sealed bomb does not open.
  std::string sealed = *EncryptPortable(exact + "a", "long enough");
  // A run of one letter compresses to far less than the 32 MiB allowed after the header, so it is
  // the limit on the decompressed size that stops it. Encrypting sets no such bound: the line
  // above seals the payload successfully.
  EXPECT_TRUE(DecryptPortable(sealed, "long enough").error().Is(kErrPortableTooLarge));
}

}  // namespace
}  // namespace zevu::store::security
