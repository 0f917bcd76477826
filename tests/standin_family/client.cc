/*
 * Simulates broker connectivity without a socket, letting the address text alone decide each Ping.
 */
#include "tests/standin_family/client.h"

#include <chrono>

namespace zevu::standin {
namespace {

class LoopbackClient final : public Client {
 public:
  Status Ping(const Context& ctx, const Endpoint& e) override {
    if (e.address == "ok") return {};
    if (e.address == "hang") {
      ctx.SleepFor(std::chrono::hours(1));
      // Should the full hour pass with the context still live, Err() is empty and the deadline
      // error is returned.
      return Fail(ctx.Err().value_or(Error(kErrDeadlineExceeded)));
    }
    return Fail("dial " + e.address + ": connection refused");
  }
};

}  // namespace

std::shared_ptr<Client> NewLoopbackClient() { return std::make_shared<LoopbackClient>(); }

}  // namespace zevu::standin
