/*
 * Serves the NATS endpoints by passing each request to the brokers, consumers, messages or streams
 * service. A handler first refuses empty path names, then a missing body where one is needed, and
 * only then calls the service, so such requests never reach a broker. A service failure goes
 * through Failed, which gives MapError the names from the request as details; a result is moved
 * into the 200 response. The handlers share only the parts given at construction and keep nothing
 * between requests.
 */
#include "libs/brokers/nats/handler.h"

#include <limits>

#include "libs/brokers/nats/errors.h"
#include "libs/core/brokers/handler.h"

namespace zevu::nats {
namespace {

// The details of a failure: "brokerName" always, the other naming values
// when not empty.
apierror::Details Names(const std::string& broker,
                        std::initializer_list<std::pair<const char*, std::string>> values = {}) {
  apierror::Details d;
  d["brokerName"] = broker;
  for (const auto& [k, v] : values) {
    // The name lookup in MapError treats an empty detail like a missing one, so leaving it out
    // changes no message; it only keeps blanks out of the answer's details.
    if (!v.empty()) d[k] = v;
  }
  return d;
}

// An unset direction stays unset, so the service picks its default; for consumers that is newest
// first.
std::optional<std::string> Order(const std::optional<api::Direction>& d) {
  if (!d) return std::nullopt;
  return d->str();
}

}  // namespace

// The services in the parts are used without a null check and must be set. The auditor may be left
// empty.
Handler::Handler(Parts parts) : p_(std::move(parts)) {}

// Returns std::unexpected rather than a Result, so one helper fits handlers with different
// response types. The details are what lets a message name the stream or consumer when the error
// text does not.
std::unexpected<Error> Handler::Failed(const Error& err, apierror::Details details) const {
  return Fail(MapError(&p_.logger, err, details));
}

// ---- brokers ----

Result<api::GetNatsBrokerConfigResponseObject> Handler::GetNatsBrokerConfig(
    Context& ctx, api::GetNatsBrokerConfigRequestObject request) {
  // Answered here and not through Failed, because the error is already a finished validation
  // answer.
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  auto r = p_.service->GetBrokerConfig(ctx, request.BrokerName);
  if (!r) return Failed(r.error(), Names(request.BrokerName));
  return api::GetNatsBrokerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetNatsBrokerReviewResponseObject> Handler::GetNatsBrokerReview(
    Context& ctx, api::GetNatsBrokerReviewRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  auto r = p_.service->GetBrokerReview(ctx, request.BrokerName);
  // The broker is the only name the request carries; any other name in the message has to come
  // from the error text.
  if (!r) return Failed(r.error(), Names(request.BrokerName));
  return api::GetNatsBrokerReview200JSONResponse{std::move(*r)};
}

// ---- consumers ----

Result<api::GetAllNatsConsumersResponseObject> Handler::GetAllNatsConsumers(
    Context& ctx, api::GetAllNatsConsumersRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  const auto& q = request.Params;
  // Page and size are passed on unset when the request has none. The service filters before it
  // pages, so the page count fits the search.
  auto r = p_.consumers->GetAllBroker(
      ctx, request.BrokerName, {.search = q.Search, .order = Order(q.OrderBy), .page = q.Page, .per_page = q.PerPage});
  // The listing spans the broker's streams, so the details cannot say which one failed.
  if (!r) return Failed(r.error(), Names(request.BrokerName));
  return api::GetAllNatsConsumers200JSONResponse{std::move(*r)};
}

Result<api::CreateNatsConsumerResponseObject> Handler::CreateNatsConsumer(
    Context& ctx, api::CreateNatsConsumerRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  // This check must come before the failure branch below, which reads names through
  // `request.Body`.
  if (!request.Body) return Fail(InvalidBodyError());
  auto r = p_.consumers->Create(ctx, request.BrokerName, request.Body);
  if (!r) {
    // Both names are optional in the body. Absent ones become empty texts, which Names drops: a
    // body without streamName is refused with brokerName as its only detail.
    return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.Body->streamName.value_or("")},
                                                        {"consumerName", request.Body->name.value_or("")}}));
  }
  return api::CreateNatsConsumer200JSONResponse{std::move(*r)};
}

Result<api::GetNatsConsumersResponseObject> Handler::GetNatsConsumers(Context& ctx,
                                                                      api::GetNatsConsumersRequestObject request) {
  // One message covers both names, so no single "field" is given.
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  const auto& q = request.Params;
  auto r = p_.consumers->GetAllForStream(
      ctx, request.BrokerName, request.StreamName,
      {.search = q.Search, .order = Order(q.OrderBy), .page = q.Page, .per_page = q.PerPage});
  if (!r) return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  return api::GetNatsConsumers200JSONResponse{std::move(*r)};
}

Result<api::DeleteNatsConsumerResponseObject> Handler::DeleteNatsConsumer(
    Context& ctx, api::DeleteNatsConsumerRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty() || request.ConsumerName.empty()) {
    return Fail(ValidationError("brokerName, streamName and consumerName are required"));
  }
  // Without the flag the delete is not forced, and a consumer that still has work is refused;
  // "consumer in work: c1" then reaches the caller as a 409.
  auto st = p_.consumers->Delete(ctx, request.BrokerName, request.StreamName, request.ConsumerName,
                                 request.Params.ForceDelete.value_or(false));
  if (!st) {
    // MapError logs only what it cannot name, so this line is what records refusals such as a
    // consumer in work.
    p_.logger.Error("delete nats consumer", {log::Err(st.error())});
    return Failed(st.error(), Names(request.BrokerName,
                                    {{"streamName", request.StreamName}, {"consumerName", request.ConsumerName}}));
  }
  return api::DeleteNatsConsumer200Response{};
}

// ---- messages ----

Result<api::GetNatsMessagesResponseObject> Handler::GetNatsMessages(Context& ctx,
                                                                    api::GetNatsMessagesRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  const auto& q = request.Params;
  // The search depth limits what the service gathers; the page is cut afterwards from that result.
  // With a depth of 100 and 20 per page, there are at most five pages, however long the stream is.
  auto r = p_.messages->GetAll(ctx, request.BrokerName, request.StreamName,
                               {.durable = q.DurableName,
                                .subject = q.SubscribeSubject,
                                .search = q.Search,
                                .limit = q.SearchDepth,
                                .order = Order(q.OrderBy),
                                .from = q.FromDate,
                                .to = q.ToDate,
                                .from_size = Int64FromText(q.FromSize),
                                .to_size = Int64FromText(q.ToSize)});
  if (!r) {
    p_.logger.Error("list nats messages", {log::Err(r.error())});
    return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  }
  // Paging happens here and not in the service, unlike the consumer and stream listings.
  return api::GetNatsMessages200JSONResponse{PaginateMessages(std::move(*r), q.Page, q.PerPage)};
}

Result<api::GetAllNatsMessagesResponseObject> Handler::GetAllNatsMessages(
    Context& ctx, api::GetAllNatsMessagesRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  const auto& q = request.Params;
  // Used both as the limit and as the page size, so the answer is a single page with everything
  // the service returned. The filters still apply.
  constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
  auto r = p_.messages->GetAll(ctx, request.BrokerName, request.StreamName,
                               {.durable = q.DurableName,
                                .subject = q.SubscribeSubject,
                                .search = q.Search,
                                .limit = kAll,
                                .order = Order(q.OrderBy),
                                .from = q.FromDate,
                                .to = q.ToDate,
                                .from_size = Int64FromText(q.FromSize),
                                .to_size = Int64FromText(q.ToSize)});
  if (!r) {
    p_.logger.Error("get all nats messages", {log::Err(r.error())});
    return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  }
  return api::GetAllNatsMessages200JSONResponse{PaginateMessages(std::move(*r), 1, kAll)};
}

Result<api::GetNatsMessageResponseObject> Handler::GetNatsMessage(Context& ctx,
                                                                  api::GetNatsMessageRequestObject request) {
  // JetStream numbers messages from 1, so 0 or a negative sequence cannot name one and is refused
  // like a missing value.
  if (request.BrokerName.empty() || request.StreamName.empty() || request.Seq <= 0) {
    return Fail(ValidationError("brokerName, streamName and seq are required"));
  }
  auto r = p_.messages->GetBySequence(ctx, request.BrokerName, request.StreamName, request.Seq);
  // The sequence is not among the details; an error about the message itself shows it only if its
  // text does.
  if (!r) return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  return api::GetNatsMessage200JSONResponse{std::move(*r)};
}

Result<api::SendNatsMessageResponseObject> Handler::SendNatsMessage(Context& ctx,
                                                                    api::SendNatsMessageRequestObject request) {
  // The subject comes from the path and is required, while the reply subject is an optional
  // parameter passed on as given.
  if (request.BrokerName.empty() || request.StreamName.empty() || request.SubjectName.empty()) {
    return Fail(ValidationError("brokerName, streamName and subjectName are required"));
  }
  if (!request.Body) return Fail(InvalidBodyError());
  auto st = p_.messages->Send(ctx, request.BrokerName, request.StreamName, request.SubjectName, request.Params.ReplyTo,
                              request.Body);
  if (!st) {
    // Logged before mapping, so the log keeps the service's own error even when the caller gets a
    // catalogue message.
    p_.logger.Error("send nats message", {log::Err(st.error())});
    return Failed(st.error(), Names(request.BrokerName,
                                    {{"streamName", request.StreamName}, {"subjectName", request.SubjectName}}));
  }
  // Reached only after a successful send, so failed sends leave no audit entry. The entry names
  // broker, stream and subject but not the message's content.
  if (p_.auditor) {
    p_.auditor->DoAudit(
        ctx, "SEND_NATS_MESSAGE",
        {{"brokerName", request.BrokerName}, {"streamName", request.StreamName}, {"subjectName", request.SubjectName}});
  }
  return api::SendNatsMessage200Response{};
}

// ---- streams ----

Result<api::GetNatsStreamResponseObject> Handler::GetNatsStream(Context& ctx, api::GetNatsStreamRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  auto r = p_.streams->Get(ctx, request.BrokerName, request.StreamName);
  // The server's "nats: stream not found" holds no name; the streamName detail is what makes the
  // answer read "Stream orders not found".
  if (!r) return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  return api::GetNatsStream200JSONResponse{std::move(*r)};
}

Result<api::GetNatsStreamsResponseObject> Handler::GetNatsStreams(Context& ctx,
                                                                  api::GetNatsStreamsRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  const auto& q = request.Params;
  auto r = p_.streams->GetAll(ctx, request.BrokerName,
                              {.subject = q.Subject,
                               .search = q.Search,
                               .order = Order(q.OrderBy),
                               .only_favorites = q.OnlyFavorites.value_or(false),
                               .page = q.Page,
                               .per_page = q.PerPage});
  if (!r) return Failed(r.error(), Names(request.BrokerName));
  return api::GetNatsStreams200JSONResponse{std::move(*r)};
}

Result<api::CreateNatsStreamResponseObject> Handler::CreateNatsStream(Context& ctx,
                                                                      api::CreateNatsStreamRequestObject request) {
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  if (!request.Body) return Fail(InvalidBodyError());
  auto r = p_.streams->Create(ctx, request.BrokerName, request.Body);
  // The name comes from the body, since the path holds only the broker. It fills the message of a
  // duplicate: "Stream s1 already exists", with status 409.
  if (!r) return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.Body->name}}));
  return api::CreateNatsStream200JSONResponse{std::move(*r)};
}

Result<api::DeleteNatsStreamResponseObject> Handler::DeleteNatsStream(Context& ctx,
                                                                      api::DeleteNatsStreamRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  // Forced only when the request says so. A refusal such as "stream has consumers" is answered 409
  // and takes its stream name from the details below.
  auto st = p_.streams->Delete(ctx, request.BrokerName, request.StreamName, request.Params.ForceDelete.value_or(false));
  if (!st) {
    p_.logger.Error("delete nats stream", {log::Err(st.error())});
    return Failed(st.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  }
  return api::DeleteNatsStream200Response{};
}

Result<api::PurgeNatsStreamResponseObject> Handler::PurgeNatsStream(Context& ctx,
                                                                    api::PurgeNatsStreamRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  // The subject is optional and passed on as it came, so the service can tell an unset subject
  // from a given one.
  auto st = p_.streams->Purge(ctx, request.BrokerName, request.StreamName, request.Params.SubjectName);
  if (!st) {
    p_.logger.Error("purge nats stream", {log::Err(st.error())});
    // An unset subject becomes an empty text and is dropped by Names, so the details hold
    // subjectName only when the caller gave one.
    return Failed(st.error(), Names(request.BrokerName, {{"streamName", request.StreamName},
                                                         {"subjectName", request.Params.SubjectName.value_or("")}}));
  }
  return api::PurgeNatsStream200Response{};
}

Result<api::UpdateNatsStreamResponseObject> Handler::UpdateNatsStream(Context& ctx,
                                                                      api::UpdateNatsStreamRequestObject request) {
  if (request.BrokerName.empty() || request.StreamName.empty()) {
    return Fail(ValidationError("brokerName and streamName are required"));
  }
  // Checked after the path names, so a request lacking both is told about the names first.
  if (!request.Body) return Fail(InvalidBodyError());
  auto r = p_.streams->Update(ctx, request.BrokerName, request.StreamName, request.Body);
  // The details take the name from the path, which is the stream the caller addressed, and not
  // from the body.
  if (!r) return Failed(r.error(), Names(request.BrokerName, {{"streamName", request.StreamName}}));
  return api::UpdateNatsStream200JSONResponse{std::move(*r)};
}

}  // namespace zevu::nats
