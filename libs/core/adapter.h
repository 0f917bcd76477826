// The family adapter contract: what every broker family offers the broker
// registry, who calls it, from which threads, and how each call honours the
// caller's Context.
//
// Each family (libs/brokers/<family>/) implements BrokerAdapterService
// once. Its registration function makes the adapter and files it in the
// AdapterRegistry (registry.h) under GetBrokerType(); from then on the
// registry service, the health sweeps, start-up re-verification and
// shut-down reach the family only through this contract. The family keeps
// its runtime records in its own storage and its own client caches.
//
//   class RedisAdapter final : public core::BrokerAdapterService { ... };
//   Status Register(core::Wiring& w) {  // zevu::redis
//     w.adapters.Register(std::make_shared<RedisAdapter>(w.logger, ...));
//     return {};
//   }
//
// Threads. Every call may come from any thread, and any calls may run at
// the same time, for the same broker or for different ones: request
// handlers, health sweeps and start-up verification share one adapter. The
// adapter guards its own storage and caches; callers hold no lock while
// they call it.
//
// Context. A call given a Context stops waiting once that context ends
// (cancelled or past its deadline) and then reports the context's error;
// VerifyBroker records it as the check's failure ("context deadline
// exceeded"). Every network wait inside a call is bounded by the context's
// deadline, or by the family's own time-out when the context has none.
// Calls without a Context (OnBrokerDisable, ClearCache) never wait on a
// broker beyond the family's short close limits.
//
// Ownership. Rows passed in belong to the caller: an adapter reads them
// during the call and keeps copies of what it needs (VerifyBroker changes
// its row in place and keeps nothing). The registry shares ownership of the
// adapters (std::shared_ptr) with whoever holds one; an adapter's
// destructor closes the clients it still caches and joins its own threads.
// An adapter never writes to the store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/broker_type.h"
#include "libs/store/model/broker.h"

namespace zevu::json {
class Reader;
class Writer;
}  // namespace zevu::json

namespace zevu::core {

// One queue or topic of a broker, as GetAllQueues reports it. JSON members
// in this order: "name", "type", "brokerName", "brokerType".
struct Queue {
  std::string Name;        // queue, stream or topic name
  std::string Type;        // kQueueTypeTopic for Kafka topics, kQueueTypeQueue for the rest
  std::string BrokerName;  // name of the broker row
  std::string BrokerType;  // the row's family key ("KAFKA" ...)
};
inline constexpr std::string_view kQueueTypeTopic = "TOPIC";
inline constexpr std::string_view kQueueTypeQueue = "QUEUE";

void WriteValue(json::Writer& w, const Queue& q);
Status ReadValue(json::Reader& r, Queue& q);

class BrokerAdapterService {
 public:
  virtual ~BrokerAdapterService() = default;

  // The family key under which the adapter is filed. The same for the
  // adapter's whole life; cheap, never blocks.
  virtual BrokerType GetBrokerType() const = 0;

  // Hands the family its usable brokers. `rows` may hold rows of every
  // family; the adapter takes those whose Type is its own key (same bytes)
  // and afterwards its storage holds exactly those, keyed by name. The
  // cached clients of names that dropped out are closed and forgotten (as
  // ClearCache does), and what the family caches for new and changed
  // brokers is refreshed, each refresh bounded by `ctx`. Failures to reach
  // a broker here are the family's to log; the call itself reports nothing.
  virtual void UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) = 0;

  // Checks that the broker of `row` answers, within `ctx`, and records the
  // outcome in `row` itself; never writes to the store:
  //   1. the row becomes the family's runtime record, which shares the
  //      row's Warnings, and the family's check runs on it. With
  //      `warnings_mode` a failing optional part (Kafka: its Schema
  //      Registry, ksqlDB and Kafka Connect endpoints) adds its failure
  //      text under the part's name instead of failing the check; without
  //      it such failures fail the check. Families without optional parts
  //      ignore the flag.
  //   2. a failed check is logged as "broker verification failed" (warning;
  //      fields "broker", "type", "error");
  //   3. Warnings keeps every entry it held and gains the new texts, each
  //      appended to the list of its key: a check never removes a warning;
  //   4. a failed check with a text: LastError = its first 256 bytes (less
  //      when the cut would split a character) after ScrubSecrets (an
  //      address's password never reaches the row; warnings likewise) and
  //      Enabled = false; otherwise LastError is absent;
  //   5. Verified = whether the check passed.
  // Steps 2 to 5 are RecordCheck below; a family runs its check and hands
  // the outcome to it.
  virtual void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) = 0;

  // Called when `row` becomes disabled: by the registry service before it
  // writes the row, and by the health sweep's automatic disable after it.
  // The default is ClearCache({row.Name}); a family overrides it only to
  // release more than its clients.
  virtual void OnBrokerDisable(const store::model::Broker& row);

  // The broker's queues or topics, within `ctx`: Kafka its topics
  // ("TOPIC"), Artemis the queues of all its addresses, NATS its stream
  // names, RabbitMQ, Redis and Tarantool their queues (all "QUEUE"); etcd
  // an empty list.
  virtual Result<std::vector<Queue>> GetAllQueues(const Context& ctx, const store::model::Broker& row) = 0;

  // For each name, in list order, closes and drops that broker's cached
  // clients and per-broker resources (watchers, consumers). An empty list
  // clears nothing. Names the family does not hold are skipped.
  virtual void ClearCache(const std::vector<std::string>& names) = 0;
};

// The outcome of a family's check of one broker: its failure, if any, and
// the failures of optional parts kept as warnings (warnings mode only),
// keyed by the part's name.
struct CheckOutcome {
  Status status;
  store::model::WarningsByKey warnings;
};

// Longest LastError kept, in bytes.
inline constexpr size_t kLastErrorLimit = 256;

// Steps 2 to 5 of VerifyBroker: logs a failure to `logger`, merges the new
// warnings into `row.Warnings` (appending to existing keys), sets
// LastError (scrubbed, then cut at kLastErrorLimit bytes on a character
// boundary) and Enabled = false on a failure with a text, and Verified.
void RecordCheck(const log::Logger& logger, store::model::Broker& row, CheckOutcome outcome);

}  // namespace zevu::core
