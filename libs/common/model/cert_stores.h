// Key-store and trust-store unions (discriminator "format": "JKS" or
// "PEM"), carried inside RabbitMQ security settings, and the plain user
// records `ShortUserDto` and `ShareWithUsersDto`.
//
// Hand-made family tables over json::UnionRecord until the interface
// generator emits them; names and behaviour are the generated ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "libs/common/json/enums.h"
#include "libs/common/json/union.h"
#include "libs/common/model/plain.h"

namespace zevu::api {

// The union bases and both Ops templates name these types before their bodies appear, and each
// variant even lists itself in its own base. UnionRecord is therefore instantiated while they are
// still incomplete.
struct JksKeystoreConfig;
struct PemKeystoreConfig;
struct JksTruststoreConfig;
struct PemTruststoreConfig;

// The numbers follow the variant order in every UnionRecord below: the Jks type comes first (0),
// the Pem type second (1). Both families share this table, so changing the order in one place
// means changing it everywhere.
inline constexpr json::Choice kCertStoreMapping[] = {{"JKS", 0}, {"PEM", 1}};

// The operations every key-store union offers.
template <class D>
struct KeystoreOps {
  // The auto return type is deduced only when the method is called, by which time the variant is
  // complete. `template` is required because self() has a type that depends on D.
  auto AsJksKeystoreConfig() const { return self().template As<JksKeystoreConfig>(); }
  auto AsPemKeystoreConfig() const { return self().template As<PemKeystoreConfig>(); }
  // The text comes from the method chosen, not from v.format, and has to be the key that
  // kCertStoreMapping pairs with the variant's position.
  Status FromJksKeystoreConfig(const JksKeystoreConfig& v) { return self().From(v, "JKS"); }
  Status FromPemKeystoreConfig(const PemKeystoreConfig& v) { return self().From(v, "PEM"); }
  Status MergeJksKeystoreConfig(const JksKeystoreConfig& v) { return self().Merge(v, "JKS"); }
  Status MergePemKeystoreConfig(const PemKeystoreConfig& v) { return self().Merge(v, "PEM"); }

 private:
  // The downcast is valid only when D itself derives from KeystoreOps<D>. Passing some other type
  // as D would still compile, but the cast would reach an object that is not there.
  const D& self() const { return static_cast<const D&>(*this); }
  D& self() { return static_cast<D&>(*this); }
};

// Same forwarding as KeystoreOps, for the trust-store pair. The texts are again "JKS" and "PEM",
// so the method name alone decides which family's type is used.
template <class D>
struct TruststoreOps {
  auto AsJksTruststoreConfig() const { return self().template As<JksTruststoreConfig>(); }
  auto AsPemTruststoreConfig() const { return self().template As<PemTruststoreConfig>(); }
  Status FromJksTruststoreConfig(const JksTruststoreConfig& v) { return self().From(v, "JKS"); }
  Status FromPemTruststoreConfig(const PemTruststoreConfig& v) { return self().From(v, "PEM"); }
  Status MergeJksTruststoreConfig(const JksTruststoreConfig& v) { return self().Merge(v, "JKS"); }
  Status MergePemTruststoreConfig(const PemTruststoreConfig& v) { return self().Merge(v, "PEM"); }

 private:
  const D& self() const { return static_cast<const D&>(*this); }
  D& self() { return static_cast<D&>(*this); }
};

// Expands inside each record to the constants describing its union. kMapping is a reference, so it
// keeps the array type and its length instead of decaying to a pointer. The last line has no
// semicolon because the place of use supplies it.
#define ZEVU_CERT_UNION(Type, Key)                                  \
  static constexpr std::string_view kName = #Type;                  \
  static constexpr std::string_view kDiscriminatorKey = Key;        \
  static constexpr bool kSetsDiscriminator = true;                  \
  static constexpr const auto& kMapping = kCertStoreMapping

struct KeystoreConfigDto : json::UnionRecord<KeystoreConfigDto, JksKeystoreConfig, PemKeystoreConfig>,
                           KeystoreOps<KeystoreConfigDto> {
  // May hold a text outside the mapping: CertFormat keeps what it reads, as enums_test.cc shows
  // with "DER". Call Valid() before relying on it.
  CertFormat format;
  ZEVU_CERT_UNION(KeystoreConfigDto, "format");
  // Pairs each JSON key with its member. A member added to the struct needs an entry here as well.
  static constexpr auto OwnFields() { return std::tuple{json::Own("format", &KeystoreConfigDto::format)}; }
};

// A variant is also a full union record of its family, so it carries the same As, From and Merge
// methods as KeystoreConfigDto.
struct JksKeystoreConfig : json::UnionRecord<JksKeystoreConfig, JksKeystoreConfig, PemKeystoreConfig>,
                           KeystoreOps<JksKeystoreConfig> {
  // Not optional, so an id that was never set looks the same as an id of 0.
  int64_t certificateId = 0;
  CertFormat format;
  // Being optional, an unset password stays distinct from an empty one.
  std::optional<std::string> keyPassword;
  std::optional<std::string> password;
  ZEVU_CERT_UNION(JksKeystoreConfig, "format");
  static constexpr auto OwnFields() {
    // Entries run alphabetically by key, as in the other field tables here.
    return std::tuple{json::Own("certificateId", &JksKeystoreConfig::certificateId),
                      json::Own("format", &JksKeystoreConfig::format),
                      json::Own("keyPassword", &JksKeystoreConfig::keyPassword),
                      json::Own("password", &JksKeystoreConfig::password)};
  }
};

struct PemKeystoreConfig : json::UnionRecord<PemKeystoreConfig, JksKeystoreConfig, PemKeystoreConfig>,
                           KeystoreOps<PemKeystoreConfig> {
  int64_t certificateId = 0;
  CertFormat format;
  // A second id of the same type as certificateId, so swapping the two compiles without complaint.
  int64_t keyCertificateId = 0;
  ZEVU_CERT_UNION(PemKeystoreConfig, "format");
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("certificateId", &PemKeystoreConfig::certificateId),
                      json::Own("format", &PemKeystoreConfig::format),
                      json::Own("keyCertificateId", &PemKeystoreConfig::keyCertificateId)};
  }
};

// The JSON does not say which family it belongs to: {"format":"JKS"} fits this record and
// KeystoreConfigDto alike, so the caller settles it by choosing the type.
struct TruststoreConfigDto : json::UnionRecord<TruststoreConfigDto, JksTruststoreConfig, PemTruststoreConfig>,
                             TruststoreOps<TruststoreConfigDto> {
  CertFormat format;
  ZEVU_CERT_UNION(TruststoreConfigDto, "format");
  static constexpr auto OwnFields() { return std::tuple{json::Own("format", &TruststoreConfigDto::format)}; }
};

struct JksTruststoreConfig : json::UnionRecord<JksTruststoreConfig, JksTruststoreConfig, PemTruststoreConfig>,
                             TruststoreOps<JksTruststoreConfig> {
  int64_t certificateId = 0;
  CertFormat format;
  // The only password here; the key-store counterpart also has keyPassword.
  std::optional<std::string> password;
  ZEVU_CERT_UNION(JksTruststoreConfig, "format");
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("certificateId", &JksTruststoreConfig::certificateId),
                      json::Own("format", &JksTruststoreConfig::format),
                      json::Own("password", &JksTruststoreConfig::password)};
  }
};

struct PemTruststoreConfig : json::UnionRecord<PemTruststoreConfig, JksTruststoreConfig, PemTruststoreConfig>,
                             TruststoreOps<PemTruststoreConfig> {
  int64_t certificateId = 0;
  CertFormat format;
  ZEVU_CERT_UNION(PemTruststoreConfig, "format");
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("certificateId", &PemTruststoreConfig::certificateId),
                      json::Own("format", &PemTruststoreConfig::format)};
  }
};

#undef ZEVU_CERT_UNION

// A plain record has no union base and lists its members in PlainFields instead of OwnFields.
// Every member is optional, so a user may carry any subset of them.
struct ShortUserDto {
  std::optional<int64_t> id;
  std::optional<std::string> login;
  std::optional<std::string> name;
  std::optional<std::string> smallImageLink;
  std::optional<std::string> surname;
  static constexpr std::string_view kName = "ShortUserDto";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("id", &ShortUserDto::id), json::Own("login", &ShortUserDto::login),
                      json::Own("name", &ShortUserDto::name),
                      json::Own("smallImageLink", &ShortUserDto::smallImageLink),
                      json::Own("surname", &ShortUserDto::surname)};
  }
  // Compares all five members, not just id: two records with the same id but different names are
  // unequal. An unset member equals another unset one, but not an empty string.
  friend bool operator==(const ShortUserDto&, const ShortUserDto&) = default;
};

struct ShareWithUsersDto {
  std::optional<std::string> comment;
  // Three states are possible: no list, an empty list, and a list with users.
  std::optional<std::vector<ShortUserDto>> userDtos;
  static constexpr std::string_view kName = "ShareWithUsersDto";
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("comment", &ShareWithUsersDto::comment),
                      json::Own("userDtos", &ShareWithUsersDto::userDtos)};
  }
};

}  // namespace zevu::api
