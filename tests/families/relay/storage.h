// The relay family's records and storage: a relay broker is an address and
// a user, its interface record the same with the common part, and the
// family keeps its usable brokers by name as every family does.
#pragma once

#include <memory>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"
#include "libs/core/brokers/storage.h"
#include "libs/store/model/brokers.h"

namespace zevu::relay {

// The interface record: {"name","type":"RELAY",...,"url","username","password"}.
struct RelayBrokerDTO final
    : store::model::BrokerRecord<store::model::BrokerDTOBase, store::model::UrlFields, RelayBrokerDTO> {
  static constexpr std::string_view kName = "RelayBrokerDTO";
  using BrokerRecord::Fields;
  void WriteJSON(json::Writer& w) const override;
  Status ReadJSON(json::Reader& r) override;
};

// The runtime record, secrets in clear.
struct RelayBroker : store::model::BrokerRecord<store::model::BaseBroker, store::model::UrlFields, RelayBroker> {
  static constexpr std::string_view kName = "RelayBroker";
};

using RelayBrokerStorage = core::brokers::FamilyBrokerStorage<RelayBroker>;

inline std::shared_ptr<RelayBrokerStorage> NewRelayBrokerStorage() {
  return std::make_shared<RelayBrokerStorage>("relay broker not found: ");
}

}  // namespace zevu::relay
