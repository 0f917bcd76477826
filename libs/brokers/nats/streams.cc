#include "libs/brokers/nats/streams.h"

#include <algorithm>

#include "libs/brokers/nats/jetstream.h"
#include "libs/common/duration/paginate.h"
#include "libs/core/favorite/service.h"

namespace zevu::nats {
namespace {

std::string LowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Streams::Streams(std::shared_ptr<Service> service, std::shared_ptr<const core::favorite::Service> favorites)
    : service_(std::move(service)), favorites_(std::move(favorites)) {}

std::set<std::string> Streams::FavoriteNames(const Context& ctx, const std::string& broker) const {
  std::set<std::string> out;
  if (!favorites_) return out;
  auto list = favorites_->GetFavorites(ctx, std::string("NATS"), std::string("STREAM"));
  if (!list) {
    service_->logger().Debug("failed to load favorites for nats streams", {log::Err(list.error())});
    return out;
  }
  for (const auto& f : *list) {
    if (f.brokerName && *f.brokerName == broker && f.resourceName) out.insert(*f.resourceName);
  }
  return out;
}

Result<api::NatsStreamsResponseDto> Streams::GetAll(const Context& ctx, const std::string& broker,
                                                    const StreamQuery& q) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  Json filter = Json::object();
  if (q.subject && !q.subject->empty()) filter["subject"] = *q.subject;
  const auto favorite = FavoriteNames(ctx, broker);
  const std::string search = LowerCase(q.search.value_or(""));
  std::vector<api::NatsStreamDto> list;
  ZEVU_ASSIGN_OR_RETURN(auto listed, ListAll(ctx, *client, "STREAM.LIST", "streams", filter));
  for (const auto& info : listed) {
    api::NatsStreamDto d = StreamInfoToDto(info, false);
    const std::string& name = d.name.value_or("");
    d.favorite = favorite.contains(name);
    if (!search.empty() && LowerCase(name).find(search) == std::string::npos) continue;
    if (q.only_favorites && !*d.favorite) continue;
    list.push_back(std::move(d));
  }
  const bool oldest = q.order.value_or("") == "OLDEST_FIRST";
  std::stable_sort(list.begin(), list.end(), [&](const api::NatsStreamDto& a, const api::NatsStreamDto& b) {
    if (*a.favorite != *b.favorite) return *a.favorite;
    auto ta = a.createTime->ToSys(), tb = b.createTime->ToSys();
    return oldest ? ta < tb : tb < ta;
  });
  auto range = duration::RangeOfPage(list.size(), q.page, q.per_page);
  api::NatsStreamsResponseDto out;
  out.items = std::vector<api::NatsStreamDto>(std::make_move_iterator(list.begin() + range.first),
                                              std::make_move_iterator(list.begin() + range.end));
  out.pageCount = range.pages;
  return out;
}

Result<api::NatsStreamDto> Streams::Get(const Context& ctx, const std::string& broker, const std::string& stream) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client, "STREAM.INFO." + stream));
  return StreamInfoToDto(info, FavoriteNames(ctx, broker).contains(stream));
}

Result<api::NatsStreamDto> Streams::Create(const Context& ctx, const std::string& broker,
                                           const std::optional<api::NatsStreamCreateDto>& body) {
  if (!body || body->name.empty()) return Fail(Error("stream name is required"));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  if (Api(ctx, *client, "STREAM.INFO." + body->name)) return Fail(Error("stream already exists: " + body->name));
  ZEVU_ASSIGN_OR_RETURN(Json config, StreamConfigToJson(body->name, body->config));
  ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client, "STREAM.CREATE." + body->name, config));
  return StreamInfoToDto(info, FavoriteNames(ctx, broker).contains(body->name));
}

Result<api::NatsStreamDto> Streams::Update(const Context& ctx, const std::string& broker, const std::string& stream,
                                           const std::optional<api::NatsStreamConfigDto>& config) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  if (auto current = Api(ctx, *client, "STREAM.INFO." + stream); !current) {
    return Fail(Error("stream not found: " + stream + ": " + current.error().message(), current.error()));
  }
  ZEVU_ASSIGN_OR_RETURN(Json cfg, StreamConfigToJson(stream, config.value_or(api::NatsStreamConfigDto{})));
  ZEVU_ASSIGN_OR_RETURN(Json info, Api(ctx, *client, "STREAM.UPDATE." + stream, cfg));
  return StreamInfoToDto(info, FavoriteNames(ctx, broker).contains(stream));
}

Status Streams::Purge(const Context& ctx, const std::string& broker, const std::string& stream,
                      const std::optional<std::string>& subject) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  std::optional<Json> body;
  if (subject && !subject->empty()) body = Json{{"filter", *subject}};
  ZEVU_ASSIGN_OR_RETURN(Json r, Api(ctx, *client, "STREAM.PURGE." + stream, body));
  (void)r;
  return {};
}

Status Streams::Delete(const Context& ctx, const std::string& broker, const std::string& stream, bool force) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  if (!force) {
    // Unknown consumers are no reason to delete: a failed listing fails it.
    ZEVU_ASSIGN_OR_RETURN(auto consumers, ListAll(ctx, *client, "CONSUMER.LIST." + stream, "consumers"));
    if (!consumers.empty()) return Fail(Error("stream has consumers: " + stream));
  }
  ZEVU_ASSIGN_OR_RETURN(Json r, Api(ctx, *client, "STREAM.DELETE." + stream));
  (void)r;
  return {};
}

Result<std::vector<std::string>> Streams::Names(const Context& ctx, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  std::vector<std::string> out;
  ZEVU_ASSIGN_OR_RETURN(auto listed, ListAll(ctx, *client, "STREAM.NAMES", "streams"));
  for (const auto& n : listed) {
    if (n.is_string()) out.push_back(n.get<std::string>());
  }
  return out;
}

}  // namespace zevu::nats
