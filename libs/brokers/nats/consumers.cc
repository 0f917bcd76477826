/*
 * Answers consumer listings from a map of lists keyed by broker and stream, and sends creates and
 * deletes to JetStream. A read takes the cached list, or lists the stream over the service's
 * client on a miss, then filters, sorts and cuts one page from its own copy. After a create or
 * delete the stream is listed again, so later reads see the change. Broker-wide reads join the
 * lists of the streams that the streams service names. The map is touched only under the lock,
 * which is released between lookup and store.
 */
#include "libs/brokers/nats/consumers.h"

#include <algorithm>
#include <mutex>

#include "libs/brokers/nats/jetstream.h"
#include "libs/common/duration/paginate.h"

namespace zevu::nats {
namespace {

// Folds byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char may hold for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Asks for "CONSUMER.LIST.<stream>" and reads the entries under "consumers". Entries that are not
// JSON objects are skipped; a failed request fails the whole listing.
Result<std::vector<api::NatsConsumerDto>> Listing(const Context& ctx, Client& client, const std::string& stream) {
  ZEVU_ASSIGN_OR_RETURN(auto listed, ListAll(ctx, client, "CONSUMER.LIST." + stream, "consumers"));
  std::vector<api::NatsConsumerDto> out;
  for (const auto& info : listed) {
    if (info.is_object()) out.push_back(ConsumerInfoToDto(info));
  }
  return out;
}

// Takes the list by value so that the page's items can be moved out of it. `range.first` and
// `range.end` are offsets into the list, and the page count is worked out from the filtered size.
api::NatsConsumersResponseDto Page(std::vector<api::NatsConsumerDto> list, const ConsumerQuery& q) {
  auto range = duration::RangeOfPage(list.size(), q.page, q.per_page);
  api::NatsConsumersResponseDto out;
  out.items = std::vector<api::NatsConsumerDto>(std::make_move_iterator(list.begin() + range.first),
                                                std::make_move_iterator(list.begin() + range.end));
  out.pageCount = range.pages;
  return out;
}

}  // namespace

std::vector<api::NatsConsumerDto> FilterAndSortConsumers(const std::vector<api::NatsConsumerDto>& list,
                                                         const std::optional<std::string>& search,
                                                         const std::optional<std::string>& order) {
  const std::string s = Lower(search.value_or(""));
  std::vector<api::NatsConsumerDto> out;
  for (const auto& c : list) {
    // Nameless entries are dropped even when there is no search text.
    if (!c.name) continue;
    // Both sides are lowered, so "ORD" finds "my-orders".
    if (!s.empty() && Lower(*c.name).find(s) == std::string::npos) continue;
    out.push_back(c);
  }
  const bool oldest = order.value_or("") == "OLDEST_FIRST";
  // Newest first swaps the operands instead of negating the test: equal times then compare false
  // both ways, as the sort requires, and keep their listed order. A missing creation time counts
  // as a default json::Time.
  std::stable_sort(out.begin(), out.end(), [&](const api::NatsConsumerDto& a, const api::NatsConsumerDto& b) {
    auto ta = a.created.value_or(json::Time{}).ToSys(), tb = b.created.value_or(json::Time{}).ToSys();
    return oldest ? ta < tb : tb < ta;
  });
  return out;
}

Consumers::Consumers(std::shared_ptr<Service> service, std::shared_ptr<Streams> streams)
    : service_(std::move(service)), streams_(std::move(streams)) {}

Result<std::vector<api::NatsConsumerDto>> Consumers::Cached(const Context& ctx, const std::string& broker,
                                                            const std::string& stream) {
  {
    std::shared_lock lock(mu_);
    // The list is copied out while the shared lock is still held, so a later store cannot change
    // what the caller got.
    if (auto it = cache_.find({broker, stream}); it != cache_.end()) return it->second;
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  // A failed listing is answered, and not kept as an empty one.
  ZEVU_ASSIGN_OR_RETURN(auto list, Listing(ctx, *client, stream));
  // Two threads that miss together both list the stream, and the later store stays.
  std::unique_lock lock(mu_);
  cache_[{broker, stream}] = list;
  return list;
}

// Returns nothing on purpose: it runs after the broker has answered, and a failed listing must not
// turn a finished create or delete into an error.
void Consumers::Refresh(const Context& ctx, const std::string& broker, const std::string& stream) {
  auto client = service_->GetClient(ctx, broker);
  if (!client) {
    service_->logger().Debug("refresh nats consumers failed", {log::Err(client.error())});
    return;
  }
  auto list = Listing(ctx, **client, stream);
  std::unique_lock lock(mu_);
  if (!list) {
    // The next read lists afresh instead of answering what may be stale.
    service_->logger().Debug("refresh nats consumers failed", {log::Err(list.error())});
    cache_.erase({broker, stream});
    return;
  }
  cache_[{broker, stream}] = std::move(*list);
}

void Consumers::InvalidateBroker(const std::string& broker) {
  std::unique_lock lock(mu_);
  // The key is {broker, stream}, so `e.first.first` is the broker.
  std::erase_if(cache_, [&](const auto& e) { return e.first.first == broker; });
}

Result<api::NatsConsumersResponseDto> Consumers::GetAllForStream(const Context& ctx, const std::string& broker,
                                                                 const std::string& stream, const ConsumerQuery& q) {
  ZEVU_ASSIGN_OR_RETURN(auto list, Cached(ctx, broker, stream));
  return Page(FilterAndSortConsumers(list, q.search, q.order), q);
}

// One stream that cannot be listed fails the whole answer. With an empty cache this costs one
// listing per stream.
Result<api::NatsConsumersResponseDto> Consumers::GetAllBroker(const Context& ctx, const std::string& broker,
                                                              const ConsumerQuery& q) {
  ZEVU_ASSIGN_OR_RETURN(auto names, streams_->Names(ctx, broker));
  std::vector<api::NatsConsumerDto> all;
  for (const auto& stream : names) {
    ZEVU_ASSIGN_OR_RETURN(auto list, Cached(ctx, broker, stream));
    // The search is applied here per stream, so the last pass gets no search text and only orders
    // the joined list before paging.
    for (auto& c : FilterAndSortConsumers(list, q.search, "OLDEST_FIRST")) all.push_back(std::move(c));
  }
  return Page(FilterAndSortConsumers(all, std::nullopt, q.order), q);
}

Result<api::NatsConsumerDto> Consumers::Create(const Context& ctx, const std::string& broker,
                                               const std::optional<api::NatsConsumerCreateDto>& body) {
  if (!body || !body->streamName || body->streamName->empty()) return Fail(Error("streamName is required"));
  const std::string& stream = *body->streamName;
  // The configuration is converted before a client is fetched, so a bad one is refused without
  // reaching the broker.
  ZEVU_ASSIGN_OR_RETURN(Json config, ConsumerConfigToJson(body->config));
  const std::string name = body->name.value_or("");
  // The body's name only fills gaps. With name "c1", stream "orders" and an empty configuration,
  // both fields become "c1" and the request is "CONSUMER.DURABLE.CREATE.orders.c1".
  if (!name.empty()) {
    if (config.value("name", "").empty()) config["name"] = name;
    if (config.value("durable_name", "").empty()) config["durable_name"] = name;
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  std::string op = "CONSUMER.CREATE." + stream;
  if (const std::string durable = config.value("durable_name", ""); !durable.empty()) {
    op = "CONSUMER.DURABLE.CREATE." + stream + "." + durable;
  } else if (const std::string n = config.value("name", ""); !n.empty()) {
    // Reached without a durable name: a configured name "x" gives "CONSUMER.CREATE.orders.x". With
    // neither, the bare request leaves the naming to the server.
    op = "CONSUMER.CREATE." + stream + "." + n;
  }
  ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client, op, Json{{"stream_name", stream}, {"config", config}}));
  Refresh(ctx, broker, stream);
  return ConsumerInfoToDto(info);
}

Status Consumers::Delete(const Context& ctx, const std::string& broker, const std::string& stream,
                         const std::string& consumer, bool force) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  // Its destructor lists the stream again on every return below, refusals and failures included.
  // It holds references, which stay valid because the parameters outlive it.
  struct RefreshAtEnd {
    Consumers* self;
    const Context& ctx;
    const std::string& broker;
    const std::string& stream;
    ~RefreshAtEnd() { self->Refresh(ctx, broker, stream); }
  } refresh{this, ctx, broker, stream};
  if (!force) {
    ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client, "CONSUMER.INFO." + stream + "." + consumer));
    // Counters missing from the reply read as 0. With num_pending 3 the delete is refused before
    // any delete request is sent.
    if (info.value("num_pending", uint64_t{0}) != 0 || info.value("num_waiting", int64_t{0}) > 0) {
      return Fail(Error("consumer in work: " + consumer));
    }
  }
  ZEVU_ASSIGN_OR_RETURN(Json r, Api(ctx, *client, "CONSUMER.DELETE." + stream + "." + consumer));
  (void)r;
  return {};
}

}  // namespace zevu::nats
