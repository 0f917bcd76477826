// What the registry service needs of the broker property mapping
// (libs/brokers/mapper implements it): a broker record of the interface
// turned into a row, a row turned into the masked record the interface
// answers with, and the secrets an update left masked taken back from the
// stored row. Implementations are safe from any thread.
//
// Each family files its own conversions (a FamilyMapping) at its
// registration, in the FamilyMappings of the wiring; the mapper dispatches
// to what was filed:
//
//   // libs/brokers/redis/register.cc
//   w.mappings.File(std::make_shared<mapper::FiledMapping<RedisMapper>>());
#pragma once

#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/store/model/brokers.h"

namespace zevu::core::brokers {

// One family's conversions between its rows and its interface records.
class FamilyMapping {
 public:
  virtual ~FamilyMapping() = default;

  // The family's type key of rows and records ("REDIS").
  virtual std::string_view Type() const = 0;
  // A new empty record of the family, for a reader of its JSON.
  virtual std::shared_ptr<store::model::BrokerDTOInterface> NewRecord() const = 0;
  // When `dto` is the family's record: writes Type, Name, the family's keys
  // and Enabled (when the record carries it) into `row`, and true;
  // otherwise false and `row` is not changed.
  virtual bool MapDTOToBroker(const store::model::BrokerDTOInterface& dto, store::model::Broker& row) const = 0;
  // The family's record of `row` (the caller masked its secrets).
  virtual std::shared_ptr<store::model::BrokerDTOInterface> MapEntityToDTO(const store::model::Broker& row) const = 0;
  // DTOMapper::KeepStoredSecrets for a row of the family; both rows hold a
  // property map.
  virtual void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, store::model::Broker& fresh,
                                 const store::model::Broker& stored) const = 0;
};

// Where the families file their mappings. The families file at start, one
// after the other, before any request; any thread reads afterwards.
class FamilyMappings {
 public:
  FamilyMappings() = default;
  FamilyMappings(const FamilyMappings&) = delete;
  FamilyMappings& operator=(const FamilyMappings&) = delete;

  // Files `mapping` under its Type(); a second one of the same type
  // replaces the first.
  void File(std::shared_ptr<const FamilyMapping> mapping);
  // The mapping filed under exactly `type`, or null.
  std::shared_ptr<const FamilyMapping> Find(std::string_view type) const;
  // Every mapping, in filing order.
  std::vector<std::shared_ptr<const FamilyMapping>> GetAll() const;

  // The empty record of the family filed under `type`; null when none is.
  std::shared_ptr<store::model::BrokerDTOInterface> NewRecord(std::string_view type) const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<const FamilyMapping>> mappings_;  // guarded by mu_
};

// It is also the reader's factory of the families' records (NewRecord).
class DTOMapper : public store::model::BrokerRecordFactory {
 public:

  // A new row from `dto`: the family's properties, Enabled true and
  // Verified false unless the record carries them, ID, LastError and
  // Warnings as it carries them, Type the family's key.
  virtual Result<store::model::Broker> MapDTOToEntity(const store::model::BrokerDTOInterface& dto) const = 0;

  // The record of `row`'s family with every secret masked; `row` is not
  // changed. "unsupported broker type: <type>" for a type that names no
  // family.
  virtual Result<std::shared_ptr<store::model::BrokerDTOInterface>> MapEntityToDTO(
      const store::model::Broker& row) const = 0;
  // Each row as MapEntityToDTO, in order; the first failure ends the call.
  virtual Result<std::vector<std::shared_ptr<store::model::BrokerDTOInterface>>> MapEntitiesToDTOs(
      const std::vector<store::model::Broker>& rows) const = 0;

  // On update: `fresh` was made from `dto` by MapDTOToEntity; every secret
  // that came back masked (empty) is taken from `stored`, and what the
  // family keeps when the record leaves it out is carried over.
  virtual void KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, store::model::Broker& fresh,
                                 const store::model::Broker& stored) const = 0;
};

}  // namespace zevu::core::brokers
