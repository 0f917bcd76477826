/*
 * Converts relay brokers between the stored row, the record the adapter uses and the DTO of the
 * interface. The shared mapper helpers do the work; this code supplies the family's types and
 * property keys.
 */
#include "tests/families/relay/mapper.h"

#include "libs/store/model/record.h"

namespace zevu::relay {
namespace {

using store::model::Broker;

// Writing and both ways of reading share these keys, so a credential is looked up under the name
// it was stored with.
constexpr mapper::UrlKeys kKeys{"username", "password"};

}  // namespace

void RelayBrokerDTO::WriteJSON(json::Writer& w) const { store::model::WriteValue(w, *this); }
Status RelayBrokerDTO::ReadJSON(json::Reader& r) { return store::model::ReadValue(r, *this); }

void RelayMapper::MapDTOToBroker(Broker& row, const RelayBrokerDTO& dto) const {
  mapper::internal::BeginDTOToBroker(row, kType, dto);
  // The URL and credentials are written between the shared opening and closing steps.
  mapper::WriteUrl(row, dto, kKeys, dto.Url);
  mapper::internal::EndDTOToBroker(row, dto);
}
RelayBroker RelayMapper::MapEntityToInternal(const Broker& row) const {
  return mapper::ToInternal<RelayBroker>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kKeys); });
}
RelayBrokerDTO RelayMapper::MapEntityToDTO(const Broker& row) const {
  return mapper::FamilyDTO<RelayBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kKeys); });
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<RelayMapper>>();
}

}  // namespace zevu::relay
