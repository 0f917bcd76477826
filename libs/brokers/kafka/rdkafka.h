// Small owners of librdkafka's C objects, for the family's .cc files only
// (this header pulls in rdkafka.h: never include it from a header that
// other libraries see).
//
// A `Handle` owns one rd_kafka_t with the state its callbacks write: the
// failures librdkafka reported through its error callback, so that a call
// can end early with the real cause. The handle is destroyed on a
// background thread (rd_kafka_destroy waits for librdkafka's own threads),
// never on the thread that dropped it; Background joins those threads when
// the program ends, waiting at most a second for those still running.
#pragma once

#include <librdkafka/rdkafka.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/kafka/config.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::kafka::rdk {

struct ConfDelete {
  void operator()(rd_kafka_conf_t* c) const noexcept { rd_kafka_conf_destroy(c); }
};
using ConfPtr = std::unique_ptr<rd_kafka_conf_t, ConfDelete>;

struct MetadataDelete {
  void operator()(const rd_kafka_metadata_t* m) const noexcept { rd_kafka_metadata_destroy(m); }
};
using MetadataPtr = std::unique_ptr<const rd_kafka_metadata_t, MetadataDelete>;

struct QueueDelete {
  void operator()(rd_kafka_queue_t* q) const noexcept { rd_kafka_queue_destroy(q); }
};
using QueuePtr = std::unique_ptr<rd_kafka_queue_t, QueueDelete>;

// Runs work on threads of its own and joins them when the program ends
// (for at most a second: a call to a cluster that does not answer is left
// to end with the process).
class Background {
 public:
  static void Run(std::function<void()> fn);
};

// What the error callback saw, numbered so that a call looks only at what
// happened after it began.
class Events {
 public:
  // The number of the latest event; later events have higher numbers.
  uint64_t Mark() const;
  void OnError(rd_kafka_resp_err_t err, const char* reason);
  // The failure that ends a call begun at `mark`: every broker down (with
  // the last reason given before), or refused credentials.
  std::optional<Error> FailureSince(uint64_t mark) const;
  // The last reason librdkafka gave, "" when none.
  std::string LastCause() const;

 private:
  mutable std::mutex mu_;
  uint64_t seq_ = 0;              // guarded by mu_
  uint64_t failed_at_ = 0;        // guarded by mu_
  std::optional<Error> failure_;  // guarded by mu_
  std::string last_cause_;        // guarded by mu_
};

// The ids of the brokers the handle's last metadata answer listed, so
// that a request for the controller needs no metadata request of its own
// while the controller librdkafka knows is one of them.
class KnownBrokers {
 public:
  void Set(std::vector<int32_t> ids);
  bool Has(int32_t id) const;

 private:
  mutable std::mutex mu_;
  std::vector<int32_t> ids_;  // guarded by mu_
};

// Callbacks a handle's maker may add; librdkafka calls them on the thread
// that polls the handle (rd_kafka_poll, rd_kafka_consumer_poll).
struct Hooks {
  // A producer's delivery report of one record.
  std::function<void(const rd_kafka_message_t& message)> delivery;
  // A group member's assignment or revocation; the hook makes it
  // (rd_kafka_assign).
  std::function<void(rd_kafka_t* rk, rd_kafka_resp_err_t err, rd_kafka_topic_partition_list_t* partitions)>
      rebalance;
  // Called on the client's own network threads each time an answer from
  // the cluster has arrived (before it is read). It must be short and must
  // not call into the client, but it may free what that thread made.
  std::function<void()> response;
};

class Handle {
 public:
  // A handle of `config.kind` with `config`'s settings; a setting librdkafka
  // refuses fails with its key and librdkafka's reason (never the value).
  static Result<std::shared_ptr<Handle>> Make(const ClientConfig& config, const log::Logger& logger,
                                              Hooks hooks = {});
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  rd_kafka_t* get() const { return rk_; }
  Events& events() { return state_->events; }
  KnownBrokers& brokers() { return state_->brokers; }

  struct State {
    Events events;
    KnownBrokers brokers;
    log::Logger logger;
    Hooks hooks;
  };

 private:
  Handle(rd_kafka_t* rk, std::shared_ptr<State> state) : rk_(rk), state_(std::move(state)) {}
  rd_kafka_t* rk_;
  std::shared_ptr<State> state_;  // outlives rk_: the callbacks write it
};

}  // namespace zevu::kafka::rdk
