// The shape of a family's mapper, for the families' folders: the class a
// family converts its rows with, and the FamilyMapping that files it with
// the broker registry's mapper.
//
//   // libs/brokers/redis/mapper.h
//   ZEVU_FAMILY_MAPPER(RedisMapper, "REDIS", store::model::RedisBroker, store::model::RedisBrokerDTO)
//
//   // libs/brokers/redis/register.cc
//   w.mappings.File(std::make_shared<mapper::FiledMapping<RedisMapper>>());
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/brokers/mapper/internal.h"
#include "libs/brokers/mapper/mapper.h"
#include "libs/core/brokers/mapping.h"
#include "libs/store/model/brokers.h"

namespace zevu::mapper {

// The frame every family mapper shares: MapDTOToBroker sets Type and Name,
// gives the row a map when it has none, writes the family's keys, then
// Enabled when the record carries it. MapEntityToInternal and
// MapEntityToDTO read the family's fields from the map. What follows the
// four names is more of the class (a KeepStoredSecrets of its own).
#define ZEVU_FAMILY_MAPPER(NAME, KEY, RECORD, DTO, ...)                                      \
  class NAME {                                                                               \
   public:                                                                                   \
    static constexpr std::string_view kType = KEY;                                           \
    std::string GetBrokerType() const { return std::string(kType); }                         \
    void MapDTOToBroker(store::model::Broker& row, const DTO& dto) const;                    \
    RECORD MapEntityToInternal(const store::model::Broker& row) const;                       \
    DTO MapEntityToDTO(const store::model::Broker& row) const;                               \
    __VA_ARGS__                                                                              \
  };

// A family mapper `M` as the FamilyMapping the family files. An update
// keeps the stored secrets with FillMissingSecrets, unless `M` has a
// KeepStoredSecrets of its own.
template <class M>
class FiledMapping final : public core::brokers::FamilyMapping {
 public:
  using Record = decltype(std::declval<const M&>().MapEntityToDTO(std::declval<const store::model::Broker&>()));

  std::string_view Type() const override { return M::kType; }
  std::shared_ptr<store::model::BrokerDTOInterface> NewRecord() const override { return std::make_shared<Record>(); }
  bool MapDTOToBroker(const store::model::BrokerDTOInterface& dto, store::model::Broker& row) const override {
    const auto* d = dynamic_cast<const Record*>(&dto);
    if (d == nullptr) return false;
    mapper_.MapDTOToBroker(row, *d);
    return true;
  }
  std::shared_ptr<store::model::BrokerDTOInterface> MapEntityToDTO(const store::model::Broker& row) const override {
    return std::make_shared<Record>(mapper_.MapEntityToDTO(row));
  }
  void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, store::model::Broker& fresh,
                         const store::model::Broker& stored) const override {
    if constexpr (requires { mapper_.KeepStoredSecrets(dto, fresh, stored); }) {
      mapper_.KeepStoredSecrets(dto, fresh, stored);
    } else {
      FillMissingSecrets(*fresh.Properties.map, *stored.Properties.map);
    }
  }

 private:
  M mapper_;
};

// ---- helpers of the families whose broker is one URL with a user ----

// The keys of the user name and password beside "url".
struct UrlKeys {
  std::string_view username, password;
};

void WriteUrl(store::model::Broker& row, const store::model::UrlFields& f, const UrlKeys& keys, std::string url);
void ReadUrl(store::model::UrlFields& f, const store::model::Broker& row, const UrlKeys& keys);

// A family's runtime record and interface record of `row`: the base parts,
// then `read` over the family's fields.
template <class Record, class Read>
Record ToInternal(const store::model::Broker& row, Read read) {
  Record b;
  internal::FillBase(b, row);
  read(b, row);
  return b;
}

template <class DTO, class Read>
DTO FamilyDTO(const store::model::Broker& row, Read read) {
  DTO d;
  internal::FillDTOBase(d, row);
  read(d, row);
  return d;
}

}  // namespace zevu::mapper
