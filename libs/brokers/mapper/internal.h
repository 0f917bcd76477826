// Helpers the family mappers share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/store/model/brokers.h"

namespace zevu::mapper::internal {

// The value of `key` in `row`'s map, "" when absent (or no map).
inline std::string Get(const store::model::Broker& row, std::string_view key) { return row.Properties.Get(key); }

inline void SetIfNotEmpty(store::model::Broker& row, std::string_view key, const std::string& value) {
  if (!value.empty()) row.Properties.Set(key, value);
}

std::vector<std::string> Split(const std::string& joined);  // at every ",", no trimming
std::string Join(const std::vector<std::string>& items);

// The common frame of MapDTOToBroker (before and after the family's keys).
void BeginDTOToBroker(store::model::Broker& row, std::string_view type, const store::model::BrokerDTOBase& dto);
void EndDTOToBroker(store::model::Broker& row, const store::model::BrokerDTOBase& dto);
// The base parts of a runtime record and of a DTO, from the row.
void FillBase(store::model::BaseBroker& base, const store::model::Broker& row);
void FillDTOBase(store::model::BrokerDTOBase& base, const store::model::Broker& row);

}  // namespace zevu::mapper::internal
