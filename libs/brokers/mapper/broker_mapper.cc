#include "libs/brokers/mapper/mapper.h"
#include "libs/common/base/secrets.h"

namespace zevu::mapper {
namespace {

using store::model::BrokerDTOInterface;

template <class DTO, class Mapper>
bool TryMap(const BrokerDTOInterface& dto, const Mapper& m, Broker& row) {
  const auto* d = dynamic_cast<const DTO*>(&dto);
  if (d == nullptr) return false;
  m.MapDTOToBroker(row, *d);
  return true;
}

template <class Mapper>
std::shared_ptr<BrokerDTOInterface> ToDTO(const Mapper& m, const Broker& row) {
  return std::make_shared<decltype(m.MapEntityToDTO(row))>(m.MapEntityToDTO(row));
}

}  // namespace

Result<Broker> BrokerMapper::MapDTOToEntity(const BrokerDTOInterface& dto) const {
  Broker row;
  row.Name = dto.GetName();
  row.Type = dto.GetType();
  row.Enabled = dto.GetEnabled().value_or(true);
  row.Verified = dto.GetVerified().value_or(false);
  if (auto id = dto.GetID()) row.ID = *id;
  row.LastError = dto.GetLastError();
  if (auto w = dto.GetWarnings(); !w.empty()) row.Warnings.map = std::move(w);
  row.Properties.map.emplace();
  if (TryMap<store::model::KafkaBrokerDTO>(dto, kafka_, row) ||
      TryMap<store::model::ArtemisBrokerDTO>(dto, artemis_, row) ||
      TryMap<store::model::RabbitBrokerDTO>(dto, rabbit_, row) ||
      TryMap<store::model::RedisBrokerDTO>(dto, redis_, row) || TryMap<store::model::NatsBrokerDTO>(dto, nats_, row) ||
      TryMap<store::model::TarantoolBrokerDTO>(dto, tarantool_, row) ||
      TryMap<store::model::EtcdBrokerDTO>(dto, etcd_, row)) {
    return row;
  }
  return Fail("unsupported broker type: " + dto.GetType());
}

Result<std::shared_ptr<BrokerDTOInterface>> BrokerMapper::MapEntityToDTO(const Broker& row) const {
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
  const std::string& t = row.Type;
  if (t == KafkaMapper::kType) return ToDTO(kafka_, masked);
  if (t == RabbitMapper::kType) return ToDTO(rabbit_, masked);
  if (t == ArtemisMapper::kType) return ToDTO(artemis_, masked);
  if (t == RedisMapper::kType) return ToDTO(redis_, masked);
  if (t == NatsMapper::kType) return ToDTO(nats_, masked);
  if (t == TarantoolMapper::kType) return ToDTO(tarantool_, masked);
  if (t == EtcdMapper::kType) return ToDTO(etcd_, masked);
  return Fail("unsupported broker type: " + t);
}

Result<std::vector<std::shared_ptr<BrokerDTOInterface>>> BrokerMapper::MapEntitiesToDTOs(
    const std::vector<Broker>& rows) const {
  std::vector<std::shared_ptr<BrokerDTOInterface>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    ZEVU_ASSIGN_OR_RETURN(auto dto, MapEntityToDTO(row));
    out.push_back(std::move(dto));
  }
  return out;
}

void BrokerMapper::KeepStoredSecrets(const BrokerDTOInterface& dto, Broker& fresh, const Broker& stored) const {
  if (!fresh.Properties.map || !stored.Properties.map) return;
  StringMap& now = *fresh.Properties.map;
  const StringMap& old = *stored.Properties.map;
  // A Kafka record that sends no additional properties keeps the stored
  // ones (keys its own fields do not name).
  if (const auto* k = dynamic_cast<const store::model::KafkaBrokerDTO*>(&dto); k && k->AdditionalProperties.empty()) {
    for (const auto& [key, value] : old) {
      if (!IsKafkaNamedKey(key)) now.emplace(key, value);
    }
  }
  FillMissingSecrets(now, old);
  // A RabbitMQ row of the legacy form keeps its password in "password" or
  // in the user-info of "url"; the record writes neither key again.
  if (fresh.Type == RabbitMapper::kType && fresh.Properties.Get("rabbitmq.password").empty()) {
    std::string kept = rabbit_.MapEntityToInternal(stored).Password;
    if (!kept.empty()) now["rabbitmq.password"] = std::move(kept);
  }
}

}  // namespace zevu::mapper
