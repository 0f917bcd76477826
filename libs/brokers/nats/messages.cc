#include "libs/brokers/nats/messages.h"

#include <algorithm>
#include <charconv>

#include "libs/brokers/nats/jetstream.h"
#include "libs/common/duration/iso8601.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/search/search.h"
#include "libs/core/params/parameters.h"

namespace zevu::nats {
namespace {

// How long deleting a consumer made here may take.
constexpr std::chrono::seconds kReleaseLimit{5};
// A read's consumer: heartbeats while idle, and the time the server keeps
// it after its reader went away without deleting it.
constexpr std::chrono::seconds kReadHeartbeat{5};
constexpr std::chrono::seconds kReadInactive{30};
// Deliveries the client holds for a read before the server waits for it.
constexpr int kReadPending = 1 << 16;

int64_t Ns(std::chrono::nanoseconds d) { return d.count(); }

bool MatchSearch(const api::NatsMessageDto& m, const search::Query& query) {
  std::vector<std::string> texts{m.payload.value_or("")};
  if (m.headers) {
    for (const auto& [name, value] : *m.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (lower == "nats-msg-id") continue;
      texts.push_back(name);
      texts.push_back(value);
    }
  }
  return query.MatchAny(std::span<const std::string>(texts));
}

// One ordered read of `stream` from `start_seq` (0: its first message):
// an ephemeral push consumer without acknowledgements whose deliveries
// this reader takes in order; a gap in the consumer's sequence (a
// delivery lost on the way) makes the consumer again after the last
// message read.
class OrderedRead {
 public:
  OrderedRead(std::shared_ptr<Client> client, std::string stream, std::string filter)
      : client_(std::move(client)), stream_(std::move(stream)), filter_(std::move(filter)) {}
  ~OrderedRead() { Release(); }

  // Makes the consumer delivering from `start_seq`; false when the stream
  // has nothing to deliver.
  Result<bool> Open(const Context& ctx, uint64_t start_seq) {
    Release();
    stop_ = ctx;
    inbox_ = client_->NewInbox();
    ZEVU_ASSIGN_OR_RETURN(sub_, client_->Subscribe(inbox_, kReadPending));
    Json config = {{"deliver_subject", inbox_},
                   {"deliver_policy", start_seq > 0 ? "by_start_sequence" : "all"},
                   {"ack_policy", "none"},
                   {"replay_policy", "instant"},
                   {"flow_control", true},
                   {"idle_heartbeat", Ns(kReadHeartbeat)},
                   {"inactive_threshold", Ns(kReadInactive)},
                   {"mem_storage", true},
                   {"num_replicas", 1}};
    if (start_seq > 0) config["opt_start_seq"] = start_seq;
    if (!filter_.empty()) config["filter_subject"] = filter_;
    ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client_, "CONSUMER.CREATE." + stream_,
                                         Json{{"stream_name", stream_}, {"config", config}}));
    consumer_ = info.value("name", "");
    next_consumer_seq_ = 1;
    // Nothing pending and nothing sent yet: the stream holds nothing for
    // this read. (The answer may come after the first deliveries went out.)
    const Json delivered = info.value("delivered", Json::object());
    const uint64_t sent = delivered.value("consumer_seq", uint64_t{0});
    expected_ = info.value("num_pending", uint64_t{0}) + sent;
    return expected_ > 0;
  }

  // The next message in stream order; none at the end (nothing pending,
  // or nothing came for kReadIdle).
  Result<std::optional<Msg>> Next(const Context& ctx) {
    for (;;) {
      ZEVU_ASSIGN_OR_RETURN(auto m, sub_->Next(ctx, kReadIdle));
      if (!m) return std::nullopt;
      if (m->status != 0) {
        // Flow control and a stalled consumer's heartbeat want an answer.
        if (!m->reply.empty()) (void)client_->Publish(Msg{.subject = m->reply});
        for (const auto& [k, v] : m->headers) {
          if (k == "Nats-Consumer-Stalled" && !v.empty()) (void)client_->Publish(Msg{.subject = v});
        }
        continue;
      }
      auto meta = ParseDeliveryMeta(m->reply);
      if (!meta) continue;
      if (meta->consumer_seq != next_consumer_seq_) {
        ZEVU_ASSIGN_OR_RETURN(bool more, Open(ctx, last_stream_seq_ + 1));
        if (!more) return std::nullopt;
        continue;
      }
      ++next_consumer_seq_;
      last_stream_seq_ = meta->stream_seq;
      pending_ = meta->pending;
      return m;
    }
  }

  // Messages the consumer still has to deliver after the last one read.
  uint64_t pending() const { return pending_; }
  // Messages the consumer had to deliver when it was made.
  uint64_t expected() const { return expected_; }

 private:
  // The consumer is deleted within kReleaseLimit, cut short by the end of
  // the read's context (listen::Release; the server drops it by itself
  // after kReadInactive anyway).
  void Release() {
    if (sub_) sub_->Unsubscribe();
    sub_.reset();
    if (!consumer_.empty()) {
      listen::Release(stop_, kReleaseLimit, [&](const Context& within) {
        (void)Api(within, *client_, "CONSUMER.DELETE." + stream_ + "." + consumer_);
      });
    }
    consumer_.clear();
  }

  std::shared_ptr<Client> client_;
  std::string stream_;
  std::string filter_;
  Context stop_ = Context::Background();  // the read's, from Open
  std::string inbox_;
  std::unique_ptr<Subscription> sub_;
  std::string consumer_;
  uint64_t next_consumer_seq_ = 1;
  uint64_t last_stream_seq_ = 0;
  uint64_t pending_ = 0;
  uint64_t expected_ = 0;
};

}  // namespace

std::string ReplacePlaceholders(std::string text, const std::map<std::string, std::string>& values) {
  return core::params::ReplacePlaceholders(text, values);
}

std::optional<int64_t> Int64FromText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

api::NatsMessagesResponseDto PaginateMessages(std::vector<api::NatsMessageDto> list, std::optional<int64_t> page,
                                              std::optional<int64_t> per_page) {
  auto range = duration::RangeOfPage(list.size(), page, per_page);
  api::NatsMessagesResponseDto out;
  out.items = std::vector<api::NatsMessageDto>(std::make_move_iterator(list.begin() + range.first),
                                               std::make_move_iterator(list.begin() + range.end));
  out.pageCount = range.pages;
  return out;
}

Messages::Messages(Deps deps) : deps_(std::move(deps)) {}

Result<std::shared_ptr<listen::Subscription>> Messages::Listen(const Context& ctx, const std::string& broker,
                                                               const std::string& stream) {
  if (stream.empty()) return Fail(Error("nats listen: streamName required"));
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.service->GetClient(ctx, broker));
  const std::string consumer = std::string(kListenPrefix) + listen::NewUUID();
  const std::string inbox = client->NewInbox();
  auto sub_or = client->Subscribe(inbox, 4 * static_cast<int>(kListenAckPending));
  if (!sub_or) return Fail(Wrap("nats listen: subscribe", sub_or.error()));
  std::shared_ptr<Subscription> deliveries = std::move(*sub_or);
  Json config = {{"durable_name", consumer}, {"deliver_subject", inbox},   {"deliver_policy", "new"},
                 {"ack_policy", "explicit"}, {"replay_policy", "instant"}, {"max_ack_pending", kListenAckPending}};
  if (auto made = Api(ctx, *client, "CONSUMER.DURABLE.CREATE." + stream + "." + consumer,
                      Json{{"stream_name", stream}, {"config", config}});
      !made) {
    deliveries->Unsubscribe();
    return Fail(Wrap("nats listen: subscribe", made.error()));
  }

  // The consumer goes with the listen: its task deletes it on the way out,
  // after the subscription's close, the caller's end or the backend's stop
  // ended the reading, so that no closer waits on the server.
  auto release = [client, deliveries, stream, consumer](const Context& stop) {
    deliveries->Unsubscribe();
    listen::Release(stop, kReleaseLimit,
                    [&](const Context& within) { (void)Api(within, *client, "CONSUMER.DELETE." + stream + "." + consumer); });
  };
  auto sub = std::make_shared<listen::ChanSub>();
  log::Logger logger = deps_.logger;
  auto started = deps_.tasks->Spawn([client, deliveries, sub, stream, caller = ctx, logger,
                                     release](const Context& task) {
    Context read = task.WithCancel();
    auto on_caller = caller.OnDone([read] { read.Cancel(); });
    auto on_close = sub->Done().OnDone([read] { read.Cancel(); });
    struct End {
      listen::ChanSub& s;
      const Context& task;
      const std::function<void(const Context&)> give_up;
      ~End() {
        s.CloseMsgs();
        give_up(task);
      }
    } end{*sub, task, release};
    while (!read.Done()) {
      auto m = deliveries->Next(read, std::chrono::milliseconds(500));
      if (!m) {
        if (read.Done()) return;
        sub->Fail(Wrap("nats listen", m.error()));
        return;
      }
      if (!*m || (*m)->status != 0) continue;
      std::unordered_map<std::string, std::string> headers;
      for (auto& [k, v] : HeaderMap((*m)->headers)) headers.emplace(k, std::move(v));
      const std::string ack_subject = (*m)->reply;
      // Handed on first, acknowledged after: a delivery the subscription
      // never took is delivered again to whoever reads the consumer.
      if (!sub->Send(std::move((*m)->data), std::move(headers))) return;
      if (!ack_subject.empty()) {
        if (auto ack = client->Publish(Msg{.subject = ack_subject, .data = "+ACK"}); !ack) {
          logger.Warn("nats listen: acknowledge failed", {log::F("stream", stream), log::Err(ack.error())});
        }
      }
    }
  });
  if (!started) {
    (void)sub->Close();
    release(ctx);
    return Fail(Wrap("nats listen", started.error()));
  }
  return std::shared_ptr<listen::Subscription>(sub);
}

Result<api::NatsMessageDto> Messages::GetBySequence(const Context& ctx, const std::string& broker,
                                                    const std::string& stream, int64_t seq) {
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.service->GetClient(ctx, broker));
  ZEVU_ASSIGN_OR_RETURN(Json r, Api(ctx, *client, "STREAM.MSG.GET." + stream, Json{{"seq", seq}}));
  auto it = r.find("message");
  if (it == r.end() || !it->is_object()) return Fail(Error("nats: no message in the answer"));
  return StoredToDto(*it, stream);
}

Result<std::vector<api::NatsMessageDto>> Messages::GetAll(const Context& ctx, const std::string& broker,
                                                          const std::string& stream, const MessageQuery& q) {
  const int64_t limit = q.limit.value_or(kDefaultReadLimit);
  if (limit < 1) return std::vector<api::NatsMessageDto>{};
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.service->GetClient(ctx, broker));
  std::string filter = q.subject.value_or("");
  if (filter == ">") filter.clear();
  // A durable name of the user's picks the subjects its consumer reads;
  // the consumer itself is left alone.
  if (filter.empty() && q.durable && !q.durable->empty()) {
    if (auto info = Api(ctx, *client, "CONSUMER.INFO." + stream + "." + *q.durable)) {
      filter = info->value("config", Json::object()).value("filter_subject", "");
    }
  }

  std::vector<api::NatsMessageDto> read;
  OrderedRead reader(client, stream, filter);
  ZEVU_ASSIGN_OR_RETURN(bool more, reader.Open(ctx, 0));
  // Room for the whole read up front: a message record moves by copy.
  read.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(limit), reader.expected())));
  while (more && static_cast<int64_t>(read.size()) < limit) {
    auto m = reader.Next(ctx);
    if (!m) {
      // What was read so far is answered; the end of the caller's context
      // is its own error.
      if (ctx.Done()) return Fail(m.error());
      deps_.logger.Debug("nats read ended early", {log::F("stream", stream), log::Err(m.error())});
      break;
    }
    if (!*m) break;
    if (auto d = DeliveryToDto(**m)) read.push_back(std::move(*d));
    more = reader.pending() > 0;
  }

  const search::Query query = search::Compile(q.search.value_or(""));
  std::vector<api::NatsMessageDto> kept;
  kept.reserve(read.size());
  for (auto& m : read) {
    const auto t = m.timestamp->ToSys();
    if (!query.empty() && !MatchSearch(m, query)) continue;
    if (q.from && !(t > q.from->ToSys())) continue;
    if (q.to && !(t < q.to->ToSys())) continue;
    if (q.from_size && !(*m.size > *q.from_size)) continue;
    if (q.to_size && !(*m.size < *q.to_size)) continue;
    kept.push_back(std::move(m));
  }
  // Sorted by time through their positions: a message record is large,
  // and a sort moves its elements many times over.
  const bool oldest = q.order.value_or("") == "OLDEST_FIRST";
  std::vector<std::pair<std::chrono::sys_time<std::chrono::nanoseconds>, size_t>> order;
  order.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) order.emplace_back(kept[i].timestamp->ToSys(), i);
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& a, const auto& b) { return oldest ? a.first < b.first : b.first < a.first; });
  std::vector<api::NatsMessageDto> sorted;
  sorted.reserve(kept.size());
  for (const auto& [t, i] : order) sorted.push_back(std::move(kept[i]));
  return sorted;
}

namespace {

// One publish with a new message id, the stream expected to store it, and
// the parameters drawn afresh.
Status PublishOnce(const Context& ctx, Service& service, const ParamResolver& params, const std::string& broker,
                   const std::string& stream, const std::string& subject, const api::NatsSendMessage& message) {
  core::params::Values values;
  if (params && message.params && !message.params->empty()) {
    ZEVU_ASSIGN_OR_RETURN(values, params->Resolve(ctx, *message.params));
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, service.GetClient(ctx, broker));
  Msg m;
  m.subject = subject;
  m.data = ReplacePlaceholders(message.payload.value_or(""), values);
  if (message.headers) {
    for (const auto& [k, v] : *message.headers) {
      if (k != "Nats-Msg-Id") m.headers.emplace_back(k, ReplacePlaceholders(v, values));
    }
  }
  const std::string id = listen::NewUUID();
  m.headers.emplace_back("Nats-Msg-Id", id);
  m.headers.emplace_back("Nats-Expected-Stream", stream);
  ZEVU_ASSIGN_OR_RETURN(Msg ack, client->Request(ctx, m, kRequestTimeout));
  Json j = Json::parse(ack.data, nullptr, false);
  if (!j.is_object()) return Fail(Error("nats: unreadable publish acknowledgement"));
  if (auto e = j.find("error"); e != j.end() && e->is_object()) {
    return Fail(Error("nats: " + e->value("description", std::string("publish refused"))));
  }
  return {};
}

}  // namespace

Status Messages::Send(const Context& ctx, const std::string& broker, const std::string& stream,
                      const std::optional<std::string>& subject, const std::optional<std::string>& /*reply*/,
                      const std::optional<api::NatsSendMessage>& message) {
  if (!message) return Fail(Error("message body is required"));
  if (stream.empty()) return Fail(Error("streamName is required"));
  if (!subject || subject->empty()) return Fail(Error("subjectName is required"));
  ZEVU_RETURN_IF_ERROR(repeat::CheckIterations(message->iteration));
  const int64_t count = message->iteration.value_or(1) > 1 ? *message->iteration : 1;
  if (count > 1) ZEVU_RETURN_IF_ERROR(deps_.tasks->CheckRoom());

  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.service->GetClient(ctx, broker));
  ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client, "STREAM.INFO." + stream));
  bool stored = false;
  for (const auto& s : info.value("config", Json::object()).value("subjects", Json::array())) {
    if (s.is_string() && SubjectMatches(s.get<std::string>(), *subject)) stored = true;
  }
  if (!stored) return Fail(Error("subject not found in stream: " + *subject));
  ZEVU_RETURN_IF_ERROR(PublishOnce(ctx, *deps_.service, deps_.params, broker, stream, *subject, *message));
  if (count <= 1) return {};

  auto pause = duration::ParseFlexibleInterval(message->interval);
  if (!pause) {
    deps_.logger.Warn("failed to parse nats message interval",
                      {log::F("broker", broker), log::F("stream", stream), log::F("subject", *subject),
                       log::F("interval", message->interval.value_or("")), log::Err(pause.error())});
  }
  auto storage = deps_.service->storage();
  auto service = deps_.service;
  auto params = deps_.params;
  return deps_.tasks->Start(
      ctx, {.broker = broker,
            .destination = stream + "/" + *subject,
            .count = count,
            .pause = pause.value_or(std::chrono::nanoseconds(0)),
            .send = [service, params, broker, stream, subject = *subject, msg = *message](
                        const Context& c) { return PublishOnce(c, *service, params, broker, stream, subject, msg); },
            .broker_present = [storage, broker] { return storage->GetBrokerByName(broker).has_value(); }});
}

}  // namespace zevu::nats
