// NATS, family key "NATS". Keys of the stored map: url (always),
// nats.username, nats.password.
#include "libs/brokers/nats/mapper.h"

namespace zevu::nats {
namespace {

using store::model::Broker;
using mapper::internal::Get;
using mapper::internal::SetIfNotEmpty;
namespace internal = mapper::internal;

// Writing and both reads share this one pair. Rows already stored carry these names, so renaming a
// key would leave their credentials unread.
constexpr mapper::UrlKeys kNatsKeys{"nats.username", "nats.password"};

}  // namespace

// The URL and credentials are written between the begin and end steps shared with other families;
// keep that order.
void NatsMapper::MapDTOToBroker(Broker& row, const store::model::NatsBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  mapper::WriteUrl(row, dto, kNatsKeys, dto.Url);
  internal::EndDTOToBroker(row, dto);
}
// Reads the URL fields through the same helper as the DTO below, so both views of a row agree on
// its credentials.
store::model::NatsBroker NatsMapper::MapEntityToInternal(const Broker& row) const {
  return mapper::ToInternal<store::model::NatsBroker>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kNatsKeys); });
}
store::model::NatsBrokerDTO NatsMapper::MapEntityToDTO(const Broker& row) const {
  return mapper::FamilyDTO<store::model::NatsBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kNatsKeys); });
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<NatsMapper>>();
}

}  // namespace zevu::nats
