// The record path over librdkafka. Reading ranges and following
// partitions use librdkafka's partition consumer (no group: nothing is
// written to the cluster), each partition's records forwarded to the queue
// of the worker that owns it; writing uses a producer that waits for every
// broker in sync to have the record (acks=all) and reads each record's
// delivery report; a group member is librdkafka's group consumer with
// automatic commits turned off.
//
// Every handle is made for one call (or one tail, one member) and
// destroyed in the background when it ends (rdk::Handle).
#include "libs/brokers/kafka/messages/records.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "libs/brokers/kafka/rdkafka.h"
#include "libs/common/base/allocator.h"
#include "libs/common/base/threads.h"

namespace zevu::kafka {
namespace {

using Clock = std::chrono::steady_clock;

struct TopicDelete {
  void operator()(rd_kafka_topic_t* t) const noexcept { rd_kafka_topic_destroy(t); }
};
using TopicPtr = std::unique_ptr<rd_kafka_topic_t, TopicDelete>;
using rdk::QueuePtr;
struct MessageDelete {
  void operator()(rd_kafka_message_t* m) const noexcept { rd_kafka_message_destroy(m); }
};
using MessagePtr = std::unique_ptr<rd_kafka_message_t, MessageDelete>;

// How long one wait on a queue lasts before the reader looks at its
// context, deadline and the handle's failures again.
constexpr int kPollStepMs = 100;
// Messages taken from a queue at once.
constexpr size_t kBatch = 1000;
// What librdkafka may hold ahead of a reader, over all its queues.
constexpr int64_t kPrefetchKBytes = 64 << 10;
// Clients that fetch a scan's partitions side by side.
constexpr size_t kScanClients = 2;
// A producer's records wait this long at most for the cluster's
// acknowledgement.
constexpr std::chrono::seconds kDeliveryTimeout{10};
// Leaving a group takes at most this long; the rest goes on in the
// background.
constexpr std::chrono::seconds kLeaveTimeout{10};

int Millis(Clock::duration d) {
  return static_cast<int>(std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count(), 0,
                                              1 << 30));
}

// The record's views; its headers are parsed into `scratch`. Given
// `detached`, the parsed headers are taken from the record into it (the
// caller frees them once done with the view); else they stay with the
// record.
RecordView ViewOf(rd_kafka_message_t& m, std::vector<RecordHeader>& scratch, rd_kafka_headers_t** detached = nullptr) {
  RecordView v;
  v.partition = m.partition;
  v.offset = m.offset;
  rd_kafka_timestamp_type_t type = RD_KAFKA_TIMESTAMP_NOT_AVAILABLE;
  v.timestamp_ms = rd_kafka_message_timestamp(&m, &type);
  v.timestamp_kind = type == RD_KAFKA_TIMESTAMP_CREATE_TIME       ? TimestampKind::kCreate
                     : type == RD_KAFKA_TIMESTAMP_LOG_APPEND_TIME ? TimestampKind::kLogAppend
                                                                  : TimestampKind::kNone;
  if (m.key != nullptr) v.key = std::string_view(static_cast<const char*>(m.key), m.key_len);
  if (m.payload != nullptr) v.value = std::string_view(static_cast<const char*>(m.payload), m.len);
  scratch.clear();
  rd_kafka_headers_t* headers = nullptr;
  const rd_kafka_resp_err_t got =
      detached != nullptr ? rd_kafka_message_detach_headers(&m, &headers) : rd_kafka_message_headers(&m, &headers);
  if (got != RD_KAFKA_RESP_ERR_NO_ERROR) headers = nullptr;
  if (detached != nullptr) *detached = headers;
  if (headers != nullptr) {
    const char* name = nullptr;
    const void* value = nullptr;
    size_t size = 0;
    for (size_t i = 0; rd_kafka_header_get_all(headers, i, &name, &value, &size) == RD_KAFKA_RESP_ERR_NO_ERROR; ++i) {
      RecordHeader h{.name = name ? std::string_view(name) : std::string_view(), .value = std::nullopt};
      if (value != nullptr) h.value = std::string_view(static_cast<const char*>(value), size);
      scratch.push_back(h);
    }
  }
  v.headers = scratch;
  return v;
}

std::string MessageError(const rd_kafka_message_t& m) {
  const char* text = rd_kafka_message_errstr(&m);
  return text ? text : rd_kafka_err2str(m.err);
}

// A setting given after the broker's own replaces it.
void Set(ClientConfig& c, std::string key, std::string value) {
  for (auto& [k, v] : c.properties) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  c.properties.emplace_back(std::move(key), std::move(value));
}

// The records a scan's workers have read, freed on the fetch thread of the
// client that made them, each time an answer from the cluster arrives, and
// by the scan at its end. Freed by the workers themselves they met that
// thread, which makes the next records meanwhile, at the allocator's lock
// time and again; on their own thread they go back without a wait.
class ReadRecords {
 public:
  ~ReadRecords() { Free(); }
  void Add(std::span<rd_kafka_message_t* const> read) {
    std::lock_guard lock(mu_);
    pending_.insert(pending_.end(), read.begin(), read.end());
  }
  void Free() {
    std::lock_guard freeing(free_mu_);
    {
      std::lock_guard lock(mu_);
      std::swap(pending_, taken_);
    }
    for (rd_kafka_message_t* m : taken_) rd_kafka_message_destroy(m);
    taken_.clear();
  }

 private:
  std::mutex free_mu_;  // one Free at a time; guards taken_
  std::vector<rd_kafka_message_t*> taken_;
  std::mutex mu_;
  std::vector<rd_kafka_message_t*> pending_;  // guarded by mu_
};

// Partition consumers on one handle: each started partition forwards its
// records to the queue given.
class PartitionConsumers {
 public:
  PartitionConsumers(std::shared_ptr<rdk::Handle> handle, TopicPtr topic)
      : handle_(std::move(handle)), topic_(std::move(topic)) {}
  ~PartitionConsumers() {
    for (int32_t p : started_) rd_kafka_consume_stop(topic_.get(), p);
  }

  Status Start(int32_t partition, int64_t offset, rd_kafka_queue_t* queue) {
    if (rd_kafka_consume_start_queue(topic_.get(), partition, offset, queue) == -1) {
      return Fail(std::string(rd_kafka_err2str(rd_kafka_last_error())));
    }
    std::lock_guard lock(mu_);
    started_.push_back(partition);
    return {};
  }
  // Stops fetching for the partition; its records still queued are dropped.
  void Stop(int32_t partition) {
    {
      std::lock_guard lock(mu_);
      auto it = std::find(started_.begin(), started_.end(), partition);
      if (it == started_.end()) return;
      started_.erase(it);
    }
    rd_kafka_consume_stop(topic_.get(), partition);
  }

  rdk::Handle& handle() { return *handle_; }

 private:
  std::shared_ptr<rdk::Handle> handle_;
  TopicPtr topic_;
  std::mutex mu_;
  std::vector<int32_t> started_;  // guarded by mu_
};

class RdTail final : public TailReader {
 public:
  RdTail(std::shared_ptr<rdk::Handle> handle, std::unique_ptr<PartitionConsumers> consumers, QueuePtr queue,
         uint64_t mark)
      : handle_(std::move(handle)), consumers_(std::move(consumers)), queue_(std::move(queue)), mark_(mark) {}
  ~RdTail() override {
    consumers_.reset();
    queue_.reset();
  }

  Result<size_t> Poll(const Context& ctx, std::chrono::milliseconds wait, int64_t max_bytes,
                      const std::function<void(const RecordView&)>& take) override {
    const Clock::time_point until = Clock::now() + wait;
    std::vector<rd_kafka_message_t*> batch(kBatch);
    std::vector<MessagePtr> got;
    int64_t bytes = 0;
    for (;;) {
      rd_kafka_poll(handle_->get(), 0);  // serves the error callback
      if (auto failure = handle_->events().FailureSince(mark_)) return Fail(*failure);
      const Clock::time_point now = Clock::now();
      const bool waiting = got.empty() && now < until && !ctx.Done();
      const int step = waiting ? std::min(kPollStepMs, std::max(1, Millis(until - now))) : 0;
      // A batch read waits out its whole time unless the batch fills: the
      // wait is for one record, which returns as soon as it comes; what
      // has arrived beside it is taken without waiting.
      ssize_t n = 0;
      if (step > 0) {
        batch[0] = rd_kafka_consume_queue(queue_.get(), step);
        n = batch[0] != nullptr ? 1 : 0;
      } else {
        n = rd_kafka_consume_batch_queue(queue_.get(), 0, batch.data(), batch.size());
      }
      if (n < 0) return Fail(std::string(rd_kafka_err2str(rd_kafka_last_error())));
      for (ssize_t i = 0; i < n; ++i) {
        MessagePtr m(batch[static_cast<size_t>(i)]);
        if (m->err == RD_KAFKA_RESP_ERR__PARTITION_EOF) continue;
        if (m->err) return Fail("partition " + std::to_string(m->partition) + ": " + MessageError(*m));
        bytes += static_cast<int64_t>(m->len + m->key_len);
        got.push_back(std::move(m));
      }
      if (!got.empty() && (n == 0 || bytes >= max_bytes)) break;
      if (got.empty() && (!waiting || ctx.Done())) break;
    }
    std::vector<RecordHeader> scratch;
    for (const MessagePtr& m : got) take(ViewOf(*m, scratch));
    return got.size();
  }

 private:
  std::shared_ptr<rdk::Handle> handle_;
  std::unique_ptr<PartitionConsumers> consumers_;
  QueuePtr queue_;
  uint64_t mark_;
};

class RdGroupReader final : public GroupReader {
 public:
  RdGroupReader(std::shared_ptr<rdk::Handle> handle, uint64_t mark) : handle_(std::move(handle)), mark_(mark) {}
  ~RdGroupReader() override { (void)Close(Context::Background().WithTimeout(kLeaveTimeout)); }

  Result<bool> Next(const Context& ctx, const std::function<void(const RecordView&)>& take) override {
    if (!handle_) return Fail("kafka group reader is closed");
    for (;;) {
      if (ctx.Done()) return false;
      MessagePtr m(rd_kafka_consumer_poll(handle_->get(), kPollStepMs));
      if (auto failure = handle_->events().FailureSince(mark_)) return Fail(*failure);
      if (!m) continue;
      if (m->err == RD_KAFKA_RESP_ERR__PARTITION_EOF) continue;
      if (m->err) return Fail(MessageError(*m));
      std::vector<RecordHeader> scratch;
      take(ViewOf(*m, scratch));
      last_ = std::move(m);
      return true;
    }
  }

  Status Commit() override {
    if (!handle_ || !last_) return {};
    rd_kafka_resp_err_t err = rd_kafka_commit_message(handle_->get(), last_.get(), 1);
    last_.reset();
    if (err) return Fail(std::string(rd_kafka_err2str(err)));
    return {};
  }

  Status Close(const Context& within) override {
    if (!handle_) return {};
    last_.reset();
    std::shared_ptr<rdk::Handle> handle = std::move(handle_);
    struct Leave {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      rd_kafka_resp_err_t err = RD_KAFKA_RESP_ERR_NO_ERROR;
    };
    auto leave = std::make_shared<Leave>();
    // Leaving cannot be cut short: it runs on a thread of its own.
    rdk::Background::Run([handle, leave] {
      rd_kafka_resp_err_t err = rd_kafka_consumer_close(handle->get());
      std::lock_guard lock(leave->mu);
      leave->err = err;
      leave->done = true;
      leave->cv.notify_all();
    });
    std::unique_lock lock(leave->mu);
    const Context wait = within.WithTimeout(kLeaveTimeout);
    if (!wait.Wait(lock, leave->cv, [&] { return leave->done; })) {
      if (within.Done()) return Fail(Wrap("leaving the group", *within.Err()));
      return Fail("leaving the group did not end within " + std::to_string(kLeaveTimeout.count()) + " s");
    }
    if (leave->err) return Fail(std::string(rd_kafka_err2str(leave->err)));
    return {};
  }

 private:
  std::shared_ptr<rdk::Handle> handle_;
  uint64_t mark_;
  MessagePtr last_;
};

class RdRecordClient final : public RecordClient {
 public:
  RdRecordClient(KafkaBroker broker, log::Logger logger) : broker_(std::move(broker)), logger_(std::move(logger)) {}

  Result<std::vector<PartitionFailure>> Scan(const Context& ctx, const std::string& topic,
                                             std::span<const PartitionRange> ranges, const ScanOptions& options,
                                             const RecordVisitor& visit) override {
    std::vector<PartitionFailure> failed;
    struct Part {
      PartitionRange range;
      size_t worker = 0;
      bool done = false;  // touched by the owning worker only
    };
    std::vector<Part> parts;
    for (const PartitionRange& r : ranges) {
      if (r.start < r.end) parts.push_back({.range = r});
    }
    if (parts.empty()) return failed;
    const size_t workers = std::clamp<size_t>(static_cast<size_t>(std::max(options.workers, 1)), 1, parts.size());
    for (size_t i = 0; i < parts.size(); ++i) parts[i].worker = i % workers;

    // The workers' partitions are fetched by up to kScanClients clients,
    // each with its own connection and fetch thread: worker w reads from
    // client w % clients. Every client fetches with the same settings; what
    // they may hold ahead of the workers is shared out between them.
    const size_t clients = std::min<size_t>(workers, kScanClients);
    // The clients' read buffers are made and freed again for every fetch.
    allocator::KeepFreed keep_freed;
    ZEVU_ASSIGN_OR_RETURN(ClientConfig config, BuildClientConfig(broker_, HandleKind::kConsumer));
    Set(config, "enable.partition.eof", "true");
    Set(config, "auto.offset.reset", "earliest");
    Set(config, "fetch.max.bytes", std::to_string(options.fetch_max_bytes));
    Set(config, "max.partition.fetch.bytes", std::to_string(std::min<int64_t>(options.fetch_max_bytes, 1 << 20)));
    Set(config, "receive.message.max.bytes", std::to_string(options.fetch_max_bytes + (1 << 20)));
    Set(config, "queued.max.messages.kbytes",
        std::to_string(std::max<int64_t>(1024, kPrefetchKBytes / static_cast<int64_t>(workers))));
    struct Client {
      std::shared_ptr<rdk::Handle> handle;
      std::unique_ptr<PartitionConsumers> consumers;
      uint64_t mark = 0;
      std::shared_ptr<ReadRecords> read;
    };
    std::vector<Client> fetchers;
    // The consumers stop before their queues go, and every record read is
    // freed before they stop.
    std::vector<QueuePtr> queues;
    for (size_t c = 0; c < clients; ++c) {
      auto read = std::make_shared<ReadRecords>();
      rdk::Hooks hooks;
      hooks.response = [read] { read->Free(); };
      ZEVU_ASSIGN_OR_RETURN(auto handle, rdk::Handle::Make(config, logger_, std::move(hooks)));
      rd_kafka_topic_t* rkt = rd_kafka_topic_new(handle->get(), topic.c_str(), nullptr);
      if (rkt == nullptr) return Fail(std::string(rd_kafka_err2str(rd_kafka_last_error())));
      const uint64_t mark = handle->events().Mark();
      fetchers.push_back({.handle = handle, .consumers = nullptr, .mark = mark, .read = std::move(read)});
      fetchers.back().consumers = std::make_unique<PartitionConsumers>(std::move(handle), TopicPtr(rkt));
    }
    for (size_t w = 0; w < workers; ++w) queues.emplace_back(rd_kafka_queue_new(fetchers[w % clients].handle->get()));
    struct StopConsumers {
      std::vector<Client>& fetchers;
      ~StopConsumers() {
        for (Client& c : fetchers) {
          c.read->Free();
          c.consumers.reset();
        }
      }
    } stop_consumers{fetchers};

    std::mutex mu;  // guards failed
    std::atomic<bool> stop{false};
    for (Part& p : parts) {
      PartitionConsumers& consumers = *fetchers[p.worker % clients].consumers;
      if (Status st = consumers.Start(p.range.partition, p.range.start, queues[p.worker].get()); !st) {
        failed.push_back({.partition = p.range.partition, .error = st.error()});
        p.done = true;
      }
    }
    Clock::time_point until = Clock::now() + options.deadline;
    if (auto left = ctx.Remaining()) until = std::min(until, Clock::now() + *left);

    auto run = [&](size_t w) {
      // librdkafka reads every record's headers through a zeroed buffer
      // made and freed on this thread, even when it has none.
      allocator::ZeroedFromCache zeroed;
      Client& client = fetchers[w % clients];
      PartitionConsumers& consumers = *client.consumers;
      rdk::Handle& handle = consumers.handle();
      std::map<int32_t, Part*> mine;
      for (Part& p : parts) {
        if (p.worker == w && !p.done) mine.emplace(p.range.partition, &p);
      }
      size_t open = mine.size();
      auto finish = [&](Part& p, bool stop_fetching) {
        if (p.done) return;
        p.done = true;
        --open;
        if (stop_fetching) consumers.Stop(p.range.partition);
      };
      std::vector<rd_kafka_message_t*> batch(kBatch);
      ssize_t n = 0;
      // A batch's records go back to their client's fetch thread once read.
      struct Release {
        ReadRecords& read;
        std::vector<rd_kafka_message_t*>& batch;
        ssize_t& n;
        void operator()() {
          if (n > 0) read.Add(std::span<rd_kafka_message_t* const>(batch.data(), static_cast<size_t>(n)));
          n = 0;
        }
        ~Release() { (*this)(); }
      } release{*client.read, batch, n};
      std::vector<RecordHeader> scratch;
      while (open > 0 && !stop.load(std::memory_order_relaxed)) {
        if (ctx.Done() || Clock::now() >= until) {
          stop = true;
          break;
        }
        if (w < clients) rd_kafka_poll(handle.get(), 0);  // serves the error callback
        if (auto failure = handle.events().FailureSince(client.mark)) {
          std::lock_guard lock(mu);
          for (auto& [partition, p] : mine) {
            if (!p->done) failed.push_back({.partition = partition, .error = *failure});
          }
          stop = true;
          break;
        }
        // What has arrived, without waiting; else a wait for the next
        // record (a batch read would wait out its time unless it filled).
        n = rd_kafka_consume_batch_queue(queues[w].get(), 0, batch.data(), batch.size());
        if (n == 0) {
          batch[0] = rd_kafka_consume_queue(queues[w].get(), kPollStepMs);
          n = batch[0] != nullptr ? 1 : 0;
        }
        if (n < 0) n = 0;
        for (ssize_t i = 0; i < n; ++i) {
          const rd_kafka_message_t* m = batch[static_cast<size_t>(i)];
          auto it = mine.find(m->partition);
          if (it == mine.end() || it->second->done || stop.load(std::memory_order_relaxed)) continue;
          Part& p = *it->second;
          if (m->err == RD_KAFKA_RESP_ERR__PARTITION_EOF) {
            finish(p, true);
            continue;
          }
          if (m->err) {
            {
              std::lock_guard lock(mu);
              failed.push_back({.partition = p.range.partition, .error = Error(MessageError(*m))});
            }
            finish(p, true);
            continue;
          }
          if (m->offset >= p.range.end) {
            finish(p, true);
            continue;
          }
          // The record's headers are made on this thread as it is viewed
          // (looked for once): freed here too, at once.
          rd_kafka_headers_t* headers = nullptr;
          const bool more = visit(static_cast<int>(w), ViewOf(*batch[static_cast<size_t>(i)], scratch, &headers));
          if (headers != nullptr) rd_kafka_headers_destroy(headers);
          if (!more) {
            stop = true;  // the rest of the batch is dropped above
            continue;
          }
          if (m->offset + 1 >= p.range.end) finish(p, true);
        }
        release();
      }
    };
    // A worker whose thread cannot be made reads its partitions here, after
    // this thread's own.
    std::vector<std::thread> threads;
    std::vector<size_t> here{0};
    for (size_t w = 1; w < workers; ++w) {
      auto t = StartThread("kafka scan", [&run, w] { run(w); });
      if (t) {
        threads.push_back(std::move(*t));
      } else {
        here.push_back(w);
      }
    }
    for (size_t w : here) run(w);
    for (std::thread& t : threads) t.join();
    return failed;
  }

  Status Produce(const Context& ctx, const std::string& topic, std::span<const OutRecord> records) override {
    if (records.empty()) return {};
    struct Deliveries {
      std::mutex mu;
      size_t done = 0;
      std::vector<std::string> errors;  // "" for a record the cluster took
    };
    auto d = std::make_shared<Deliveries>();
    d->errors.resize(records.size());
    rdk::Hooks hooks;
    hooks.delivery = [d](const rd_kafka_message_t& m) {
      const auto i = reinterpret_cast<uintptr_t>(m._private);
      std::lock_guard lock(d->mu);
      // A delivery report's payload is the record's value, not a text.
      if (i < d->errors.size() && m.err) d->errors[i] = rd_kafka_err2str(m.err);
      ++d->done;
    };
    ZEVU_ASSIGN_OR_RETURN(ClientConfig config, BuildClientConfig(broker_, HandleKind::kProducer));
    Set(config, "acks", "all");
    Set(config, "enable.idempotence", "false");
    Set(config, "message.timeout.ms", std::to_string(std::chrono::milliseconds(kDeliveryTimeout).count()));
    ZEVU_ASSIGN_OR_RETURN(auto handle, rdk::Handle::Make(config, logger_, std::move(hooks)));
    rd_kafka_t* rk = handle->get();
    const uint64_t mark = handle->events().Mark();

    auto purge = [&](Error why) -> Status {
      rd_kafka_purge(rk, RD_KAFKA_PURGE_F_QUEUE | RD_KAFKA_PURGE_F_INFLIGHT);
      rd_kafka_poll(rk, 0);
      return Fail(std::move(why));
    };
    for (size_t i = 0; i < records.size(); ++i) {
      const OutRecord& r = records[i];
      for (;;) {
        if (auto err = ctx.Err()) return purge(*err);
        rd_kafka_headers_t* headers = nullptr;
        if (!r.headers.empty()) {
          headers = rd_kafka_headers_new(r.headers.size());
          for (const auto& [name, value] : r.headers) {
            rd_kafka_header_add(headers, name.data(), static_cast<ssize_t>(name.size()), value.data(),
                                static_cast<ssize_t>(value.size()));
          }
        }
        rd_kafka_vu_t vu[7];
        size_t n = 0;
        vu[n].vtype = RD_KAFKA_VTYPE_TOPIC;
        vu[n++].u.cstr = topic.c_str();
        vu[n].vtype = RD_KAFKA_VTYPE_PARTITION;
        vu[n++].u.i32 = r.partition < 0 ? RD_KAFKA_PARTITION_UA : r.partition;
        vu[n].vtype = RD_KAFKA_VTYPE_MSGFLAGS;
        vu[n++].u.i = RD_KAFKA_MSG_F_COPY;
        vu[n].vtype = RD_KAFKA_VTYPE_OPAQUE;
        vu[n++].u.ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(i));
        if (r.key) {
          vu[n].vtype = RD_KAFKA_VTYPE_KEY;
          vu[n].u.mem.ptr = const_cast<char*>(r.key->data());
          vu[n++].u.mem.size = r.key->size();
        }
        if (r.value) {
          vu[n].vtype = RD_KAFKA_VTYPE_VALUE;
          vu[n].u.mem.ptr = const_cast<char*>(r.value->data());
          vu[n++].u.mem.size = r.value->size();
        }
        if (headers != nullptr) {
          vu[n].vtype = RD_KAFKA_VTYPE_HEADERS;
          vu[n++].u.headers = headers;
        }
        rd_kafka_error_t* error = rd_kafka_produceva(rk, vu, n);
        if (error == nullptr) break;  // the headers are the record's now
        const rd_kafka_resp_err_t code = rd_kafka_error_code(error);
        std::string text = rd_kafka_error_string(error);
        rd_kafka_error_destroy(error);
        if (headers != nullptr) rd_kafka_headers_destroy(headers);
        if (code != RD_KAFKA_RESP_ERR__QUEUE_FULL) return purge(Error("record " + std::to_string(i + 1) + ": " + text));
        rd_kafka_poll(rk, kPollStepMs);
      }
    }
    for (;;) {
      rd_kafka_poll(rk, kPollStepMs);
      {
        std::lock_guard lock(d->mu);
        if (d->done >= records.size()) break;
      }
      if (auto failure = handle->events().FailureSince(mark)) return purge(*failure);
      if (auto err = ctx.Err()) return purge(*err);
    }
    std::lock_guard lock(d->mu);
    for (size_t i = 0; i < d->errors.size(); ++i) {
      if (!d->errors[i].empty()) return Fail("record " + std::to_string(i + 1) + ": " + d->errors[i]);
    }
    return {};
  }

  Result<std::unique_ptr<TailReader>> OpenTail(const Context&, const std::string& topic,
                                               const std::vector<std::pair<int32_t, int64_t>>& from) override {
    ZEVU_ASSIGN_OR_RETURN(ClientConfig config, BuildClientConfig(broker_, HandleKind::kConsumer));
    Set(config, "enable.partition.eof", "false");
    Set(config, "auto.offset.reset", "latest");
    Set(config, "fetch.wait.max.ms", "100");
    Set(config, "fetch.error.backoff.ms", "50");
    Set(config, "queued.max.messages.kbytes", std::to_string(16 << 10));
    ZEVU_ASSIGN_OR_RETURN(auto handle, rdk::Handle::Make(config, logger_));
    const uint64_t mark = handle->events().Mark();
    rd_kafka_topic_t* rkt = rd_kafka_topic_new(handle->get(), topic.c_str(), nullptr);
    if (rkt == nullptr) return Fail(std::string(rd_kafka_err2str(rd_kafka_last_error())));
    auto consumers = std::make_unique<PartitionConsumers>(handle, TopicPtr(rkt));
    QueuePtr queue(rd_kafka_queue_new(handle->get()));
    for (const auto& [partition, offset] : from) {
      if (Status st = consumers->Start(partition, offset, queue.get()); !st) {
        return Fail(Wrap("partition " + std::to_string(partition), st.error()));
      }
    }
    return std::unique_ptr<TailReader>(new RdTail(handle, std::move(consumers), std::move(queue), mark));
  }

  Result<std::unique_ptr<GroupReader>> JoinGroup(const Context&, const std::string& topic, const std::string& group,
                                                 const std::vector<std::pair<int32_t, int64_t>>& from) override {
    ZEVU_ASSIGN_OR_RETURN(ClientConfig config, BuildClientConfig(broker_, HandleKind::kConsumer));
    Set(config, "group.id", group);
    Set(config, "enable.auto.commit", "false");
    Set(config, "enable.auto.offset.store", "false");
    Set(config, "auto.offset.reset", "latest");
    Set(config, "enable.partition.eof", "false");
    Set(config, "fetch.wait.max.ms", "100");
    std::map<int32_t, int64_t> starts(from.begin(), from.end());
    rdk::Hooks hooks;
    hooks.rebalance = [starts](rd_kafka_t* rk, rd_kafka_resp_err_t err, rd_kafka_topic_partition_list_t* parts) {
      const bool cooperative = std::string_view(rd_kafka_rebalance_protocol(rk)) == "COOPERATIVE";
      if (err == RD_KAFKA_RESP_ERR__ASSIGN_PARTITIONS) {
        // A new group has no committed offsets: its partitions start where
        // they ended when the listen began.
        for (int i = 0; parts != nullptr && i < parts->cnt; ++i) {
          if (auto it = starts.find(parts->elems[i].partition); it != starts.end()) parts->elems[i].offset = it->second;
        }
        if (cooperative) {
          if (rd_kafka_error_t* e = rd_kafka_incremental_assign(rk, parts)) rd_kafka_error_destroy(e);
        } else {
          rd_kafka_assign(rk, parts);
        }
      } else if (cooperative) {
        if (rd_kafka_error_t* e = rd_kafka_incremental_unassign(rk, parts)) rd_kafka_error_destroy(e);
      } else {
        rd_kafka_assign(rk, nullptr);
      }
    };
    ZEVU_ASSIGN_OR_RETURN(auto handle, rdk::Handle::Make(config, logger_, std::move(hooks)));
    const uint64_t mark = handle->events().Mark();
    rd_kafka_poll_set_consumer(handle->get());
    rd_kafka_topic_partition_list_t* subscription = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(subscription, topic.c_str(), RD_KAFKA_PARTITION_UA);
    rd_kafka_resp_err_t err = rd_kafka_subscribe(handle->get(), subscription);
    rd_kafka_topic_partition_list_destroy(subscription);
    if (err) return Fail(std::string(rd_kafka_err2str(err)));
    return std::unique_ptr<GroupReader>(new RdGroupReader(std::move(handle), mark));
  }

 private:
  KafkaBroker broker_;
  log::Logger logger_;
};

}  // namespace

RecordClientFactory RdKafkaRecordClientFactory(log::Logger logger) {
  return [logger = std::move(logger)](const KafkaBroker& broker) -> Result<std::shared_ptr<RecordClient>> {
    return std::shared_ptr<RecordClient>(std::make_shared<RdRecordClient>(broker, logger));
  };
}

}  // namespace zevu::kafka
