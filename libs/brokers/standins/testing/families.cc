/*
 * Builds, by broker type, a probe that knows which brokers its family holds, where each one
 * listens and how to greet it. StorageProbe is the common part: it converts rows with the family's
 * mapper, keeps them in the family's storage and leaves the endpoint to a small function. ProbeOf
 * picks the mapper, storage, function and default port, and NewStandinFamily wraps the result in a
 * Family.
 */
#include "libs/brokers/standins/testing/families.h"

#include <utility>

#include "libs/brokers/artemis/mapper.h"
#include "libs/brokers/artemis/storage.h"
#include "libs/brokers/etcd/mapper.h"
#include "libs/brokers/etcd/storage.h"
#include "libs/brokers/kafka/mapper.h"
#include "libs/brokers/kafka/storage.h"
#include "libs/brokers/nats/mapper.h"
#include "libs/brokers/nats/storage.h"
#include "libs/brokers/rabbitmq/mapper.h"
#include "libs/brokers/rabbitmq/storage.h"
#include "libs/brokers/redis/mapper.h"
#include "libs/brokers/redis/storage.h"
#include "libs/brokers/tarantool/mapper.h"
#include "libs/brokers/tarantool/storage.h"

namespace zevu::standins {
namespace {

using store::model::Broker;

// The greetings of the protocols where the client speaks first; an answer
// of any kind counts.
std::string KafkaHello() {
  // ApiVersions v0, correlation id 1, client id "zevu".
  static const char kBytes[] = {0, 0, 0, 14, 0, 18, 0, 0, 0, 0, 0, 1, 0, 4, 'z', 'e', 'v', 'u'};
  // The size is passed because the array starts with a zero byte; the constructor that takes only
  // a pointer would stop there and give an empty greeting.
  return std::string(kBytes, sizeof(kBytes));
}
// The length 8 keeps the zero bytes after AMQP; without it the string would end after four
// characters.
std::string AmqpHello() { return std::string("AMQP\0\0\x09\x01", 8); }
std::string HttpHello(const std::string& host, std::string_view path) {
  // The blank line at the end finishes the request, so the server can answer without waiting for
  // more headers.
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// Ties one family's Mapper and Storage to the FamilyProbe interface. Record is the type behind the
// storage's pointer with const removed, because Replace builds records by value. Address is a
// plain function pointer, so only lambdas without captures fit.
template <class Mapper, class Storage>
class StorageProbe final : public FamilyProbe {
 public:
  using Record = std::remove_const_t<typename Storage::Record::element_type>;
  using Address = Result<Endpoint> (*)(const Record&);

  StorageProbe(std::shared_ptr<Storage> storage, Address address) : storage_(std::move(storage)), address_(address) {}

  void Replace(const std::vector<Broker>& rows) override {
    std::vector<Record> records;
    for (const auto& r : rows) {
      // Rows of other types are dropped, so a caller may pass a mixed list; the storage then gets
      // the new set in one call.
      if (r.Type == Mapper::kType) records.push_back(mapper_.MapEntityToInternal(r));
    }
    storage_->UpdateBrokers(std::move(records));
  }
  bool Holds(const std::string& name) const override { return storage_->Contains(name); }
  // Maps the row it is given and does not look in the storage, so a broker can be located before
  // Replace has stored it.
  Result<Endpoint> Where(const Broker& row) const override { return address_(mapper_.MapEntityToInternal(row)); }

 private:
  Mapper mapper_;
  std::shared_ptr<Storage> storage_;
  Address address_;
};

// Storage is deduced from the first argument alone. Address is a nested type, from which nothing
// is deduced, and that lets a lambda convert to the function pointer.
template <class Mapper, class Storage>
std::unique_ptr<FamilyProbe> MakeProbe(std::shared_ptr<Storage> storage,
                                       typename StorageProbe<Mapper, Storage>::Address address) {
  return std::make_unique<StorageProbe<Mapper, Storage>>(std::move(storage), address);
}

}  // namespace

std::unique_ptr<FamilyProbe> ProbeOf(core::BrokerType type) {
  switch (type) {
    case core::BrokerType::kKafka:
      return MakeProbe<kafka::KafkaMapper>(kafka::NewKafkaBrokerStorage(), [](const store::model::KafkaBroker& b) {
        auto e = ParseAddress(b.BootstrapServers, 9092);
        if (e) e->hello = KafkaHello();
        return e;
      });
    case core::BrokerType::kRabbitmq:
      return MakeProbe<rabbitmq::RabbitMapper>(
          rabbitmq::NewRabbitBrokerStorage(), [](const store::model::RabbitBroker& b) -> Result<Endpoint> {
            // Checked before the cast, which would wrap: 70000 would become 4464.
            if (b.Port <= 0 || b.Port > 65535) return Fail("invalid port " + std::to_string(b.Port));
            return Endpoint{.host = b.Host, .port = static_cast<uint16_t>(b.Port), .hello = AmqpHello()};
          });
    case core::BrokerType::kArtemis:
      return MakeProbe<artemis::ArtemisMapper>(artemis::NewArtemisBrokerStorage(), [](const store::model::ArtemisBroker& b) {
        // The management address speaks HTTP; without one, the core port.
        if (!b.ManagementAddress.empty()) {
          auto e = ParseAddress(b.ManagementAddress, 8161);
          // The Host header takes the parsed host, so a scheme or path in the setting does not end
          // up in it.
          if (e) e->hello = HttpHello(e->host, "/");
          return e;
        }
        return ParseAddress(b.Url, 61616);
      });
    case core::BrokerType::kTarantool:
      // Tarantool greets first.
      return MakeProbe<tarantool::TarantoolMapper>(
          tarantool::NewTarantoolBrokerStorage(),
          [](const store::model::TarantoolBroker& b) { return ParseAddress(b.Url, 3301); });
    case core::BrokerType::kRedis:
      return MakeProbe<redis::RedisMapper>(redis::NewRedisBrokerStorage(), [](const store::model::RedisBroker& b) {
        auto e = ParseAddress(b.Url, 6379);
        if (e) e->hello = "PING\r\n";
        return e;
      });
    case core::BrokerType::kEtcd:
      return MakeProbe<etcd::EtcdMapper>(etcd::NewEtcdBrokerStorage(), [](const store::model::EtcdBroker& b) {
        auto e = ParseAddress(b.Host, 2379);
        if (e) e->hello = HttpHello(e->host, "/health");
        return e;
      });
    case core::BrokerType::kNats:
      // NATS greets first (INFO).
      return MakeProbe<nats::NatsMapper>(nats::NewNatsBrokerStorage(),
                                           [](const store::model::NatsBroker& b) { return ParseAddress(b.Url, 4222); });
    default:  // the tests' own families have no stand-in
      break;
  }
  return nullptr;
}


std::shared_ptr<Family> NewStandinFamily(core::BrokerType type, log::Logger logger) {
  return std::make_shared<Family>(type, ProbeOf(type), std::move(logger));
}

}  // namespace zevu::standins
