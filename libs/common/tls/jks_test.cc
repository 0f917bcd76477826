/*
 * Runs the key-store reader over fixture files, both intact and deliberately damaged. The good
 * cases go from loading a store to decrypting a key and comparing it with the same key read from
 * PEM. The bad cases each alter the input so that a different check in the loader rejects it.
 */
#include "libs/common/tls/jks.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <fstream>

#include "libs/common/tls/tls_server.h"

namespace zevu::tls {
namespace {

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Encodes the key as PKCS#8 whatever PEM form it came in, so it can be compared byte for byte.
// Given a null pointer, the i2d call allocates the buffer, which the caller must free.
std::string Pkcs8DerOfPem(const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  EVP_PKEY_free(key);
  return out;
}

TEST(JksTest, ReadsTrustedCertificatesAndPrivateKeys) {
  auto trust = LoadJks(ReadWhole(testing::TestData("trust.jks")), "trustpass");
  ASSERT_TRUE(trust.has_value()) << trust.error().message();
  ASSERT_EQ(trust->trusted_certs.size(), 1u);
  EXPECT_EQ(trust->trusted_certs.begin()->first, "ca");
  EXPECT_TRUE(trust->private_keys.empty());

  auto keys = LoadJks(ReadWhole(testing::TestData("client-ba.jks")), "storepass1");
  ASSERT_TRUE(keys.has_value()) << keys.error().message();
  ASSERT_EQ(keys->private_keys.size(), 2u);
  // The map is sorted by alias, so "a" comes first whatever the order in the file.
  EXPECT_EQ(keys->private_keys.begin()->first, "a");
  EXPECT_EQ(keys->private_keys.begin()->second.chain.size(), 2u);

  auto store = LoadJks(ReadWhole(testing::TestData("client-a.jks")), "storepass1");
  ASSERT_TRUE(store.has_value());
  const JksPrivateKeyEntry& entry = store->private_keys.at("a");
  auto key = DecryptJksKey(entry, "keypass12");
  ASSERT_TRUE(key.has_value()) << key.error().message();
  EXPECT_EQ(key->view(), Pkcs8DerOfPem(ReadWhole(testing::TestData("client-a.key.pem"))));
  // The store password opens this store but not its key, so the two must be kept apart.
  auto wrong = DecryptJksKey(entry, "storepass1");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().Is(kErrJksKeyPassword));
}

TEST(JksTest, RefusesForeignDamagedAndTamperedFiles) {
  std::string bytes = ReadWhole(testing::TestData("trust.jks"));
  auto foreign = LoadJks(ReadWhole(testing::TestData("trust.p12")), "trustpass");
  ASSERT_FALSE(foreign.has_value());
  EXPECT_TRUE(foreign.error().Is(kErrJksInvalidMagic));
  EXPECT_NE(foreign.error().message().find("invalid magic"), std::string::npos);

  // The first half still has the signature and version, so the failure comes from a read past the
  // end.
  auto truncated = LoadJks(std::string_view(bytes).substr(0, bytes.size() / 2), "trustpass");
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().message(), "jks: unexpected end of data");

  std::string tampered = bytes;
  // One flipped bit leaves the lengths intact, so parsing finishes and only the digest notices.
  tampered[bytes.size() / 2] ^= 0x01;  // inside the certificate
  auto changed = LoadJks(tampered, "trustpass");
  ASSERT_FALSE(changed.has_value());
  EXPECT_TRUE(changed.error().Is(kErrJksIntegrity));

  std::string v3 = bytes;
  // Bytes 4 to 7 hold the big-endian version, so this sets it to 3. The version is checked before
  // the digest, hence this error and not the integrity one.
  v3[7] = 3;
  auto version = LoadJks(v3, "trustpass");
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().message(), "jks: unsupported version 3");
}

}  // namespace
}  // namespace zevu::tls
