// ActiveMQ Artemis, etcd, Redis, NATS and Tarantool. Keys of the stored map:
//
// ARTEMIS  url (always), artemis.management.address, artemis.username,
//          artemis.password, security.protocol (empty: no security
//          properties), ssl.keystore.location/.password and
//          ssl.truststore.location/.password (each pair when its store is
//          given; read back when the location is not empty)
// ETCD     etcd.host (always), etcd.username, etcd.password, etcd.timeout,
//          etcd.security.type (empty reads as "NONE"); type PROVIDED:
//          etcd.certificate, etcd.keyCertificate, etcd.certificateAuthority;
//          type LOCAL_STORAGE: etcd.keystore.location/.password,
//          etcd.truststore.location/.password
// REDIS    url (always; a leading "redis://" is dropped, "rediss://" kept so
//          that the address keeps asking for TLS), username, password
// NATS     url (always), nats.username, nats.password
// TARANTOOL url (always), tarantool.username, tarantool.password
#include "libs/brokers/mapper/internal.h"
#include "libs/brokers/mapper/mapper.h"

namespace zevu::mapper {
namespace {

using internal::Get;
using internal::SetIfNotEmpty;

// ---- Artemis ----

void ReadArtemis(store::model::ArtemisFields& f, const Broker& row) {
  // Fills the fields shared by ArtemisBroker and ArtemisBrokerDTO, so both forms read the stored
  // map the same way.
  f.Url = Get(row, "url");
  f.ManagementAddress = Get(row, "artemis.management.address");
  f.Username = Get(row, "artemis.username");
  f.Password = Get(row, "artemis.password");
  // The protocol decides whether there are security properties at all: without it the store keys
  // are not read, even when they are in the map.
  if (std::string protocol = Get(row, "security.protocol"); !protocol.empty()) {
    auto& s = f.SecurityProperties.emplace();
    s.protocol = protocol;
    // A store with an empty location is left unset, and its password is not read.
    if (std::string loc = Get(row, "ssl.keystore.location"); !loc.empty()) {
      s.keystore = store::model::CertsProperties{.location = loc, .password = Get(row, "ssl.keystore.password")};
    }
    if (std::string loc = Get(row, "ssl.truststore.location"); !loc.empty()) {
      s.truststore = store::model::CertsProperties{.location = loc, .password = Get(row, "ssl.truststore.password")};
    }
  }
}

// ---- etcd ----

void ReadEtcd(store::model::EtcdFields& f, const Broker& row) {
  f.Host = Get(row, "etcd.host");
  f.Username = Get(row, "etcd.username");
  f.Password = Get(row, "etcd.password");
  f.Timeout = Get(row, "etcd.timeout");
  // Unlike Artemis, security properties are filled in for every etcd row, so a reader finds a type
  // even when none was stored.
  auto& s = f.SecurityProperties.emplace();
  s.type = Get(row, "etcd.security.type");
  if (s.type.empty()) {
    s.type = "NONE";
    return;
  }
  // The type picks the group of keys. With "PROVIDED", a stored etcd.keystore.location is ignored;
  // a type other than these two gives the type alone.
  if (s.type == "PROVIDED") {
    s.certificate = Get(row, "etcd.certificate");
    s.keyCertificate = Get(row, "etcd.keyCertificate");
    s.certificateAuthority = Get(row, "etcd.certificateAuthority");
  } else if (s.type == "LOCAL_STORAGE") {
    if (std::string loc = Get(row, "etcd.keystore.location"); !loc.empty()) {
      s.keystore = store::model::EtcdCertsProperties{.location = loc, .password = Get(row, "etcd.keystore.password")};
    }
    if (std::string loc = Get(row, "etcd.truststore.location"); !loc.empty()) {
      s.truststore =
          store::model::EtcdCertsProperties{.location = loc, .password = Get(row, "etcd.truststore.password")};
    }
  }
}

// ---- Redis, NATS, Tarantool ----

struct UrlKeys {
  std::string_view username, password;
};
// Redis uses bare keys where the other two carry a family prefix, so the key sets cannot be
// exchanged for rows already stored.
constexpr UrlKeys kRedisKeys{"username", "password"};
constexpr UrlKeys kNatsKeys{"nats.username", "nats.password"};
constexpr UrlKeys kTarantoolKeys{"tarantool.username", "tarantool.password"};

// The address comes in as its own argument and f.Url is not read, so that a family can change it
// first, as RedisMapper does.
void WriteUrl(Broker& row, const store::model::UrlFields& f, const UrlKeys& keys, std::string url) {
  row.Properties.Set("url", std::move(url));
  SetIfNotEmpty(row, keys.username, f.Username);
  SetIfNotEmpty(row, keys.password, f.Password);
}

void ReadUrl(store::model::UrlFields& f, const Broker& row, const UrlKeys& keys) {
  f.Url = Get(row, "url");
  f.Username = Get(row, keys.username);
  f.Password = Get(row, keys.password);
}

// Record must derive from BaseBroker and from the fields struct that read takes, since b is passed
// as both. DTO cannot be deduced, so callers name it, here as void; Read comes from the argument.
template <class Record, class DTO, class Read>
Record ToInternal(const Broker& row, Read read) {
  Record b;
  internal::FillBase(b, row);
  read(b, row);
  return b;
}

// Built like ToInternal, but over FillDTOBase, which also carries LastError to the interface
// record.
template <class DTO, class Read>
DTO FamilyDTO(const Broker& row, Read read) {
  DTO d;
  internal::FillDTOBase(d, row);
  read(d, row);
  return d;
}

}  // namespace

// ---- Artemis ----

void ArtemisMapper::MapDTOToBroker(Broker& row, const store::model::ArtemisBrokerDTO& dto) const {
  // Must come before the keys are written: it gives the row a map when there is none, and keeps
  // the entries of one already there.
  internal::BeginDTOToBroker(row, kType, dto);
  row.Properties.Set("url", dto.Url);
  SetIfNotEmpty(row, "artemis.management.address", dto.ManagementAddress);
  SetIfNotEmpty(row, "artemis.username", dto.Username);
  // An empty password writes no key. On an update, bringing in the stored one is left to
  // KeepStoredSecrets.
  SetIfNotEmpty(row, "artemis.password", dto.Password);
  if (const auto& s = dto.SecurityProperties) {
    SetIfNotEmpty(row, "security.protocol", s->protocol);
    // Location and password are written as a pair, also when empty; ReadArtemis then decides by
    // the location. A keystore at "/ks.p12" with an empty password comes back with both fields,
    // while one with an empty location does not come back.
    if (s->keystore) {
      row.Properties.Set("ssl.keystore.location", s->keystore->location);
      row.Properties.Set("ssl.keystore.password", s->keystore->password);
    }
    if (s->truststore) {
      row.Properties.Set("ssl.truststore.location", s->truststore->location);
      row.Properties.Set("ssl.truststore.password", s->truststore->password);
    }
  }
  internal::EndDTOToBroker(row, dto);
}
store::model::ArtemisBroker ArtemisMapper::MapEntityToInternal(const Broker& row) const {
  return ToInternal<store::model::ArtemisBroker, void>(row, ReadArtemis);
}
store::model::ArtemisBrokerDTO ArtemisMapper::MapEntityToDTO(const Broker& row) const {
  return FamilyDTO<store::model::ArtemisBrokerDTO>(row, ReadArtemis);
}

// ---- etcd ----

void EtcdMapper::MapDTOToBroker(Broker& row, const store::model::EtcdBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  row.Properties.Set("etcd.host", dto.Host);
  SetIfNotEmpty(row, "etcd.username", dto.Username);
  SetIfNotEmpty(row, "etcd.password", dto.Password);
  SetIfNotEmpty(row, "etcd.timeout", dto.Timeout);
  if (const auto& s = dto.SecurityProperties) {
    // Stored even when empty, which ReadEtcd turns into "NONE".
    row.Properties.Set("etcd.security.type", s->type);
    // Fields that do not belong to the type are dropped: a record of type "LOCAL_STORAGE" that
    // also has a certificate writes its keystore and truststore keys but no etcd.certificate.
    if (s->type == "PROVIDED") {
      SetIfNotEmpty(row, "etcd.certificate", s->certificate);
      SetIfNotEmpty(row, "etcd.keyCertificate", s->keyCertificate);
      SetIfNotEmpty(row, "etcd.certificateAuthority", s->certificateAuthority);
    } else if (s->type == "LOCAL_STORAGE") {
      if (s->keystore) {
        row.Properties.Set("etcd.keystore.location", s->keystore->location);
        row.Properties.Set("etcd.keystore.password", s->keystore->password);
      }
      if (s->truststore) {
        row.Properties.Set("etcd.truststore.location", s->truststore->location);
        row.Properties.Set("etcd.truststore.password", s->truststore->password);
      }
    }
  }
  internal::EndDTOToBroker(row, dto);
}
store::model::EtcdBroker EtcdMapper::MapEntityToInternal(const Broker& row) const {
  return ToInternal<store::model::EtcdBroker, void>(row, ReadEtcd);
}
store::model::EtcdBrokerDTO EtcdMapper::MapEntityToDTO(const Broker& row) const {
  return FamilyDTO<store::model::EtcdBrokerDTO>(row, ReadEtcd);
}

// ---- Redis, NATS, Tarantool ----

void RedisMapper::MapDTOToBroker(Broker& row, const store::model::RedisBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  std::string url = dto.Url;
  if (url.starts_with("redis://")) url.erase(0, 8);
  WriteUrl(row, dto, kRedisKeys, std::move(url));
  internal::EndDTOToBroker(row, dto);
}
// The lambda binds kRedisKeys, because ToInternal calls read with the record and the row alone.
// MapEntityToDTO below uses the same reader, so both forms take the address and user from the same
// keys.
store::model::RedisBroker RedisMapper::MapEntityToInternal(const Broker& row) const {
  return ToInternal<store::model::RedisBroker, void>(
      row, [](store::model::UrlFields& f, const Broker& r) { ReadUrl(f, r, kRedisKeys); });
}
store::model::RedisBrokerDTO RedisMapper::MapEntityToDTO(const Broker& row) const {
  return FamilyDTO<store::model::RedisBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { ReadUrl(f, r, kRedisKeys); });
}

void NatsMapper::MapDTOToBroker(Broker& row, const store::model::NatsBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  WriteUrl(row, dto, kNatsKeys, dto.Url);
  internal::EndDTOToBroker(row, dto);
}
store::model::NatsBroker NatsMapper::MapEntityToInternal(const Broker& row) const {
  return ToInternal<store::model::NatsBroker, void>(
      row, [](store::model::UrlFields& f, const Broker& r) { ReadUrl(f, r, kNatsKeys); });
}
store::model::NatsBrokerDTO NatsMapper::MapEntityToDTO(const Broker& row) const {
  return FamilyDTO<store::model::NatsBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { ReadUrl(f, r, kNatsKeys); });
}

void TarantoolMapper::MapDTOToBroker(Broker& row, const store::model::TarantoolBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  WriteUrl(row, dto, kTarantoolKeys, dto.Url);
  internal::EndDTOToBroker(row, dto);
}
store::model::TarantoolBroker TarantoolMapper::MapEntityToInternal(const Broker& row) const {
  return ToInternal<store::model::TarantoolBroker, void>(
      row, [](store::model::UrlFields& f, const Broker& r) { ReadUrl(f, r, kTarantoolKeys); });
}
// Needs the same kTarantoolKeys as MapDTOToBroker; with another family's keys the address would
// still be read, but the user name and password would be looked up under the wrong names.
store::model::TarantoolBrokerDTO TarantoolMapper::MapEntityToDTO(const Broker& row) const {
  return FamilyDTO<store::model::TarantoolBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { ReadUrl(f, r, kTarantoolKeys); });
}

}  // namespace zevu::mapper
