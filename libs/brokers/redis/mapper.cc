// Redis, family key "REDIS". Keys of the stored map: url (always; a
// leading "redis://" is dropped, "rediss://" kept so that the address
// keeps asking for TLS), username, password.
#include "libs/brokers/redis/mapper.h"

namespace zevu::redis {
namespace {

using store::model::Broker;
using mapper::internal::Get;
using mapper::internal::SetIfNotEmpty;
namespace internal = mapper::internal;

constexpr mapper::UrlKeys kRedisKeys{"username", "password"};

}  // namespace

void RedisMapper::MapDTOToBroker(Broker& row, const store::model::RedisBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  std::string url = dto.Url;
  if (url.starts_with("redis://")) url.erase(0, 8);
  mapper::WriteUrl(row, dto, kRedisKeys, std::move(url));
  internal::EndDTOToBroker(row, dto);
}
store::model::RedisBroker RedisMapper::MapEntityToInternal(const Broker& row) const {
  return mapper::ToInternal<store::model::RedisBroker>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kRedisKeys); });
}
store::model::RedisBrokerDTO RedisMapper::MapEntityToDTO(const Broker& row) const {
  return mapper::FamilyDTO<store::model::RedisBrokerDTO>(
      row, [](store::model::UrlFields& f, const Broker& r) { mapper::ReadUrl(f, r, kRedisKeys); });
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<RedisMapper>>();
}

}  // namespace zevu::redis
