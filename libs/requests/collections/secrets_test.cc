// Request credentials: sealed, opened, masked and kept, by authorization
// type, and what happens under another master key or with a secret an
// earlier version stored in clear.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/common/json/codec.h"
#include "libs/requests/collections/secrets.h"

namespace zevu::requests::collections {
namespace {

std::shared_ptr<const store::security::EncryptedJSONCodec> Codec(uint8_t fill) {
  store::security::MasterKey key;
  key.fill(fill);
  return std::make_shared<const store::security::EncryptedJSONCodec>(
      std::make_shared<const store::security::AESGCMEncryptionService>(key));
}

api::HttpAuthorization Auth(const std::string& text) {
  api::HttpAuthorization a;
  EXPECT_TRUE(::zevu::json::Decode(text, a)) << text;
  return a;
}

std::string Text(const api::HttpAuthorization& a) { return a.union_json().value_or(""); }

TEST(RequestSecretsTest, SealOpenAndMaskEachType) {
  struct Case {
    std::string auth;
    std::vector<std::string> secrets;  // plain texts that must not show
    std::vector<std::string> kept;     // plain texts that stay visible
  };
  const Case cases[] = {
      {R"({"type":"BASIC","username":"ann","password":"pw-1"})", {"pw-1"}, {"ann"}},
      {R"({"type":"BEARER","token":"tok-2"})", {"tok-2"}, {}},
      {R"({"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"sk-3","SessionToken":"st-4","region":"r"})",
       {"sk-3", "st-4"},
       {"AK", "\"r\""}},
      {R"({"type":"NONE"})", {}, {}},
  };
  RequestSecrets secrets(Codec(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth);
    api::HttpAuthorization a = Auth(c.auth);
    ASSERT_TRUE(secrets.Seal(a));
    const std::string sealed = Text(a);
    for (const auto& s : c.secrets) EXPECT_EQ(sealed.find(s), std::string::npos) << sealed;
    for (const auto& k : c.kept) EXPECT_NE(sealed.find(k), std::string::npos) << sealed;
    // Sealing again changes nothing.
    ASSERT_TRUE(secrets.Seal(a));
    EXPECT_EQ(Text(a), sealed);

    api::HttpAuthorization masked = a;
    RequestSecrets::Mask(masked);
    EXPECT_EQ(Text(masked).find("sealed"), std::string::npos) << Text(masked);
    EXPECT_EQ(RequestSecrets::HasMasked(masked), !c.secrets.empty());

    api::HttpAuthorization opened = a;
    ASSERT_TRUE(secrets.Open(opened));
    for (const auto& s : c.secrets) EXPECT_NE(Text(opened).find(s), std::string::npos) << Text(opened);

    // A masked copy sent back keeps the sealed secrets.
    RequestSecrets::KeepMasked(masked, a);
    ASSERT_TRUE(secrets.Open(masked));
    for (const auto& s : c.secrets) EXPECT_NE(Text(masked).find(s), std::string::npos) << Text(masked);
  }
}

TEST(RequestSecretsTest, ForeignKeysClearSecretsAndChangedTypes) {
  api::HttpAuthorization a = Auth(R"({"type":"BEARER","token":"tok"})");
  ASSERT_TRUE(RequestSecrets(Codec(1)).Seal(a));
  // Under another master key the secret does not open, and says so.
  api::HttpAuthorization other = a;
  auto st = RequestSecrets(Codec(2)).Open(other);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("open request credentials"), std::string::npos) << st.error().message();

  // A secret stored in clear by an earlier version reads as it is.
  api::HttpAuthorization clear = Auth(R"({"type":"BASIC","username":"u","password":"old"})");
  ASSERT_TRUE(RequestSecrets(Codec(1)).Open(clear));
  EXPECT_NE(Text(clear).find("old"), std::string::npos);

  // A changed type keeps nothing of the stored secrets.
  api::HttpAuthorization fresh = Auth(R"({"type":"BASIC","username":"u","password":""})");
  RequestSecrets::KeepMasked(fresh, a);
  EXPECT_EQ(Text(fresh).find("sealed"), std::string::npos) << Text(fresh);
  // A new secret is never replaced by the stored one.
  api::HttpAuthorization typed = Auth(R"({"type":"BEARER","token":"new"})");
  RequestSecrets::KeepMasked(typed, a);
  EXPECT_NE(Text(typed).find("new"), std::string::npos);
  EXPECT_EQ(Text(typed).find("sealed"), std::string::npos);
}

}  // namespace
}  // namespace zevu::requests::collections
