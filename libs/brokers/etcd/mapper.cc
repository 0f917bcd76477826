// etcd, family key "ETCD". Keys of the stored map:
//
//   etcd.host (always), etcd.username, etcd.password, etcd.timeout,
//   etcd.security.type (empty reads as "NONE"); type PROVIDED:
//   etcd.certificate, etcd.keyCertificate, etcd.certificateAuthority;
//   type LOCAL_STORAGE: etcd.keystore.location/.password,
//   etcd.truststore.location/.password
#include "libs/brokers/etcd/mapper.h"

namespace zevu::etcd {
namespace {

using store::model::Broker;
using mapper::internal::Get;
using mapper::internal::SetIfNotEmpty;
namespace internal = mapper::internal;

// Translates between the stored property map of an etcd broker row and its typed records. ReadEtcd
// does the reading for both the runtime record and the interface record, so the two cannot drift
// apart, while MapDTOToBroker does the writing. The security type decides which group of keys is
// touched in either direction, so a key added to one side needs its counterpart on the other.
void ReadEtcd(store::model::EtcdFields& f, const Broker& row) {
  f.Host = Get(row, "etcd.host");
  f.Username = Get(row, "etcd.username");
  f.Password = Get(row, "etcd.password");
  f.Timeout = Get(row, "etcd.timeout");
  // Filled on each read, even when the row has no security keys, so what follows can rely on its
  // presence.
  auto& s = f.SecurityProperties.emplace();
  s.type = Get(row, "etcd.security.type");
  if (s.type.empty()) {
    s.type = "NONE";
    return;
  }
  if (s.type == "PROVIDED") {
    s.certificate = Get(row, "etcd.certificate");
    s.keyCertificate = Get(row, "etcd.keyCertificate");
    s.certificateAuthority = Get(row, "etcd.certificateAuthority");
  } else if (s.type == "LOCAL_STORAGE") {
    // The location decides whether a store exists: without one the optional stays empty and a
    // stored password is not read.
    if (std::string loc = Get(row, "etcd.keystore.location"); !loc.empty()) {
      s.keystore = store::model::EtcdCertsProperties{.location = loc, .password = Get(row, "etcd.keystore.password")};
    }
    if (std::string loc = Get(row, "etcd.truststore.location"); !loc.empty()) {
      s.truststore =
          store::model::EtcdCertsProperties{.location = loc, .password = Get(row, "etcd.truststore.password")};
    }
  }
}

}  // namespace

void EtcdMapper::MapDTOToBroker(Broker& row, const store::model::EtcdBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  row.Properties.Set("etcd.host", dto.Host);
  SetIfNotEmpty(row, "etcd.username", dto.Username);
  SetIfNotEmpty(row, "etcd.password", dto.Password);
  SetIfNotEmpty(row, "etcd.timeout", dto.Timeout);
  if (const auto& s = dto.SecurityProperties) {
    // Written even when empty; ReadEtcd turns an empty type back into "NONE".
    row.Properties.Set("etcd.security.type", s->type);
    if (s->type == "PROVIDED") {
      SetIfNotEmpty(row, "etcd.certificate", s->certificate);
      SetIfNotEmpty(row, "etcd.keyCertificate", s->keyCertificate);
      SetIfNotEmpty(row, "etcd.certificateAuthority", s->certificateAuthority);
    } else if (s->type == "LOCAL_STORAGE") {
      // Only the stores that are set write their keys, and then both location and password.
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
  // ReadEtcd is handed over as the step for the family's own fields.
  return mapper::ToInternal<store::model::EtcdBroker>(row, ReadEtcd);
}
store::model::EtcdBrokerDTO EtcdMapper::MapEntityToDTO(const Broker& row) const {
  return mapper::FamilyDTO<store::model::EtcdBrokerDTO>(row, ReadEtcd);
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<EtcdMapper>>();
}

}  // namespace zevu::etcd
