// ActiveMQ Artemis, family key "ARTEMIS". Keys of the stored map:
//
//   url (always), artemis.management.address, artemis.username,
//   artemis.password, security.protocol (empty: no security
//   properties), ssl.keystore.location/.password and
//   ssl.truststore.location/.password (each pair when its store is
//   given; read back when the location is not empty)
#include "libs/brokers/artemis/mapper.h"

namespace zevu::artemis {
namespace {

using store::model::Broker;
using mapper::internal::Get;
using mapper::internal::SetIfNotEmpty;
namespace internal = mapper::internal;

void ReadArtemis(store::model::ArtemisFields& f, const Broker& row) {
  f.Url = Get(row, "url");
  f.ManagementAddress = Get(row, "artemis.management.address");
  f.Username = Get(row, "artemis.username");
  f.Password = Get(row, "artemis.password");
  if (std::string protocol = Get(row, "security.protocol"); !protocol.empty()) {
    auto& s = f.SecurityProperties.emplace();
    s.protocol = protocol;
    if (std::string loc = Get(row, "ssl.keystore.location"); !loc.empty()) {
      s.keystore = store::model::CertsProperties{.location = loc, .password = Get(row, "ssl.keystore.password")};
    }
    if (std::string loc = Get(row, "ssl.truststore.location"); !loc.empty()) {
      s.truststore = store::model::CertsProperties{.location = loc, .password = Get(row, "ssl.truststore.password")};
    }
  }
}

}  // namespace

void ArtemisMapper::MapDTOToBroker(Broker& row, const store::model::ArtemisBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  row.Properties.Set("url", dto.Url);
  SetIfNotEmpty(row, "artemis.management.address", dto.ManagementAddress);
  SetIfNotEmpty(row, "artemis.username", dto.Username);
  SetIfNotEmpty(row, "artemis.password", dto.Password);
  if (const auto& s = dto.SecurityProperties) {
    SetIfNotEmpty(row, "security.protocol", s->protocol);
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
  return mapper::ToInternal<store::model::ArtemisBroker>(row, ReadArtemis);
}
store::model::ArtemisBrokerDTO ArtemisMapper::MapEntityToDTO(const Broker& row) const {
  return mapper::FamilyDTO<store::model::ArtemisBrokerDTO>(row, ReadArtemis);
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<ArtemisMapper>>();
}

}  // namespace zevu::artemis
