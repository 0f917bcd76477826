// For tests and benchmarks: the broker mapper as the program's wiring fills
// it, with the mapper of every family of the list of families filed.
//
//   mapper::ProgramBrokerMapper m;
//   auto row = m.MapDTOToEntity(dto);
#pragma once

#include "libs/brokers/mapper/mapper.h"
#include "libs/core/brokers/mapping.h"

namespace zevu::mapper {

// Files the mapper of every family of the program, in the list's order.
void FileProgramFamilies(core::brokers::FamilyMappings& mappings);

class ProgramBrokerMapper : public BrokerMapper {
 public:
  ProgramBrokerMapper() { FileProgramFamilies(*this); }
};

}  // namespace zevu::mapper
