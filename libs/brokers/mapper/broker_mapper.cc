/*
 * Converts broker records between their interface form and the stored row, leaving the family's
 * own fields to that family's mapper. On the way in, the common fields are set first and the
 * families are then tried in turn. On the way out, a masked copy of the row is built and handed to
 * the family, so secrets are replaced before family code reads them.
 */
#include "libs/brokers/mapper/mapper.h"
#include "libs/common/base/secrets.h"

namespace zevu::mapper {

using store::model::BrokerDTOInterface;

Result<Broker> BrokerMapper::MapDTOToEntity(const BrokerDTOInterface& dto) const {
  Broker row;
  row.Name = dto.GetName();
  row.Type = dto.GetType();
  // A record that leaves these out becomes enabled and not verified.
  row.Enabled = dto.GetEnabled().value_or(true);
  row.Verified = dto.GetVerified().value_or(false);
  if (auto id = dto.GetID()) row.ID = *id;
  row.LastError = dto.GetLastError();
  if (auto w = dto.GetWarnings(); !w.empty()) row.Warnings.map = std::move(w);
  row.Properties.map.emplace();
  for (const auto& family : GetAll()) {
    // A family answers false for a record that is not its own, as FiledMapping does, and the next
    // one is tried.
    if (family->MapDTOToBroker(dto, row)) return row;
  }
  return Fail("unsupported broker type: " + dto.GetType());
}

Result<std::shared_ptr<BrokerDTOInterface>> BrokerMapper::MapEntityToDTO(const Broker& row) const {
  auto family = Find(row.Type);
  if (!family) return Fail("unsupported broker type: " + row.Type);
  Broker masked;
  masked.ID = row.ID;
  masked.Name = row.Name;
  masked.Type = row.Type;
  masked.Enabled = row.Enabled;
  masked.Verified = row.Verified;
  // Failure texts may name an address with its password (a row checked
  // before texts were scrubbed when stored).
  if (row.LastError) masked.LastError = ScrubSecrets(*row.LastError);
  masked.Warnings = row.Warnings;
  if (masked.Warnings.map) {
    for (auto& [part, texts] : *masked.Warnings.map) {
      for (auto& t : texts) t = ScrubSecrets(t);
    }
  }
  masked.CreatedAt = row.CreatedAt;
  masked.UpdatedAt = row.UpdatedAt;
  masked.Properties.map = MaskSecrets(row.Properties.map);
  return family->MapEntityToDTO(masked);
}

Result<std::vector<std::shared_ptr<BrokerDTOInterface>>> BrokerMapper::MapEntitiesToDTOs(
    const std::vector<Broker>& rows) const {
  std::vector<std::shared_ptr<BrokerDTOInterface>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    // One row of an unknown type fails the whole list; no partial list is returned.
    ZEVU_ASSIGN_OR_RETURN(auto dto, MapEntityToDTO(row));
    out.push_back(std::move(dto));
  }
  return out;
}

void BrokerMapper::KeepStoredSecrets(const BrokerDTOInterface& dto, Broker& fresh, const Broker& stored) const {
  // Both maps must exist past this point, since a family may dereference them unchecked, as
  // FiledMapping does.
  if (!fresh.Properties.map || !stored.Properties.map) return;
  if (auto family = Find(fresh.Type)) {
    family->KeepStoredSecrets(dto, fresh, stored);
    return;
  }
  FillMissingSecrets(*fresh.Properties.map, *stored.Properties.map);
}

}  // namespace zevu::mapper
