#include "libs/brokers/kafka/client.h"

#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <thread>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/rdkafka.h"
#include "libs/common/base/threads.h"

namespace zevu::kafka {
namespace rdk {
namespace {

// How long the program's end waits for background work still running: a
// call to a cluster that does not answer runs to its own time limit
// (kRequestTimeout), which the end of the program does not wait out.
constexpr std::chrono::seconds kEndWait{1};

class Threads {
 public:
  // Never destroyed: work left running at the program's end may still
  // finish (and start more) while the process ends.
  static Threads& Get() {
    static Threads* threads = new Threads;
    return *threads;
  }
  // Joins the work as it ends, for at most `limit` in all (work that ends
  // here may start more: a handle dropped by the last of its users is
  // destroyed on a thread of its own); what still runs then is left to end
  // with the process.
  void Finish(std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mu_);
    for (;;) {
      ended_.wait_until(lock, until, [&] {
        return jobs_.empty() ||
               std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.done->load(); });
      });
      std::list<Job> finished;
      for (auto it = jobs_.begin(); it != jobs_.end();) {
        auto next = std::next(it);
        if (it->done->load()) finished.splice(finished.end(), jobs_, it);
        it = next;
      }
      if (finished.empty() && (jobs_.empty() || std::chrono::steady_clock::now() >= until)) break;
      lock.unlock();
      for (auto& j : finished) j.thread.join();
      lock.lock();
    }
    for (auto& j : jobs_) j.thread.detach();
    jobs_.clear();
  }
  void Run(std::function<void()> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::list<Job> finished;
    std::unique_lock lock(mu_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), jobs_, it);
      it = next;
    }
    // What the work holds goes before it counts as done: dropping it may
    // start more work (a handle's destruction) from this thread.
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    auto started = StartThread("kafka work", [this, shared, done]() mutable {
      (*shared)();
      shared.reset();
      std::lock_guard ended(mu_);
      done->store(true);
      ended_.notify_all();
    });
    if (started) jobs_.push_back(Job{std::move(*started), done});
    for (auto& j : finished) j.thread.join();  // already ended: returns at once
    if (!started) {
      // No thread to be had: the work is done here, while its caller waits
      // (each piece of it has its own time limit).
      lock.unlock();
      (*shared)();
    }
  }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::condition_variable ended_;
  std::list<Job> jobs_;  // guarded by mu_
};

// Waits for the background work when the program ends (see kEndWait).
// Work still running after that goes on while the process ends, so what it
// uses must outlive the end: OpenSSL's own clean-up at exit would free the
// library state under a client's destruction still freeing its TLS context
// (a crash at exit). It is asked for before anything else sets OpenSSL up,
// and the process's end then frees nothing of it.
struct FinishAtEnd {
  FinishAtEnd() { (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }
  ~FinishAtEnd() { Threads::Get().Finish(kEndWait); }
} finish_at_end;

void LogCallback(const rd_kafka_t* rk, int level, const char* facility, const char* text) {
  auto* state = static_cast<Handle::State*>(rd_kafka_opaque(rk));
  if (state == nullptr) return;
  state->logger.Debug("kafka client", {log::F("level", static_cast<int64_t>(level)),
                                       log::F("facility", facility ? facility : ""), log::F("text", text ? text : "")});
}

void ErrorCallback(rd_kafka_t*, int err, const char* reason, void* opaque) {
  static_cast<Handle::State*>(opaque)->events.OnError(static_cast<rd_kafka_resp_err_t>(err), reason);
}

void DeliveryCallback(rd_kafka_t*, const rd_kafka_message_t* message, void* opaque) {
  auto* state = static_cast<Handle::State*>(opaque);
  if (state->hooks.delivery && message != nullptr) state->hooks.delivery(*message);
}

void RebalanceCallback(rd_kafka_t* rk, rd_kafka_resp_err_t err, rd_kafka_topic_partition_list_t* partitions,
                       void* opaque) {
  static_cast<Handle::State*>(opaque)->hooks.rebalance(rk, err, partitions);
}

rd_kafka_resp_err_t ResponseInterceptor(rd_kafka_t*, int, const char*, int32_t, int16_t, int16_t, int32_t, size_t,
                                        int64_t, rd_kafka_resp_err_t, void* opaque) {
  static_cast<Handle::State*>(opaque)->hooks.response();
  return RD_KAFKA_RESP_ERR_NO_ERROR;
}

rd_kafka_resp_err_t AddResponseInterceptor(rd_kafka_t* rk, const rd_kafka_conf_t*, void* opaque, char*, size_t) {
  return rd_kafka_interceptor_add_on_response_received(rk, "zevu-response", ResponseInterceptor, opaque);
}

}  // namespace

void Background::Run(std::function<void()> fn) { Threads::Get().Run(std::move(fn)); }

uint64_t Events::Mark() const {
  std::lock_guard lock(mu_);
  return seq_;
}

void Events::OnError(rd_kafka_resp_err_t err, const char* reason) {
  std::string text = reason ? reason : rd_kafka_err2str(err);
  std::lock_guard lock(mu_);
  ++seq_;
  switch (err) {
    case RD_KAFKA_RESP_ERR__ALL_BROKERS_DOWN:
      failure_ = Error(last_cause_.empty() ? text : text + ": " + last_cause_, Error(kErrAllBrokersDown));
      failed_at_ = seq_;
      break;
    case RD_KAFKA_RESP_ERR__AUTHENTICATION:
      failure_ = Error(text, Error(kErrAuthentication));
      failed_at_ = seq_;
      last_cause_ = text;
      break;
    case RD_KAFKA_RESP_ERR__FATAL:
      failure_ = Error(text);
      failed_at_ = seq_;
      last_cause_ = text;
      break;
    default:
      last_cause_ = text;
  }
}

std::optional<Error> Events::FailureSince(uint64_t mark) const {
  std::lock_guard lock(mu_);
  if (failed_at_ > mark) return failure_;
  return std::nullopt;
}

void KnownBrokers::Set(std::vector<int32_t> ids) {
  std::lock_guard lock(mu_);
  ids_ = std::move(ids);
}

bool KnownBrokers::Has(int32_t id) const {
  std::lock_guard lock(mu_);
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

std::string Events::LastCause() const {
  std::lock_guard lock(mu_);
  return last_cause_;
}

Result<std::shared_ptr<Handle>> Handle::Make(const ClientConfig& config, const log::Logger& logger, Hooks hooks) {
  auto state = std::make_shared<State>();
  state->logger = logger;
  state->hooks = std::move(hooks);
  ConfPtr conf(rd_kafka_conf_new());
  char err[512];
  for (const auto& [key, value] : config.properties) {
    if (rd_kafka_conf_set(conf.get(), key.c_str(), value.c_str(), err, sizeof err) != RD_KAFKA_CONF_OK) {
      return Fail("kafka setting " + key + ": " + err);
    }
  }
  rd_kafka_conf_set_opaque(conf.get(), state.get());
  rd_kafka_conf_set_log_cb(conf.get(), LogCallback);
  rd_kafka_conf_set_error_cb(conf.get(), ErrorCallback);
  if (state->hooks.delivery) rd_kafka_conf_set_dr_msg_cb(conf.get(), DeliveryCallback);
  if (state->hooks.rebalance) rd_kafka_conf_set_rebalance_cb(conf.get(), RebalanceCallback);
  if (state->hooks.response) {
    if (rd_kafka_conf_interceptor_add_on_new(conf.get(), "zevu-response", AddResponseInterceptor, state.get()) !=
        RD_KAFKA_RESP_ERR_NO_ERROR) {
      return Fail("cannot make kafka client: its answer hook was refused");
    }
  }
  rd_kafka_type_t type = config.kind == HandleKind::kConsumer ? RD_KAFKA_CONSUMER : RD_KAFKA_PRODUCER;
  rd_kafka_t* rk = rd_kafka_new(type, conf.get(), err, sizeof err);
  if (rk == nullptr) return Fail(std::string("cannot make kafka client: ") + err);
  (void)conf.release();  // rd_kafka_new owns it now
  return std::shared_ptr<Handle>(new Handle(rk, std::move(state)));
}

Handle::~Handle() {
  // The state stays until librdkafka's threads, which call back into it,
  // have ended. What the client held (a consumer's fetched records above
  // all) was freed into its threads' allocator pools, which would keep it:
  // it goes back to the system.
  Background::Run([rk = rk_, state = state_] {
    rd_kafka_destroy(rk);
    malloc_trim(0);
  });
}

}  // namespace rdk

namespace {

using Clock = std::chrono::steady_clock;

ClusterMetadata Convert(const rd_kafka_metadata_t& md) {
  ClusterMetadata out;
  out.answered_by = md.orig_broker_id;
  for (int i = 0; i < md.broker_cnt; ++i) {
    out.brokers.push_back(
        {.id = md.brokers[i].id, .host = md.brokers[i].host ? md.brokers[i].host : "", .port = md.brokers[i].port});
  }
  for (int i = 0; i < md.topic_cnt; ++i) {
    const rd_kafka_metadata_topic_t& t = md.topics[i];
    TopicMetadata topic{.name = t.topic ? t.topic : "",
                        .partitions = {},
                        .error = t.err ? rd_kafka_err2str(t.err) : "",
                        .internal = IsInternalTopicName(t.topic ? t.topic : "")};
    for (int j = 0; j < t.partition_cnt; ++j) {
      const rd_kafka_metadata_partition_t& p = t.partitions[j];
      topic.partitions.push_back({.id = p.id,
                                  .leader = p.leader,
                                  .replicas = {p.replicas, p.replicas + p.replica_cnt},
                                  .in_sync = {p.isrs, p.isrs + p.isr_cnt}});
    }
    out.topics.push_back(std::move(topic));
  }
  return out;
}

class RdKafkaClient final : public Client, public std::enable_shared_from_this<RdKafkaClient> {
 public:
  RdKafkaClient(std::shared_ptr<rdk::Handle> handle, std::string bootstrap)
      : handle_(std::move(handle)), bootstrap_(std::move(bootstrap)) {}
  ~RdKafkaClient() override { Close(); }

  Result<ClusterMetadata> Metadata(const Context& ctx, bool all_topics) override {
    std::shared_ptr<rdk::Handle> handle;
    {
      std::lock_guard lock(mu_);
      handle = handle_;
    }
    if (!handle) return Fail("kafka client is closed");
    if (auto err = ctx.Err()) return Fail(*err);
    // What happened before this call is not this call's failure.
    rd_kafka_poll(handle->get(), 0);
    const uint64_t mark = handle->events().Mark();
    Clock::duration budget = std::min<Clock::duration>(ctx.Remaining().value_or(kRequestTimeout), kRequestTimeout);
    int timeout_ms =
        std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(budget).count()));

    struct Call {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      rd_kafka_resp_err_t err = RD_KAFKA_RESP_ERR_NO_ERROR;
      rdk::MetadataPtr md;
    };
    auto call = std::make_shared<Call>();
    // librdkafka's request cannot be cut short: it runs on a thread of its
    // own, bounded by the same time, so that this caller can leave early.
    rdk::Background::Run([handle, call, all_topics, timeout_ms] {
      const rd_kafka_metadata_t* md = nullptr;
      rd_kafka_resp_err_t err = rd_kafka_metadata(handle->get(), all_topics ? 1 : 0, nullptr, &md, timeout_ms);
      std::lock_guard lock(call->mu);
      call->err = err;
      call->md.reset(md);
      call->done = true;
      call->cv.notify_all();
    });
    const Clock::time_point until = Clock::now() + budget;
    std::unique_lock lock(call->mu);
    while (!call->done) {
      lock.unlock();
      rd_kafka_poll(handle->get(), 0);  // serves the error callback here
      lock.lock();
      if (call->done) break;
      if (auto failure = handle->events().FailureSince(mark)) return Fail(*failure);
      if (auto err = ctx.Err()) return Fail(NoAnswer(*handle, err, budget));
      Clock::time_point now = Clock::now();
      if (now >= until) return Fail(NoAnswer(*handle, std::nullopt, budget));
      call->cv.wait_for(lock, std::min<Clock::duration>(std::chrono::milliseconds(20), until - now));
    }
    if (call->err != RD_KAFKA_RESP_ERR_NO_ERROR || !call->md) {
      lock.unlock();
      rd_kafka_poll(handle->get(), 0);
      if (auto failure = handle->events().FailureSince(mark)) return Fail(*failure);
      // No broker came up in time (__TRANSPORT: none was usable) or the
      // answer did not come.
      if (call->err == RD_KAFKA_RESP_ERR__TIMED_OUT || call->err == RD_KAFKA_RESP_ERR__TRANSPORT) {
        return Fail(NoAnswer(*handle, ctx.Err(), budget));
      }
      return Fail(std::string(rd_kafka_err2str(call->err)));
    }
    ClusterMetadata out = Convert(*call->md);
    // The controller id of the answer just read, as librdkafka keeps it.
    out.controller = rd_kafka_controllerid(handle->get(), 0);
    std::vector<int32_t> ids;
    for (const BrokerNode& b : out.brokers) ids.push_back(b.id);
    handle->brokers().Set(std::move(ids));
    return out;
  }

  void Close() override {
    std::shared_ptr<rdk::Handle> handle;
    {
      std::lock_guard lock(mu_);
      handle.swap(handle_);
    }
  }

  std::shared_ptr<Admin> admin() override {
    std::shared_ptr<rdk::Handle> handle;
    {
      std::lock_guard lock(mu_);
      handle = handle_;
    }
    if (!handle) return nullptr;
    return NewRdKafkaAdmin(std::move(handle), bootstrap_,
                           [self = shared_from_this()](const Context& ctx) { return self->Metadata(ctx, true); });
  }

 private:
  // The call's time ran out (`ended`: the caller's context ended first).
  Error NoAnswer(rdk::Handle& handle, const std::optional<Error>& ended, Clock::duration budget) const {
    std::string text = "no answer from " + bootstrap_;
    if (!ended) {
      text +=
          " within " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(budget).count()) + " ms";
    }
    if (std::string last = handle.events().LastCause(); !last.empty()) text += " (last error: " + last + ")";
    if (ended) return Error(text + ": " + ended->message(), *ended);
    return Error(text, Error(kErrNoAnswer));
  }

  std::mutex mu_;
  std::shared_ptr<rdk::Handle> handle_;  // guarded by mu_; null once closed
  const std::string bootstrap_;
};

}  // namespace

Result<std::shared_ptr<Client>> NewRdKafkaClient(const ClientConfig& config, const log::Logger& logger) {
  ZEVU_ASSIGN_OR_RETURN(auto handle, rdk::Handle::Make(config, logger));
  return std::shared_ptr<Client>(std::make_shared<RdKafkaClient>(std::move(handle), config.Bootstrap()));
}

ClientFactory RdKafkaClientFactory(log::Logger logger) {
  return [logger = std::move(logger)](const ClientConfig& config) { return NewRdKafkaClient(config, logger); };
}

}  // namespace zevu::kafka
