// Tarantool, family key "TARANTOOL". Keys of the stored map: url
// (always), tarantool.username, tarantool.password.
#include "libs/brokers/tarantool/mapper.h"

namespace zevu::tarantool {
namespace {

using store::model::Broker;
using mapper::internal::Get;
using mapper::internal::SetIfNotEmpty;
namespace internal = mapper::internal;

// Writing and reading share this one pair of keys, so a row always gives back what was stored.
// Changing a key here would leave the values of existing rows under the old one.
constexpr mapper::UrlKeys kTarantoolKeys{"tarantool.username", "tarantool.password"};

}  // namespace

// The family's URL fields are written between the shared begin and end steps, so keep the three
// calls in this order.
void TarantoolMapper::MapDTOToBroker(Broker& row, const store::model::TarantoolBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  mapper::WriteUrl(row, dto, kTarantoolKeys, dto.Url);
  internal::EndDTOToBroker(row, dto);
}
// The lambda fills the URL part of the record; MapEntityToDTO passes the same reading step for its
// own type.
store::model::TarantoolBroker TarantoolMapper::MapEntityToInternal(const Broker& row) const {
  return mapper::ToInternal<store::model::TarantoolBroker>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kTarantoolKeys); });
}
store::model::TarantoolBrokerDTO TarantoolMapper::MapEntityToDTO(const Broker& row) const {
  return mapper::FamilyDTO<store::model::TarantoolBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kTarantoolKeys); });
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<TarantoolMapper>>();
}

}  // namespace zevu::tarantool
