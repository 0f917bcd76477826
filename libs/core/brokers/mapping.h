// What the registry service needs of the broker property mapping
// (libs/brokers/mapper implements it): a broker record of the interface
// turned into a row, a row turned into the masked record the interface
// answers with, and the secrets an update left masked taken back from the
// stored row. Implementations hold no state and are safe from any thread.
#pragma once

#include <memory>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/store/model/brokers.h"

namespace zevu::core::brokers {

class DTOMapper {
 public:
  virtual ~DTOMapper() = default;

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
