// The catalogue, assembled from the areas' tables (codes/<area>.inc). Only
// this file includes every table: a new code recompiles it and whatever
// includes its own area's header, nothing else.
//
// The not-found codes answer 404 with their JSON body: a 204 would drop the
// message and make a missing broker look like success to a client.
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/common/errors/apierror.h"

namespace zevu::apierror {
namespace {

struct Entry {
  std::string_view code;
  int status;
  std::string_view tmpl;
};

#define ZEVU_ERROR_CODE(name, code, status, message) {code, status, message},
constexpr Entry kCommon[] = {
#include "libs/common/errors/codes/common.inc"
};
constexpr Entry kBrokers[] = {
#include "libs/common/errors/codes/brokers.inc"
};
constexpr Entry kKafka[] = {
#include "libs/common/errors/codes/kafka.inc"
};
constexpr Entry kRabbitMq[] = {
#include "libs/common/errors/codes/rabbitmq.inc"
};
constexpr Entry kArtemis[] = {
#include "libs/common/errors/codes/artemis.inc"
};
constexpr Entry kRedis[] = {
#include "libs/common/errors/codes/redis.inc"
};
constexpr Entry kNats[] = {
#include "libs/common/errors/codes/nats.inc"
};
constexpr Entry kTarantool[] = {
#include "libs/common/errors/codes/tarantool.inc"
};
constexpr Entry kEtcd[] = {
#include "libs/common/errors/codes/etcd.inc"
};
constexpr Entry kTemplates[] = {
#include "libs/common/errors/codes/templates.inc"
};
constexpr Entry kUsers[] = {
#include "libs/common/errors/codes/users.inc"
};
constexpr Entry kFaq[] = {
#include "libs/common/errors/codes/faq.inc"
};
constexpr Entry kRequests[] = {
#include "libs/common/errors/codes/requests.inc"
};
constexpr Entry kScenarios[] = {
#include "libs/common/errors/codes/scenarios.inc"
};
constexpr Entry kDatabases[] = {
#include "libs/common/errors/codes/databases.inc"
};
#undef ZEVU_ERROR_CODE

// Every area, in the order AllCodes lists them.
constexpr std::span<const Entry> kAreas[] = {kCommon, kBrokers,   kKafka, kRabbitMq, kArtemis,
                                             kRedis,  kNats,      kTarantool, kEtcd,  kTemplates,
                                             kUsers,  kFaq,       kRequests,  kScenarios, kDatabases};

struct Catalogue {
  std::unordered_map<std::string_view, Definition> by_code;
  std::vector<std::string_view> codes;
};

// Built once when the program starts; only read afterwards.
const Catalogue& TheCatalogue() {
  static const auto* catalogue = [] {
    auto* c = new Catalogue();
    for (std::span<const Entry> area : kAreas) {
      for (const Entry& e : area) {
        c->by_code.emplace(e.code, Definition{e.tmpl, e.status});
        c->codes.push_back(e.code);
      }
    }
    return c;
  }();
  return *catalogue;
}
[[maybe_unused]] const bool kCatalogueBuilt = (TheCatalogue(), true);

}  // namespace

const Definition* Lookup(std::string_view code) {
  const auto& c = TheCatalogue().by_code;
  auto it = c.find(code);
  return it == c.end() ? nullptr : &it->second;
}

std::span<const std::string_view> AllCodes() { return TheCatalogue().codes; }

}  // namespace zevu::apierror
