// The handler's stream, group, consumer and stream message operations.
#include <algorithm>
#include <limits>

#include "libs/brokers/redis/errors.h"
#include "libs/brokers/redis/handler.h"
#include "libs/common/duration/paginate.h"

namespace zevu::redis {
namespace {

// Passed as the search depth of a paged message read when the request names none; a depth that is
// given is passed on unchanged.
constexpr int64_t kDefaultSearchDepth = 100000;
// Stands for "no limit" in a message filter, and for a product too large for int64_t in the paging
// arithmetic of GetRedisMessages.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// The path values that are not empty, under the names the answer shows.
apierror::Details PathDetails(std::initializer_list<std::pair<const char*, const std::string*>> values) {
  // The pointers are read only during this call, so they may point at strings of the caller's
  // request; each kept value is copied into the result.
  apierror::Details d;
  for (const auto& [key, value] : values) {
    // An empty name is left out, so an error shows no blank entries: a broker "cache" with an
    // empty stream name gives brokerName alone.
    if (!value->empty()) d.emplace(key, *value);
  }
  return d;
}

// Pages count from 1 and hold 10 items unless asked otherwise; a page or a
// page size below 1 means the default.
int64_t PageOr1(std::optional<int64_t> page) { return page && *page >= 1 ? *page : 1; }
// Only GetRedisMessages uses these two fallbacks, since it needs the numbers before it asks for
// messages; the other paged listings hand the raw optionals to PageOf.
int64_t SizeOr10(std::optional<int64_t> size) { return size && *size >= 1 ? *size : duration::kDefaultPageSize; }

// One page of `all` and the number of pages (0 for an empty list).
template <class T>
std::pair<std::vector<T>, int64_t> PageOf(const std::vector<T>& all, std::optional<int64_t> page,
                                          std::optional<int64_t> per_page) {
  // Both ends become iterator offsets, so they must satisfy first <= end <= all.size(); a page
  // beyond the list has to come back as an empty range.
  const duration::PageRange r = duration::RangeOfPage(all.size(), page, per_page);
  return {std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(r.first),
                         all.begin() + static_cast<std::ptrdiff_t>(r.end)),
          r.pages};
}

// Orders by name, then by pending count with the largest first, so two consumers named "worker"
// with 3 and 7 pending come out as 7, 3. If both are equal the order is open, as std::sort is not
// stable.
void SortConsumers(std::vector<api::RedisConsumerDto>& list) {
  std::sort(list.begin(), list.end(), [](const api::RedisConsumerDto& a, const api::RedisConsumerDto& b) {
    // Each consumer must have its name set, because it is dereferenced here; a missing pending
    // count is taken as 0.
    if (*a.name != *b.name) return *a.name < *b.name;
    return a.pending.value_or(0) > b.pending.value_or(0);
  });
}

}  // namespace

// ---- streams ----

Result<api::GetRedisStreamsResponseObject> Handler::GetRedisStreams(Context& ctx,
                                                                    api::GetRedisStreamsRequestObject request) {
  const auto& q = request.Params;
  // An absent search text is passed as "" and an absent favorites flag as false. No page is passed
  // on: it is cut below from the full result.
  auto r = streams_->GetStreams(ctx, request.BrokerName, q.Search.value_or(""), q.OnlyFavorites.value_or(false));
  if (!r) return Fail(errors_.Map(r.error(), PathDetails({{"brokerName", &request.BrokerName}})));
  // There is no sort before the cut, so the pages follow the order in which GetStreams returns the
  // streams.
  auto [items, pages] = PageOf(*r, q.Page, q.PerPage);
  api::GetRedisStreams200JSONResponse out;
  out.items = std::move(items);
  out.pageCount = pages;
  return out;
}

Result<api::CreateRedisStreamResponseObject> Handler::CreateRedisStream(Context& ctx,
                                                                        api::CreateRedisStreamRequestObject request) {
  auto st = streams_->CreateStream(ctx, request.BrokerName, request.StreamName);
  if (!st) {
    return Fail(errors_.Map(st.error(),
                            PathDetails({{"brokerName", &request.BrokerName}, {"streamName", &request.StreamName}})));
  }
  return api::CreateRedisStream200Response{};
}

Result<api::DeleteRedisStreamResponseObject> Handler::DeleteRedisStream(Context& ctx,
                                                                        api::DeleteRedisStreamRequestObject request) {
  // Deletion is forced only when the request says so; an absent flag counts as false.
  auto st =
      streams_->DeleteStream(ctx, request.BrokerName, request.StreamName, request.Params.ForceDelete.value_or(false));
  if (!st) {
    return Fail(errors_.Map(st.error(),
                            PathDetails({{"brokerName", &request.BrokerName}, {"streamName", &request.StreamName}})));
  }
  return api::DeleteRedisStream200Response{};
}

// ---- groups ----

Result<api::GetRedisGroupsResponseObject> Handler::GetRedisGroups(Context& ctx,
                                                                  api::GetRedisGroupsRequestObject request) {
  const auto& q = request.Params;
  auto r = streams_->GetGroups(ctx, request.BrokerName, request.StreamName, q.Search.value_or(""),
                               q.OnlyFavorites.value_or(false));
  if (!r) {
    return Fail(errors_.Map(r.error(),
                            PathDetails({{"brokerName", &request.BrokerName}, {"streamName", &request.StreamName}})));
  }
  // The name decides first, and a favorite comes ahead only of a group with the same name: "audit"
  // stays before a favorite "billing". The sort must come before PageOf, or the page borders would
  // follow the service's order.
  std::sort(r->begin(), r->end(), [](const api::RedisGroupDto& a, const api::RedisGroupDto& b) {
    if (*a.name != *b.name) return *a.name < *b.name;
    // True only for a favorite against a non-favorite. Answering true for two favorites would
    // break the strict ordering that std::sort requires.
    return a.isFavorite.value_or(false) && !b.isFavorite.value_or(false);
  });
  auto [items, pages] = PageOf(*r, q.Page, q.PerPage);
  api::GetRedisGroups200JSONResponse out;
  out.items = std::move(items);
  out.pageCount = pages;
  return out;
}

Result<api::CreateRedisGroupResponseObject> Handler::CreateRedisGroup(Context& ctx,
                                                                      api::CreateRedisGroupRequestObject request) {
  auto st = streams_->CreateGroup(ctx, request.BrokerName, request.StreamName, request.GroupName);
  if (!st) {
    return Fail(errors_.Map(st.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                     {"streamName", &request.StreamName},
                                                     {"groupName", &request.GroupName}})));
  }
  return api::CreateRedisGroup200Response{};
}

Result<api::DeleteRedisGroupResponseObject> Handler::DeleteRedisGroup(Context& ctx,
                                                                      api::DeleteRedisGroupRequestObject request) {
  auto st = streams_->DeleteGroup(ctx, request.BrokerName, request.StreamName, request.GroupName,
                                  request.Params.ForceDelete.value_or(false));
  if (!st) {
    return Fail(errors_.Map(st.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                     {"streamName", &request.StreamName},
                                                     {"groupName", &request.GroupName}})));
  }
  return api::DeleteRedisGroup200Response{};
}

// ---- consumers ----

Result<api::GetRedisBrokerConsumersResponseObject> Handler::GetRedisBrokerConsumers(
    Context& ctx, api::GetRedisBrokerConsumersRequestObject request) {
  const auto& q = request.Params;
  auto r = streams_->GetBrokerConsumers(ctx, request.BrokerName, q.Search.value_or(""));
  if (!r) return Fail(errors_.Map(r.error(), PathDetails({{"brokerName", &request.BrokerName}})));
  SortConsumers(*r);
  auto [items, pages] = PageOf(*r, q.Page, q.PerPage);
  api::GetRedisBrokerConsumers200JSONResponse out;
  out.items = std::move(items);
  out.pageCount = pages;
  return out;
}

Result<api::GetRedisConsumersResponseObject> Handler::GetRedisConsumers(Context& ctx,
                                                                        api::GetRedisConsumersRequestObject request) {
  const auto& q = request.Params;
  auto r =
      streams_->GetConsumers(ctx, request.BrokerName, request.StreamName, request.GroupName, q.Search.value_or(""));
  if (!r) {
    return Fail(errors_.Map(r.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                    {"streamName", &request.StreamName},
                                                    {"groupName", &request.GroupName}})));
  }
  SortConsumers(*r);
  auto [items, pages] = PageOf(*r, q.Page, q.PerPage);
  api::GetRedisConsumers200JSONResponse out;
  out.items = std::move(items);
  out.pageCount = pages;
  return out;
}

Result<api::CreateRedisConsumerResponseObject> Handler::CreateRedisConsumer(
    Context& ctx, api::CreateRedisConsumerRequestObject request) {
  auto st =
      streams_->CreateConsumer(ctx, request.BrokerName, request.StreamName, request.GroupName, request.ConsumerName);
  if (!st) {
    return Fail(errors_.Map(st.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                     {"streamName", &request.StreamName},
                                                     {"groupName", &request.GroupName},
                                                     {"consumerName", &request.ConsumerName}})));
  }
  return api::CreateRedisConsumer200Response{};
}

Result<api::DeleteRedisConsumerResponseObject> Handler::DeleteRedisConsumer(
    Context& ctx, api::DeleteRedisConsumerRequestObject request) {
  // Unlike streams and groups, a consumer is deleted without a force flag: besides the context,
  // the service gets just the four names.
  auto st =
      streams_->DeleteConsumer(ctx, request.BrokerName, request.StreamName, request.GroupName, request.ConsumerName);
  if (!st) {
    return Fail(errors_.Map(st.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                     {"streamName", &request.StreamName},
                                                     {"groupName", &request.GroupName},
                                                     {"consumerName", &request.ConsumerName}})));
  }
  return api::DeleteRedisConsumer200Response{};
}

// ---- stream messages ----

Result<api::GetRedisMessagesResponseObject> Handler::GetRedisMessages(Context& ctx,
                                                                      api::GetRedisMessagesRequestObject request) {
  const auto& q = request.Params;
  // Raising both to at least 1 first keeps page - 1 from going negative, so the products below can
  // overflow only upwards.
  const int64_t page = PageOr1(q.Page), size = SizeOr10(q.PerPage);
  int64_t start = 0, max_results = 0;
  // Page 3 of 20 gives start 40 and max_results 61. A start too large for int64_t becomes kAll,
  // which no list reaches, so that page comes out empty.
  if (__builtin_mul_overflow(page - 1, size, &start)) start = kAll;
  // One entry beyond the page tells whether there is a next one.
  if (__builtin_mul_overflow(page, size, &max_results) || max_results == kAll) {
    // A product equal to kAll takes this branch too, because adding 1 to it would overflow a
    // signed integer.
    max_results = kAll;
  } else {
    ++max_results;
  }
  // max_results counts from the first match and not from the start of the page, since start is
  // used below as an index into the returned list.
  MessageFilter filter{.search = q.Search.value_or(""),
                       .search_depth = q.SearchDepth.value_or(kDefaultSearchDepth),
                       .max_results = max_results,
                       .from = q.FromDate,
                       .to = q.ToDate,
                       .readonly = q.Readonly.value_or(false)};
  auto r = messages_->GetMessages(ctx, request.BrokerName, request.StreamName, request.GroupName, filter);
  if (!r) {
    return Fail(errors_.Map(r.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                    {"streamName", &request.StreamName},
                                                    {"groupName", &request.GroupName}})));
  }
  api::GetRedisMessages200JSONResponse out;
  // Set before the range test, so a page past the end answers with an empty list rather than with
  // no list.
  out.items = std::vector<api::RedisMessageDto>{};
  out.hasNext = false;
  const int64_t n = static_cast<int64_t>(r->size());
  if (start < n) {
    // The sum cannot overflow: start is either 0 or at least size, and it is below n here. With
    // start 40, size 20 and 61 entries, end is 60 and hasNext is true; with 45 entries, end is 45
    // and hasNext is false.
    const int64_t end = std::min(n, start + size);
    out.items->assign(r->begin() + start, r->begin() + end);
    out.hasNext = end < n;
  }
  return out;
}

Result<api::GetAllRedisMessagesResponseObject> Handler::GetAllRedisMessages(
    Context& ctx, api::GetAllRedisMessagesRequestObject request) {
  const auto& q = request.Params;
  // Search depth and count are both unlimited, so the size of the answer grows with the number of
  // matching messages; the dates and the search text are what can narrow it.
  MessageFilter filter{.search = q.Search.value_or(""),
                       .search_depth = kAll,
                       .max_results = kAll,
                       .from = q.FromDate,
                       .to = q.ToDate,
                       .readonly = q.Readonly.value_or(false)};
  auto r = messages_->GetMessages(ctx, request.BrokerName, request.StreamName, request.GroupName, filter);
  if (!r) {
    return Fail(errors_.Map(r.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                    {"streamName", &request.StreamName},
                                                    {"groupName", &request.GroupName}})));
  }
  api::GetAllRedisMessages200JSONResponse out;
  // items stays unset when nothing matched, whereas GetRedisMessages sends an empty list; a reader
  // of both answers has to accept either form.
  if (!r->empty()) out.items = std::move(*r);
  out.hasNext = false;
  return out;
}

Result<api::GetRedisMessageResponseObject> Handler::GetRedisMessage(Context& ctx,
                                                                    api::GetRedisMessageRequestObject request) {
  // Called on the two failure paths only, so a message that is found costs no map. It captures
  // `request` by reference and must run before the handler returns.
  auto details = [&] {
    auto d = PathDetails({{"brokerName", &request.BrokerName},
                          {"streamName", &request.StreamName},
                          {"groupName", &request.GroupName},
                          {"consumerName", &request.ConsumerName}});
    // Set outside PathDetails, so the id is shown even when it is empty.
    d.insert_or_assign("messageId", request.Id);
    return d;
  };
  auto r = messages_->GetMessage(ctx, request.BrokerName, request.StreamName, request.GroupName, request.ConsumerName,
                                 request.Id);
  // There are two levels to unwrap: a failed call is an error of its own, while a successful call
  // with nothing inside means that no such message was found.
  if (!r) return Fail(errors_.Map(r.error(), details()));
  // kErrMessageNotFound is wrapped as the cause, which keeps the case recognizable to the mapping,
  // while the text names the id.
  if (!*r) return Fail(errors_.Map(Error("message not found: " + request.Id, Error(kErrMessageNotFound)), details()));
  return api::GetRedisMessage200JSONResponse{std::move(**r)};
}

Result<api::ReadRedisMessageResponseObject> Handler::ReadRedisMessage(Context& ctx,
                                                                      api::ReadRedisMessageRequestObject request) {
  auto st = messages_->ReadMessage(ctx, request.BrokerName, request.StreamName, request.GroupName, request.MessageId);
  if (!st) {
    return Fail(errors_.Map(st.error(), PathDetails({{"brokerName", &request.BrokerName},
                                                     {"streamName", &request.StreamName},
                                                     {"groupName", &request.GroupName}})));
  }
  return api::ReadRedisMessage200Response{};
}

Result<api::SendRedisMessageResponseObject> Handler::SendRedisMessage(Context& ctx,
                                                                      api::SendRedisMessageRequestObject request) {
  // Built up front because both failure paths below need it; each of them returns at once, so it
  // is moved from no more than once.
  auto details = PathDetails(
      {{"brokerName", &request.BrokerName}, {"streamName", &request.StreamName}, {"groupName", &request.GroupName}});
  // Tested before the dereference and before the service is called, so a request without a body
  // sends nothing.
  if (!request.Body) {
    return Fail(errors_.Map(Error("a message is required", Error(kErrInvalidMessage)), std::move(details)));
  }
  auto st = messages_->SendMessage(ctx, request.BrokerName, request.StreamName, request.GroupName, *request.Body);
  if (!st) return Fail(errors_.Map(st.error(), std::move(details)));
  return api::SendRedisMessage200Response{};
}

}  // namespace zevu::redis
