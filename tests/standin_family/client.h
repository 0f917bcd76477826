// The stand-in family's client: the one place it would talk to a broker,
// behind a small interface so that tests give the service a fake.
#pragma once

#include <memory>
#include <string>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::standin {

// What the family knows of one broker: its name and where it answers.
struct Endpoint {
  std::string broker;
  std::string address;
};

class Client {
 public:
  virtual ~Client() = default;
  // Whether the broker at `e` answers, within `ctx`. Safe from any thread.
  virtual Status Ping(const Context& ctx, const Endpoint& e) = 0;
};

// The stand-in's own "network": an address "ok" answers, "refused" is
// refused, "hang" waits for the context to end.
std::shared_ptr<Client> NewLoopbackClient();

}  // namespace zevu::standin
