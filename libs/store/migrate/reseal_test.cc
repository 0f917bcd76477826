/*
 * Runs the re-sealing against real SQLite stores, one in memory and one on disk. The first test
 * mixes old, current and unreadable values and checks the counts, the rewritten content and a
 * repeated run. The second goes through two starts on one store file to show that the key outlives
 * the handle.
 */
#include "libs/store/migrate/reseal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/security/base64.h"
#include "libs/store/security/gcm.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::migrate {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;
using security::Base64Std;
using security::DecodePayload;
using security::EncodePayload;
using security::GcmSeal;
using security::IsLegacyPayload;

// The fixed key makes the codec repeatable without any key file.
std::shared_ptr<const security::EncryptedJSONCodec> Codec() {
  security::MasterKey key;
  key.fill(7);
  return security::NewEncryptedJSONCodec(std::make_shared<security::AESGCMEncryptionService>(key));
}

// A value of the earlier form: the bare data key beside the ciphertext.
std::string LegacySealed(const std::string& json) {
  // 32 key bytes make 11 Base64 groups of 4 characters, 44 in all, which is the length the query
  // selects.
  std::string key(32, 'k'), iv(16, 'i');
  std::string sealed = *GcmSeal(key, iv, json);
  return EncodePayload({Base64Std(sealed), Base64Std(key), Base64Std(iv)});
}

TEST(Resealing, EarlierFormValuesAreSealedAgainAtStart) {
  log::Logger quiet;
  auto db = *DB::Open("sqlite", ":memory:");
  ASSERT_TRUE(migrate::Run(&db, quiet));
  auto codec = Codec();
  Context ctx = Context::Background();
  std::string legacy = LegacySealed("{\"password\":\"p\"}");
  std::string current = *codec->Encode(Map{{"a", "b"}});
  // The 'bad' row has a key of the right length, so the query picks it up, but "AAAA" decodes to 3
  // bytes, less than a 16-byte GCM tag, and cannot be opened.
  ASSERT_TRUE(db.Exec(
      ctx,
      "INSERT INTO brokers (name, type, properties) VALUES "
      "('old', 'KAFKA', ?), "
      "('new', 'KAFKA', ?), ('bad', 'KAFKA', ?)",
      {legacy, current, EncodePayload({"AAAA", Base64Std(std::string(32, 'z')), Base64Std(std::string(16, 'i'))})}));
  ASSERT_TRUE(db.Exec(ctx,
                      "INSERT INTO connection_credentials (name, user_id, "
                      "author_id, properties) VALUES ('c', 1, 1, ?)",
                      {legacy}));
  auto count = ResealLegacyProperties(ctx, db, *codec, quiet);
  ASSERT_TRUE(count) << count.error().message();
  // The two are 'old' and the credential 'c'.
  EXPECT_EQ(count->resealed, 2);
  EXPECT_EQ(count->unreadable, 1);
  auto rows = *db.Query(ctx, "SELECT name, properties FROM brokers ORDER BY id");
  EXPECT_FALSE(IsLegacyPayload(*DecodePayload(rows[0].Text(1))));
  Map back;
  ASSERT_TRUE(codec->Decode(rows[0].Text(1), back));
  EXPECT_EQ(back, (Map{{"password", "p"}}));
  EXPECT_EQ(rows[1].Text(1), current);  // already current: untouched
  // The 'bad' row is met again here, but it adds to the unreadable count only.
  EXPECT_EQ(ResealLegacyProperties(ctx, db, *codec, quiet)->resealed, 0);
}

TEST(Resealing, StartUpMakesTheCodecOverTheKeyBesideTheStore) {
  // The process id keeps parallel runs apart, and clearing the directory first removes what an
  // aborted run left, including its key.
  fs::path dir = fs::temp_directory_path() / ("zevu-start-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string dsn = (dir / "zevu.db").string();
  Context ctx = Context::Background();
  log::Logger quiet;
  std::string sealed;
  {
    auto db = *DB::Open("sqlite", dsn);
    ASSERT_TRUE(migrate::Run(&db, quiet));
    auto codec = PreparePropertySealing(ctx, db, dsn, quiet);
    ASSERT_TRUE(codec) << codec.error().message();
    EXPECT_TRUE(fs::exists(dir / "zevu.key"));
    sealed = *(*codec)->Encode(Map{{"k", "v"}});
    (void)db.Close();
  }
  // The next start reads what the first one sealed.
  auto db = *DB::Open("sqlite", dsn);
  // A newly made key would fail to open the value sealed above, so decoding it proves the stored
  // key was reused.
  auto codec = PreparePropertySealing(ctx, db, dsn, quiet);
  ASSERT_TRUE(codec) << codec.error().message();
  Map back;
  ASSERT_TRUE((*codec)->Decode(sealed, back));
  EXPECT_EQ(back, (Map{{"k", "v"}}));
  (void)db.Close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zevu::store::migrate
