// The stand-in family's service: its storage of usable brokers (by name),
// the check of one broker and the family's queues. Safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/adapter.h"
#include "libs/store/model/broker.h"
#include "tests/standin_family/client.h"

namespace zevu::standin {

// The family's runtime record of a broker row.
struct Broker {
  std::string name;
  Endpoint endpoint;
  std::vector<std::string> queues;  // the "queues" property, split at ","
};
Broker FromRow(const store::model::Broker& row);

class Service {
 public:
  Service(std::shared_ptr<Client> client, log::Logger logger);

  // Keeps exactly the rows of the family; forgets the connections of names
  // that dropped out.
  void Replace(const Context& ctx, const std::vector<store::model::Broker>& rows);
  // The check of one broker.
  Status Check(const Context& ctx, const Broker& b);
  // The queues of a usable broker: kErrBrokerNotFound when it is not one.
  Result<std::vector<core::Queue>> Queues(const std::string& broker) const;
  void Forget(const std::vector<std::string>& names);

  // Names with an open (checked) connection, for tests.
  std::set<std::string> Connected() const;

 private:
  std::shared_ptr<Client> client_;
  log::Logger logger_;
  mutable std::shared_mutex mu_;
  std::map<std::string, Broker> brokers_;  // guarded by mu_
  std::set<std::string> connected_;        // guarded by mu_
};

}  // namespace zevu::standin
