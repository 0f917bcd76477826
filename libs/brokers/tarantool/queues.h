// Tubes of the Tarantool queue module (a tube is a queue on the interface)
// and their tasks: tubes listed, read, reviewed, created and dropped; tasks
// listed, put, deleted, buried and acknowledged by identifier (0 included);
// and a tube followed for the scenario engine (Listen), which hands each
// taken task on and acknowledges it after the hand-off.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/brokers/tarantool/spaces.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/model/gen/TarantoolQueueDto.h"
#include "libs/common/model/gen/TarantoolQueueReviewDto.h"
#include "libs/common/model/gen/TarantoolTaskDto.h"
#include "libs/core/steps.h"

namespace zevu::repeat {
class Runner;
}

namespace zevu::tarantool {

// How long one take of a listen waits on the server for a ready task.
inline constexpr int kListenTakeSeconds = 1;
// How long one take of a read of one waits on the server (seconds).
inline constexpr double kReadOneTakeSeconds = 0.25;

// A task record of a tube of `type` (TarantoolQueueType text); nothing for
// a record of fewer than two fields.
std::optional<api::TarantoolTaskDto> TaskFromTuple(const msgpack::Value& record, const std::string& type);

class Queues {
 public:
  Queues(std::shared_ptr<Service> service, std::shared_ptr<const Spaces> spaces,
         std::shared_ptr<const core::favorite::Service> favorites, std::shared_ptr<repeat::Runner> tasks);

  Status CheckQueueModule(const Context& ctx, const std::string& broker) const;
  // The tubes in the order of the "_queue" space, favourites first; with a
  // search those whose name holds it (case-sensitive), with a type those
  // of that type.
  Result<std::vector<api::TarantoolQueueDto>> GetQueues(const Context& ctx, const std::string& broker,
                                                        const std::optional<std::string>& search,
                                                        const std::optional<std::string>& type) const;
  Result<api::TarantoolQueueDto> GetQueue(const Context& ctx, const std::string& broker,
                                          const std::string& queue) const;
  Result<api::TarantoolQueueReviewDto> GetQueueReview(const Context& ctx, const std::string& broker,
                                                      const std::string& queue) const;
  Result<api::TarantoolQueueDto> CreateQueue(const Context& ctx, const std::string& broker, const std::string& queue,
                                             const std::string& type,
                                             const std::optional<std::map<std::string, json::Any>>& options) const;
  Status DeleteQueue(const Context& ctx, const std::string& broker, const std::string& queue) const;

  // ---- tasks ----
  Result<std::vector<api::TarantoolTaskDto>> GetTasks(const Context& ctx, const std::string& broker,
                                                      const std::string& queue,
                                                      const std::optional<std::string>& search,
                                                      const std::optional<std::string>& order,
                                                      const std::optional<std::string>& status) const;
  // Puts a task whose data is the JSON text `data` (null when empty).
  Status CreateTask(const Context& ctx, const std::string& broker, const std::string& queue, const std::string& data,
                    const std::map<std::string, json::Any>& options) const;
  Status DeleteTask(const Context& ctx, const std::string& broker, const std::string& queue, int64_t id) const;
  Status BuryTask(const Context& ctx, const std::string& broker, const std::string& queue, int64_t id) const;
  Status AcknowledgeTask(const Context& ctx, const std::string& broker, const std::string& queue, int64_t id) const;
  Status KickTasks(const Context& ctx, const std::string& broker, const std::string& queue, int64_t count) const;

  // Follows a tube: each task taken goes to the subscription (its body the
  // JSON of the task's data, "{}" without data) and is acknowledged once
  // the subscription accepted it; a task the subscription no longer takes
  // is released back to the tube. Ends with the caller's context, Close,
  // or a failed take (one error on the subscription).
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, const std::string& broker,
                                                       const std::string& queue) const;
  // A scenario's read of one task (core::StepFamily::ReadOne) that takes
  // nothing from the tube it does not keep: in the calling thread, it takes
  // the tube's tasks one by one (each take waiting kReadOneTakeSeconds on
  // the server), holds those `match` turns down taken, acknowledges the one
  // it keeps once `use` succeeded, and releases the held ones, in their
  // order, on every way out. Errors as Listen's, kErrNoMatchInTime at
  // `deadline`, `ctx`'s own (seen between two takes).
  Result<listen::Envelope> ReadOne(const Context& ctx, const std::string& broker, const std::string& queue,
                                   const core::MessageMatch& match,
                                   std::optional<Context::Clock::time_point> deadline,
                                   const core::MessageUse& use) const;

 private:
  Status TaskCommand(const Context& ctx, const std::string& broker, const std::string& queue,
                     const std::string& command, const char* log_message, const char* error_text, int64_t id) const;

  std::shared_ptr<Service> service_;
  std::shared_ptr<const Spaces> spaces_;
  std::shared_ptr<const core::favorite::Service> favorites_;
  std::shared_ptr<repeat::Runner> tasks_;
};

}  // namespace zevu::tarantool
