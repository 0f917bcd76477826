/*
 * Answers the Artemis endpoints of the HTTP API. A method unpacks its request, fills in defaults,
 * calls a service and wraps the result in a 200 response; service failures go through MapError
 * together with the names taken from the request. Those names matter beyond the message, because
 * MapError chooses between queue, address and broker codes by which of them are present.
 * Addresses, connections and queues arrive already paged from their service, while sessions,
 * consumers, producers and messages are cut into pages here. The handler keeps only the shared
 * services and a logger, and no state between requests.
 */
#include "libs/brokers/artemis/handler.h"

#include "libs/brokers/artemis/errors.h"

namespace zevu::artemis {
namespace {

// The details of a failure: each naming value that is not empty.
apierror::Details Names(std::initializer_list<std::pair<const char*, const std::string*>> values) {
  apierror::Details d;
  for (const auto& [k, v] : values) {
    // Leaving empty names out is more than tidiness: MapError tests whether a key is present, so
    // an empty queue name stored here would turn a broker failure into a queue error.
    if (!v->empty()) d[k] = *v;
  }
  return d;
}

// Treats an empty search parameter like a missing one, since the services take an absent search as
// "accept everything".
std::optional<std::string> Search(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// An absent list and an empty one give the same result. Callers for which the difference matters,
// such as CreateAddresses with its body, test for presence first.
std::vector<std::string> Texts(const std::optional<std::vector<api::RoutingType>>& types) {
  std::vector<std::string> out;
  if (types) {
    for (const auto& t : *types) out.push_back(t.str());
  }
  return out;
}

}  // namespace

// The services are shared with their other owners and are used without a null check, so each must
// be set.
Handler::Handler(std::shared_ptr<BrokerService> brokers, std::shared_ptr<AddressService> addresses,
                 std::shared_ptr<QueueService> queues, std::shared_ptr<ClientService> clients,
                 std::shared_ptr<MessageService> messages, log::Logger logger)
    : brokers_(std::move(brokers)),
      addresses_(std::move(addresses)),
      queues_(std::move(queues)),
      clients_(std::move(clients)),
      messages_(std::move(messages)),
      logger_(std::move(logger)) {}

// Contains the return, and uses `logger_`, so it works only inside Handler's members; the free
// helpers below write the same call out. The preprocessor splits the braced pairs at their commas,
// and __VA_ARGS__ joins them again. Names keeps pointers only during the call, so the request's
// own strings can be passed.
#define ZEVU_ARTEMIS_FAIL(err, ...) return Fail(MapError(&logger_, (err), Names({__VA_ARGS__})))

// ---- addresses ----

Result<api::GetAllBrokerAddressesResponseObject> Handler::GetAllBrokerAddresses(
    Context& ctx, api::GetAllBrokerAddressesRequestObject request) {
  const auto& p = request.Params;
  // Flags missing from the request count as false. The search goes through Search, so that an
  // empty one does not act as a filter.
  AddressFilter f{.search = Search(p.Search),
                  .not_empty = p.NotEmpty.value_or(false),
                  .show_managements = p.ShowManagements.value_or(false),
                  .only_favorites = p.OnlyFavorites.value_or(false),
                  .routing_types = Texts(p.RoutingTypes)};
  // The service filters and cuts the page, so the items and the page count are passed on as they
  // come.
  auto r = addresses_->GetBrokerAddressesPage(ctx, request.BrokerName, f, p.Page, p.PerPage);
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  api::GetAllBrokerAddresses200JSONResponse out;
  out.addresses = std::move(r->items);
  out.pageCount = r->page_count;
  return out;
}

Result<api::DeleteAddressResponseObject> Handler::DeleteAddress(Context& ctx, api::DeleteAddressRequestObject request) {
  // Without the parameter the deletion is not forced.
  auto st = addresses_->DeleteAddress(ctx, request.BrokerName, request.AddressName,
                                      request.Params.ForceDelete.value_or(false));
  if (!st) {
    // Logged here because MapError writes to the log only when neither an address nor a queue is
    // named. The same holds for the other address operations that log before failing.
    logger_.Error("failed to delete artemis address", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  }
  return api::DeleteAddress200Response{};
}

Result<api::CreateAddressesResponseObject> Handler::CreateAddresses(Context& ctx,
                                                                    api::CreateAddressesRequestObject request) {
  // A missing body is refused before the broker is asked. It must not reach Texts, which would
  // make it an empty list of routing types.
  if (!request.Body) return Fail(InvalidBodyError());
  auto st = addresses_->CreateAddress(ctx, request.BrokerName, request.AddressName, Texts(request.Body));
  if (!st) {
    logger_.Error("failed to create artemis address", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  }
  return api::CreateAddresses200Response{};
}

Result<api::UpdateAddressResponseObject> Handler::UpdateAddress(Context& ctx, api::UpdateAddressRequestObject request) {
  // The same check as in CreateAddresses: "no body" is an error, while a body with an empty list
  // is passed on to the service.
  if (!request.Body) return Fail(InvalidBodyError());
  auto st = addresses_->UpdateAddress(ctx, request.BrokerName, request.AddressName, Texts(request.Body));
  if (!st) {
    logger_.Error("failed to update artemis address", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  }
  return api::UpdateAddress200Response{};
}

Result<api::PauseAddressResponseObject> Handler::PauseAddress(Context& ctx, api::PauseAddressRequestObject request) {
  // Naming the address in the failure makes an otherwise unrecognised error an
  // ADDRESS_OPERATION_ERROR instead of a broker error.
  auto st = addresses_->PauseAddress(ctx, request.BrokerName, request.AddressName);
  if (!st) {
    logger_.Error("failed to pause artemis address", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  }
  return api::PauseAddress200Response{};
}

Result<api::PurgeAddressResponseObject> Handler::PurgeAddress(Context& ctx, api::PurgeAddressRequestObject request) {
  // Unlike pause and resume, a purge has a result, which becomes the response body.
  auto r = addresses_->PurgeAddress(ctx, request.BrokerName, request.AddressName);
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  return api::PurgeAddress200JSONResponse{*r};
}

Result<api::ResumeAddressResponseObject> Handler::ResumeAddress(Context& ctx, api::ResumeAddressRequestObject request) {
  // The counterpart of PauseAddress, with the same names in its failure.
  auto st = addresses_->ResumeAddress(ctx, request.BrokerName, request.AddressName);
  if (!st) {
    logger_.Error("failed to resume artemis address", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  }
  return api::ResumeAddress200Response{};
}

// ---- brokers ----

Result<api::GetAllBrokersResponseObject> Handler::GetAllBrokers(Context&, api::GetAllBrokersRequestObject) {
  // The service's list goes straight into the response: this call has no error branch, and the
  // context is not used.
  return api::GetAllBrokers200JSONResponse{brokers_->GetBrokers()};
}

Result<api::GetBrokerConfigResponseObject> Handler::GetBrokerConfig(Context& ctx,
                                                                    api::GetBrokerConfigRequestObject request) {
  // Checked here so that an empty name gets a validation error on the field "brokerName" instead
  // of a failed broker lookup.
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  auto r = brokers_->GetBrokerConfig(ctx, request.BrokerName);
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  return api::GetBrokerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetBrokerConfigReviewResponseObject> Handler::GetBrokerConfigReview(
    Context& ctx, api::GetBrokerConfigReviewRequestObject request) {
  // The same rule as in GetBrokerConfig: an empty name never reaches the service.
  if (request.BrokerName.empty()) return Fail(BrokerNameRequiredError());
  auto r = brokers_->GetBrokerReview(ctx, request.BrokerName);
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  return api::GetBrokerConfigReview200JSONResponse{std::move(*r)};
}

// ---- connections, sessions, consumers, producers ----

Result<api::GetConnectionsResponseObject> Handler::GetConnections(Context& ctx,
                                                                  api::GetConnectionsRequestObject request) {
  const auto& p = request.Params;
  // Paged by the service and not here, because it looks up the sessions only for the connections
  // on the requested page.
  auto r = clients_->GetConnectionsPage(ctx, request.BrokerName, Search(p.Search), p.Page, p.PerPage);
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  api::GetConnections200JSONResponse out;
  out.connections = std::move(r->items);
  out.pageCount = r->page_count;
  return out;
}

Result<api::CloseConnectionResponseObject> Handler::CloseConnection(Context& ctx,
                                                                    api::CloseConnectionRequestObject request) {
  // An unknown id comes back with the connection sentinel and is answered as CONNECTION_NOT_FOUND.
  // The details name only the broker, so an unrecognised failure becomes a BROKER_OPERATION_ERROR.
  auto st = clients_->CloseConnection(ctx, request.BrokerName, request.ConnectionId);
  if (!st) {
    logger_.Error("failed to close artemis connection", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName});
  }
  return api::CloseConnection200Response{};
}

Result<api::GetSessionsResponseObject> Handler::GetSessions(Context& ctx, api::GetSessionsRequestObject request) {
  const auto& p = request.Params;
  auto r = clients_->GetSessions(ctx, request.BrokerName, "", Search(p.Search));
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  // Cut after the search, so pageCount counts pages of matching sessions. The service has read the
  // complete list for each page requested.
  auto page = Paginate(std::move(*r), p.Page, p.PerPage);
  api::GetSessions200JSONResponse out;
  out.sessions = std::move(page.items);
  out.pageCount = page.page_count;
  return out;
}

Result<api::GetConnectionSessionsResponseObject> Handler::GetConnectionSessions(
    Context& ctx, api::GetConnectionSessionsRequestObject request) {
  const auto& p = request.Params;
  // Uses the same service call as GetSessions, here limited to the connection in the request. The
  // search then applies to that connection's sessions only.
  auto r = clients_->GetSessions(ctx, request.BrokerName, request.ConnectionId, Search(p.Search));
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  auto page = Paginate(std::move(*r), p.Page, p.PerPage);
  api::GetConnectionSessions200JSONResponse out;
  out.sessions = std::move(page.items);
  out.pageCount = page.page_count;
  return out;
}

Result<api::CloseSessionResponseObject> Handler::CloseSession(Context& ctx, api::CloseSessionRequestObject request) {
  // Success means that the broker call went through: the service does not look at the value the
  // broker answered.
  auto st = clients_->CloseSession(ctx, request.BrokerName, request.ConnectionId, request.SessionId);
  if (!st) {
    logger_.Error("failed to close artemis session", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName});
  }
  return api::CloseSession200Response{};
}

namespace {

// Shared by the three consumer endpoints, whose request and response types differ but have the
// same members. `Out` needs consumers and pageCount and is named by the caller; `Params` needs
// Search, Page and PerPage and is deduced.
template <class Out, class Params>
Result<Out> ConsumersPage(ClientService& clients, const log::Logger& logger, Context& ctx, const std::string& broker,
                          const std::string& address, const std::string& queue, const Params& p) {
  auto r = clients.GetConsumers(ctx, broker, address, queue, Search(p.Search));
  if (!r) {
    // All three names are offered and Names drops the empty ones. The same line thus gives a queue
    // error for a queue's consumers, an address error for an address and a broker error for the
    // whole broker.
    return Fail(MapError(&logger, r.error(),
                         Names({{"brokerName", &broker}, {"addressName", &address}, {"queueName", &queue}})));
  }
  // The service has already applied address, queue and search, so the page count covers the
  // narrowed list.
  auto page = Paginate(std::move(*r), p.Page, p.PerPage);
  Out out;
  out.consumers = std::move(page.items);
  out.pageCount = page.page_count;
  return out;
}

// The counterpart of ConsumersPage for producers, with `producers` as the member of `Out`.
// GetProducers has no queue filter, so only an address can narrow the list.
template <class Out, class Params>
Result<Out> ProducersPage(ClientService& clients, const log::Logger& logger, Context& ctx, const std::string& broker,
                          const std::string& address, const Params& p) {
  auto r = clients.GetProducers(ctx, broker, address, Search(p.Search));
  if (!r) return Fail(MapError(&logger, r.error(), Names({{"brokerName", &broker}, {"addressName", &address}})));
  auto page = Paginate(std::move(*r), p.Page, p.PerPage);
  Out out;
  out.producers = std::move(page.items);
  out.pageCount = page.page_count;
  return out;
}

// Stands for "not narrowed" in the two templates. It is a named object because Names takes the
// address of the string.
const std::string kNone;

}  // namespace

Result<api::GetBrokerConsumersResponseObject> Handler::GetBrokerConsumers(
    Context& ctx, api::GetBrokerConsumersRequestObject request) {
  // Neither address nor queue is given, so the consumers of the whole broker are listed.
  return ConsumersPage<api::GetBrokerConsumers200JSONResponse>(*clients_, logger_, ctx, request.BrokerName, kNone,
                                                               kNone, request.Params);
}

Result<api::GetBrokerAddressConsumersResponseObject> Handler::GetBrokerAddressConsumers(
    Context& ctx, api::GetBrokerAddressConsumersRequestObject request) {
  // Narrowed by address only: consumers whose queue has no known address are left out.
  return ConsumersPage<api::GetBrokerAddressConsumers200JSONResponse>(*clients_, logger_, ctx, request.BrokerName,
                                                                      request.AddressName, kNone, request.Params);
}

Result<api::GetBrokerAddressQueueConsumersResponseObject> Handler::GetBrokerAddressQueueConsumers(
    Context& ctx, api::GetBrokerAddressQueueConsumersRequestObject request) {
  // Address and queue must both match. A queue that exists under another address gives an empty
  // list, not an error.
  return ConsumersPage<api::GetBrokerAddressQueueConsumers200JSONResponse>(
      *clients_, logger_, ctx, request.BrokerName, request.AddressName, request.QueueName, request.Params);
}

Result<api::CloseConsumerResponseObject> Handler::CloseConsumer(Context& ctx, api::CloseConsumerRequestObject request) {
  auto r = clients_->CloseConsumer(ctx, request.BrokerName, request.SessionId, request.ConsumerId);
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName});
  // The call itself worked, but the broker did not confirm the close. That is a different case
  // from an error in `r`, and it is answered as consumer not found.
  if (!*r) return Fail(ConsumerNotFoundError(Names({{"brokerName", &request.BrokerName}})));
  return api::CloseConsumer200Response{};
}

Result<api::GetBrokerProducersResponseObject> Handler::GetBrokerProducers(
    Context& ctx, api::GetBrokerProducersRequestObject request) {
  // Covers the whole broker; GetBrokerAddressProducers differs only in passing an address.
  return ProducersPage<api::GetBrokerProducers200JSONResponse>(*clients_, logger_, ctx, request.BrokerName, kNone,
                                                               request.Params);
}

Result<api::GetBrokerAddressProducersResponseObject> Handler::GetBrokerAddressProducers(
    Context& ctx, api::GetBrokerAddressProducersRequestObject request) {
  // The address is compared with the address part of each producer's destination, and must match
  // it exactly.
  return ProducersPage<api::GetBrokerAddressProducers200JSONResponse>(*clients_, logger_, ctx, request.BrokerName,
                                                                      request.AddressName, request.Params);
}

// ---- messages ----

namespace {

// The common form of the parameters of GetMessages and GetAllMessages, which have different
// request types. Everything is optional, so a field that an endpoint does not have simply stays
// absent.
struct MessageReadParams {
  std::optional<std::string> search, from_size, to_size;
  std::optional<api::Direction> order;
  std::optional<int64_t> page, per_page, search_depth;
  std::optional<api::Timestamp> from, to;
  std::optional<bool> durable;
};

// A page of the queue's messages (the whole list as one page when `whole`).
Result<api::ArtemisMessagesResponseDto> ReadMessages(MessageService& messages, const log::Logger& logger,
                                                     const Context& ctx, const std::string& broker,
                                                     const std::string& address, const std::string& queue,
                                                     const MessageReadParams& p, bool whole) {
  ReadQuery q;
  q.search = Search(p.search);
  // Both sizes are parsed before the broker is asked, and each failure names its own field. With
  // both invalid, only fromSize is reported.
  auto from_size = ParseSizeQuery(p.from_size.value_or(""));
  if (!from_size) return Fail(ValidationError("invalid fromSize", "fromSize"));
  auto to_size = ParseSizeQuery(p.to_size.value_or(""));
  if (!to_size) return Fail(ValidationError("invalid toSize", "toSize"));
  q.min_size = *from_size;
  q.max_size = *to_size;
  // A missing order and an empty one both mean NEWEST_FIRST.
  q.order = p.order && !p.order->str().empty() ? std::string(p.order->str()) : std::string("NEWEST_FIRST");
  // A limit is set only for a paged read with a positive depth: 200 sets a limit of 200, while 0,
  // -5 or no depth leaves it unset. A whole read ignores the depth.
  if (!whole && p.search_depth && *p.search_depth > 0) q.limit = p.search_depth;
  q.from = p.from;
  q.to = p.to;
  q.durable = p.durable;
  auto list = messages.ReadAllMessages(ctx, broker, address, queue, q);
  if (!list) {
    // Logged here because a named queue keeps MapError from reaching its own log line.
    logger.Error("failed to get artemis messages", {log::Err(list.error())});
    return Fail(MapError(&logger, list.error(),
                         Names({{"brokerName", &broker}, {"addressName", &address}, {"queueName", &queue}})));
  }
  api::ArtemisMessagesResponseDto out;
  // The page count is 1 here even when the list is empty, as the whole list counts as one page.
  if (whole) {
    out.messages = std::move(*list);
    out.pageCount = 1;
    return out;
  }
  // Pages are cut from the list just read, and nothing is kept for the next request. If the queue
  // changes in between, a message can move to another page.
  Page<api::ArtemisMessageDto> page = Paginate(std::move(*list), p.page, p.per_page);
  out.messages = std::move(page.items);
  out.pageCount = page.page_count;
  return out;
}

}  // namespace

Result<api::GetMessagesResponseObject> Handler::GetMessages(Context& ctx, api::GetMessagesRequestObject request) {
  const auto& p = request.Params;
  MessageReadParams params{.search = p.Search,
                           .from_size = p.FromSize,
                           .to_size = p.ToSize,
                           .order = p.OrderBy,
                           .page = p.Page,
                           .per_page = p.PerPage,
                           .search_depth = p.SearchDepth,
                           .from = p.FromDate,
                           .to = p.ToDate,
                           .durable = p.Durable};
  // Errors from ReadMessages are already mapped, so they are returned as they are; mapping them
  // here would be a second pass.
  ZEVU_ASSIGN_OR_RETURN(auto r, ReadMessages(*messages_, logger_, ctx, request.BrokerName, request.AddressName,
                                             request.QueueName, params, false));
  api::GetMessages200JSONResponse out;
  // The response type extends the DTO, so only its base part is assigned.
  static_cast<api::ArtemisMessagesResponseDto&>(out) = std::move(r);
  return out;
}

Result<api::GetAllMessagesResponseObject> Handler::GetAllMessages(Context& ctx,
                                                                 api::GetAllMessagesRequestObject request) {
  const auto& p = request.Params;
  // Page, page size and search depth are left unset: ReadMessages does not use them for a whole
  // read.
  MessageReadParams params{.search = p.Search,
                           .from_size = p.FromSize,
                           .to_size = p.ToSize,
                           .order = p.OrderBy,
                           .from = p.FromDate,
                           .to = p.ToDate,
                           .durable = p.Durable};
  // The last argument is what separates this from GetMessages: true returns the complete list as
  // one page.
  ZEVU_ASSIGN_OR_RETURN(auto r, ReadMessages(*messages_, logger_, ctx, request.BrokerName, request.AddressName,
                                             request.QueueName, params, true));
  api::GetAllMessages200JSONResponse out;
  static_cast<api::ArtemisMessagesResponseDto&>(out) = std::move(r);
  return out;
}

Result<api::GetMessageResponseObject> Handler::GetMessage(Context& ctx, api::GetMessageRequestObject request) {
  // Kept in a variable because two different failures below use it.
  auto names = Names({{"brokerName", &request.BrokerName},
                      {"addressName", &request.AddressName},
                      {"queueName", &request.QueueName}});
  auto m = messages_->GetMessage(ctx, request.BrokerName, request.AddressName, request.QueueName, request.Id);
  if (!m) return Fail(MapError(&logger_, m.error(), names));
  // `m` is a result that holds an optional: an error means that the read failed, an empty optional
  // that the queue has no message with this id.
  if (!*m) {
    // Added only for this case, because MessageNotFoundError takes the id for its text from the
    // details.
    names["messageId"] = request.Id;
    return Fail(MessageNotFoundError(std::move(names)));
  }
  api::GetMessage200JSONResponse out;
  // The first star opens the result, the second the optional; both have been checked above.
  static_cast<api::ArtemisMessageDto&>(out) = std::move(**m);
  return out;
}

Result<api::SendMessageResponseObject> Handler::SendMessage(Context& ctx, api::SendMessageRequestObject request) {
  // An empty body reaches us as a message without its required type.
  if (!request.Body || request.Body->type.str().empty()) return Fail(InvalidBodyError());
  auto st = messages_->SendMessage(ctx, request.BrokerName, request.AddressName, request.QueueName, *request.Body);
  // If the failure is a repeat limit or an unresolved parameter, MapError answers it as a
  // validation error before it looks at the names. Other unrecognised failures become queue
  // errors, since the queue is named.
  if (!st) {
    logger_.Error("failed to send artemis message", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName},
                      {"queueName", &request.QueueName});
  }
  return api::SendMessage200Response{};
}

// ---- queues ----

Result<api::GetAllBrokerAddressQueuesResponseObject> Handler::GetAllBrokerAddressQueues(
    Context& ctx, api::GetAllBrokerAddressQueuesRequestObject request) {
  const auto& p = request.Params;
  // Missing flags count as false, so a request without parameters narrows the list by address
  // alone.
  QueueFilter f{.search = Search(p.Search),
                .not_empty = p.NotEmpty.value_or(false),
                .only_favorites = p.OnlyFavorites.value_or(false),
                .only_enabled = p.OnlyEnabled.value_or(false),
                .only_durable = p.OnlyDurable.value_or(false),
                .has_consumers = p.HasConsumers.value_or(false)};
  auto r = queues_->GetBrokerAddressQueuesPage(ctx, request.BrokerName, request.AddressName, f, p.Page, p.PerPage);
  // Only broker and address are named, as no single queue is concerned; an unrecognised failure is
  // therefore an address error.
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName});
  api::GetAllBrokerAddressQueues200JSONResponse out;
  out.queues = std::move(r->items);
  out.pageCount = r->page_count;
  return out;
}

Result<api::DeleteQueueResponseObject> Handler::DeleteQueue(Context& ctx, api::DeleteQueueRequestObject request) {
  // The queue is found by its name alone, so neither the call nor the failure below carries an
  // address. Consumers are not removed unless the request says so.
  auto st =
      queues_->DeleteQueue(ctx, request.BrokerName, request.QueueName, request.Params.RemoveConsumers.value_or(false));
  if (!st) {
    logger_.Error("failed to delete artemis queue", {log::Err(st.error())});
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"queueName", &request.QueueName});
  }
  return api::DeleteQueue200Response{};
}

Result<api::CreateQueueResponseObject> Handler::CreateQueue(Context& ctx, api::CreateQueueRequestObject request) {
  const auto& p = request.Params;
  // Each option gets a value here, so the service never has to tell "not given" from "given".
  // `durable` is the one flag that is true by default. A request with only durable=false thus
  // still sends maxConsumers -1 and consumersBeforeDispatch 0.
  CreateQueueOptions o;
  o.filter = p.Filter.value_or("");
  o.durable = p.Durable.value_or(true);
  o.maxConsumers = p.MaxConsumers.value_or(-1);
  o.purgeOnNoConsumers = p.PurgeOnNoConsumers.value_or(false);
  o.exclusive = p.Exclusive.value_or(false);
  o.groupRebalance = p.GroupRebalance.value_or(false);
  o.groupBuckets = p.GroupBuckets.value_or(-1);
  o.groupFirstKey = p.GroupFirstKey.value_or("");
  o.lastValue = p.LastValue.value_or(false);
  o.lastValueKey = p.LastValueKey.value_or("");
  o.nonDestructive = p.NonDestructive.value_or(false);
  o.consumersBeforeDispatch = p.ConsumersBeforeDispatch.value_or(0);
  o.delayBeforeDispatch = p.DelayBeforeDispatch.value_or(-1);
  o.autoDelete = p.AutoDelete.value_or(false);
  o.autoDeleteDelay = p.AutoDeleteDelay.value_or(-1);
  o.autoDeleteMessageCount = p.AutoDeleteMessageCount.value_or(-1);
  // Without a routing type the queue is created as ANYCAST.
  std::string routing = p.RoutingType ? p.RoutingType->str() : std::string("ANYCAST");
  auto st = queues_->CreateQueue(ctx, request.BrokerName, request.AddressName, request.QueueName, routing, o);
  if (!st) {
    logger_.Error("failed to create artemis queue", {log::Err(st.error())});
    // With address and queue both named, a broker text such as "already exists" is answered as
    // QUEUE_ALREADY_EXIST, because MapError looks for the queue name first.
    ZEVU_ARTEMIS_FAIL(st.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName},
                      {"queueName", &request.QueueName});
  }
  return api::CreateQueue200Response{};
}

Result<api::UpdateQueueResponseObject> Handler::UpdateQueue(Context& ctx, api::UpdateQueueRequestObject request) {
  if (!request.Body) return Fail(InvalidBodyError());
  // The body is moved into the service and must not be read afterwards. The failure below uses
  // only the names, which are separate members of the request.
  auto r = queues_->UpdateQueue(ctx, request.BrokerName, request.QueueName, std::move(*request.Body));
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName}, {"queueName", &request.QueueName});
  return api::UpdateQueue200JSONResponse{std::move(*r)};
}

Result<api::GetQueueConfigurationResponseObject> Handler::GetQueueConfiguration(
    Context& ctx, api::GetQueueConfigurationRequestObject request) {
  auto r = queues_->GetQueueConfiguration(ctx, request.BrokerName, request.AddressName, request.QueueName);
  // The address is used in the call but not named in the failure. The code would be the same with
  // it, since MapError prefers the queue name.
  if (!r) ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName}, {"queueName", &request.QueueName});
  return api::GetQueueConfiguration200JSONResponse{std::move(*r)};
}

namespace {
// The common path of disabling, enabling, pausing and resuming a queue. `Request` may be any type
// with BrokerName, AddressName and QueueName. The returned error is already logged and mapped, so
// callers pass it on unchanged.
template <class Request>
Status Op(QueueService& q, const log::Logger& logger, Context& ctx, const Request& r, const char* operation,
          const char* message) {
  // `operation` is handed on exactly as the caller wrote it, including any signature.
  auto st = q.QueueOperation(ctx, r.BrokerName, r.AddressName, r.QueueName, operation);
  if (!st) {
    logger.Error(message, {log::Err(st.error())});
    return Fail(
        MapError(&logger, st.error(),
                 Names({{"brokerName", &r.BrokerName}, {"addressName", &r.AddressName}, {"queueName", &r.QueueName}})));
  }
  return {};
}
}  // namespace

Result<api::DisableQueueResponseObject> Handler::DisableQueue(Context& ctx, api::DisableQueueRequestObject request) {
  // The macro leaves with the mapped error from Op; the response is built only on success.
  ZEVU_RETURN_IF_ERROR(Op(*queues_, logger_, ctx, request, "disable", "failed to disable artemis queue"));
  return api::DisableQueue200Response{};
}

Result<api::EnableQueueResponseObject> Handler::EnableQueue(Context& ctx, api::EnableQueueRequestObject request) {
  // The counterpart of DisableQueue, differing only in the operation and the log text.
  ZEVU_RETURN_IF_ERROR(Op(*queues_, logger_, ctx, request, "enable", "failed to enable artemis queue"));
  return api::EnableQueue200Response{};
}

Result<api::PauseQueueResponseObject> Handler::PauseQueue(Context& ctx, api::PauseQueueRequestObject request) {
  // Named with its empty parameter list, while the other three operations go by their bare names.
  // The spelling reaches the service as it stands, so it is not just a label.
  ZEVU_RETURN_IF_ERROR(Op(*queues_, logger_, ctx, request, "pause()", "failed to pause artemis queue"));
  return api::PauseQueue200Response{};
}

Result<api::ResumeQueueResponseObject> Handler::ResumeQueue(Context& ctx, api::ResumeQueueRequestObject request) {
  ZEVU_RETURN_IF_ERROR(Op(*queues_, logger_, ctx, request, "resume", "failed to resume artemis queue"));
  return api::ResumeQueue200Response{};
}

Result<api::PurgeQueueResponseObject> Handler::PurgeQueue(Context& ctx, api::PurgeQueueRequestObject request) {
  // Does not go through Op, because a purge has a result to return and Op gives only a status.
  auto r = queues_->PurgeQueue(ctx, request.BrokerName, request.AddressName, request.QueueName);
  if (!r) {
    logger_.Error("failed to purge artemis queue", {log::Err(r.error())});
    ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName},
                      {"queueName", &request.QueueName});
  }
  return api::PurgeQueue200JSONResponse{*r};
}

Result<api::GetQueueConfigurationReviewResponseObject> Handler::GetQueueConfigurationReview(
    Context& ctx, api::GetQueueConfigurationReviewRequestObject request) {
  auto r = queues_->GetQueueConfigurationReview(ctx, request.BrokerName, request.AddressName, request.QueueName);
  if (!r) {
    // Not logged here: with a queue named, MapError does not log the failure either, so it shows
    // only in the answer.
    ZEVU_ARTEMIS_FAIL(r.error(), {"brokerName", &request.BrokerName}, {"addressName", &request.AddressName},
                      {"queueName", &request.QueueName});
  }
  return api::GetQueueConfigurationReview200JSONResponse{std::move(*r)};
}

}  // namespace zevu::artemis
