// Fakes of the family's clients for its unit tests: a management
// interface holding queues in memory and an AMQP client that records its
// calls.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/rabbitmq/client.h"

namespace zevu::rabbitmq::fakes {

struct FakeManagement final : Management {
  std::vector<RabbitChannel> channels;
  std::vector<RabbitConnection> connections;
  std::map<std::string, RabbitQueue> queues;
  // Entries are in call order, but some methods add none (GetQueue, GetConnections, PurgeQueue and
  // DeleteExchange among them), so a missing entry does not prove that such a call was not made.
  std::vector<std::string> calls;
  // Empty until the first DeclareQueue; a later DeleteQueue does not reset it.
  std::optional<QueueDeclaration> declared;  // the last queue declaration
  bool fail_bind = false;
  // What GetQueuesPage answers: by default, that the interface does not page.
  Error page_error = Error("unexpected status: 400", Error(kErrPageUnavailable));

  // The node name differs from the "rabbit@y" of GetAllNodes, so a test can tell which of the two
  // answers a value came from.
  ApiOverview overview{.node = "rabbit@x"};

  Result<ApiOverview> GetOverview(const Context&, const Endpoint&) override {
    calls.push_back("overview");
    return overview;
  }
  Result<std::vector<RabbitNode>> GetAllNodes(const Context&, const Endpoint&) override {
    return std::vector<RabbitNode>{RabbitNode{.name = "rabbit@y"}};
  }
  Result<std::vector<RabbitConnection>> GetConnections(const Context&, const Endpoint&) override { return connections; }
  Result<std::vector<RabbitChannel>> GetChannels(const Context&, const Endpoint&, const std::string&) override {
    return channels;
  }
  Result<std::vector<RabbitConsumer>> GetAllConsumers(const Context&, const Endpoint&, const std::string&) override {
    calls.push_back("consumers");
    return std::vector<RabbitConsumer>{};
  }
  // An unknown name fails with the same text as a failed BindQueue, "unexpected status: 404". A
  // hit returns a copy, so changing the result leaves the map as it was.
  Result<RabbitQueue> GetQueue(const Context&, const Endpoint&, const std::string&, const std::string& n) override {
    auto it = queues.find(n);
    if (it == queues.end()) return Fail("unexpected status: 404");
    return it->second;
  }
  Result<std::vector<RabbitQueue>> GetAllQueues(const Context&, const Endpoint&, const std::string&) override {
    calls.push_back("all queues");
    std::vector<RabbitQueue> out;
    for (auto& [n, q] : queues) out.push_back(q);
    return out;
  }
  // Fails on every call, whatever page is asked for, but records the call first; a caller that
  // falls back to the full list leaves "queues page" and then "all queues".
  Result<QueuePage> GetQueuesPage(const Context&, const Endpoint&, const std::string&, int64_t, int64_t) override {
    calls.push_back("queues page");
    return Fail(page_error);
  }
  Result<std::vector<RabbitBinding>> GetQueueBindings(const Context&, const Endpoint&, const std::string&,
                                                      const std::string&) override {
    return std::vector<RabbitBinding>{};
  }
  // Reports 0 for any name, known or not, and leaves the stored queue unchanged.
  Result<int64_t> PurgeQueue(const Context&, const Endpoint&, const std::string&, const std::string&) override {
    return 0;
  }
  // Declaring "q1" with type "quorum" records "declare queue q1 quorum". The stored queue gets its
  // name only, and declaring a known name again replaces the entry, dropping whatever a test had
  // put in it.
  Status DeclareQueue(const Context&, const Endpoint&, const std::string&, const std::string& n,
                      const QueueDeclaration& d) override {
    calls.push_back("declare queue " + n + " " + d.queue_type);
    declared = d;
    queues[n] = RabbitQueue{.name = n};
    return {};
  }
  // An unknown name succeeds too, since erasing a missing key does nothing.
  Status DeleteQueue(const Context&, const Endpoint&, const std::string&, const std::string& n) override {
    calls.push_back("delete queue " + n);
    queues.erase(n);
    return {};
  }
  // The recorded order is the reverse of the parameters: x = "a" and q = "b" give "bind b a".
  Status BindQueue(const Context&, const Endpoint&, const std::string&, const std::string& x, const std::string& q,
                   const std::string&) override {
    calls.push_back("bind " + q + " " + x);
    // Checked after recording, so a refused bind still shows in the calls, and a queue declared
    // before it stays in the map until it is deleted.
    if (fail_bind) return Fail("unexpected status: 404");
    return {};
  }
  Result<std::vector<RabbitExchange>> GetAllExchanges(const Context&, const Endpoint&, const std::string&) override {
    return std::vector<RabbitExchange>{};
  }
  Result<RabbitExchange> GetExchange(const Context&, const Endpoint&, const std::string&, const std::string&) override {
    return RabbitExchange{};
  }
  Result<std::vector<RabbitBinding>> GetExchangeBindings(const Context&, const Endpoint&, const std::string&,
                                                         const std::string&, bool) override {
    return std::vector<RabbitBinding>{};
  }
  // Only the call is kept: GetAllExchanges still returns an empty list afterwards.
  Status DeclareExchange(const Context&, const Endpoint&, const std::string&, const std::string& n,
                         const ExchangeDeclaration&) override {
    calls.push_back("declare exchange " + n);
    return {};
  }
  Status DeleteExchange(const Context&, const Endpoint&, const std::string&, const std::string&, bool) override {
    return {};
  }
  Status CloseConnection(const Context&, const Endpoint&, const std::string&) override { return {}; }
};

struct FakeAmqp final : Amqp {
  std::vector<std::string> calls;
  Status Check(const Context&, const ConnectionParams&) override {
    calls.push_back("check");
    return {};
  }
  Status ChangeBinding(const Context&, const ConnectionParams&, const BindingChange&) override { return {}; }
  // Runs f on the caller's thread before returning, so its effects are complete when the call
  // ends. f must hold a target, as calling an empty std::function throws.
  Status WithDemoConsumer(const Context&, const ConnectionParams&, const std::string& tag,
                          const std::function<void()>& f) override {
    calls.push_back("demo " + tag);
    f();
    return {};
  }
};

}  // namespace zevu::rabbitmq::fakes
