// One broker for the whole program: SharedRabbitMq() starts it on first use
// and every case gets the same one. CTest runs this program as one test
// (ONE_PROCESS), so the broker starts once for all its cases.
#include <gtest/gtest.h>

#include "tests/peers/rabbitmq.h"

namespace zevu::peers {
namespace {

std::vector<int> first_pids;

void DeclareAndFind(const std::string& queue) {
  const RabbitMq& r = SharedRabbitMq();
  std::string url = r.ManagementUrl() + "/api/queues/%2F/" + queue;
  RunOptions creds{.input = "user = \"" + r.user + ":" + r.password + "\"\n"};
  RunResult put = RunCommand({"curl", "-sS", "-f", "--max-time", "60", "-K", "-", "-X", "PUT", "-H",
                              "content-type: application/json", "-d", "{}", url},
                             creds);
  EXPECT_EQ(put.exit_code, 0) << put.Describe();
  RunResult get = RunCommand({"curl", "-sS", "-f", "--max-time", "60", "-K", "-", url}, creds);
  EXPECT_NE(get.out.find("\"name\":\"" + queue + "\""), std::string::npos) << get.Describe();
}

TEST(SharedRabbitMq, FirstCaseStartsTheBroker) {
  const RabbitMq& r = SharedRabbitMq();
  std::printf("[ startup  ] rabbitmq (shared): %lld ms\n", static_cast<long long>(r.startup_time().count()));
  first_pids = r.Pids();
  ASSERT_FALSE(first_pids.empty());
  DeclareAndFind("shared-first");
}

TEST(SharedRabbitMq, LaterCasesGetTheSameBroker) {
  const RabbitMq& r = SharedRabbitMq();
  ASSERT_FALSE(first_pids.empty()) << "run with the first case";
  EXPECT_EQ(r.Pids().at(1), first_pids.at(1)) << "the same server process";
  DeclareAndFind("shared-second");
  // What the first case made is still there.
  RunResult list = r.Ctl({"list_queues", "name", "--quiet"});
  EXPECT_NE(list.out.find("shared-first"), std::string::npos) << list.Describe();
}

}  // namespace
}  // namespace zevu::peers
