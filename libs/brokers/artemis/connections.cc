/*
 * Lists a broker's connections, sessions, consumers and producers, and closes the first three by
 * id. A call starts by resolving the broker name to a runtime with RuntimeByName, then runs a
 * management operation through ExecBroker; most listings come back as a JSON text that Listing
 * parses and a Decode function turns into records. Filters run here, on the complete listing, and
 * the surviving records are copied into API DTOs. Nothing is kept between calls, so each call asks
 * the broker again, and the first failing step ends it with that step's error.
 */
#include <algorithm>
#include <ctime>

#include "libs/brokers/artemis/services.h"
#include "libs/common/json/local_time.h"

namespace zevu::artemis {

// The instant is not shifted: only the offset of the process's time zone is added to it. The
// offset is looked up for this very time, so summer and winter dates can differ; a zone two hours
// ahead of UTC gives 7200. The nanoseconds come from `t`, since std::tm stops at whole seconds.
api::Timestamp LocalTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  auto ns = std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
  return api::Timestamp::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(ns.time_since_epoch()),
                                 static_cast<int32_t>(tm.tm_gmtoff));
}

std::optional<api::Timestamp> TimeFromMillis(int64_t ms) {
  // Zero or a negative count means that no time is known: the field stays absent instead of
  // showing 1970.
  if (ms <= 0) return std::nullopt;
  return json::LocalTimeFromMillis(ms);
}

namespace {

// Lets the DTOs tell "no value" from a value: the records hold plain strings, the API fields are
// optional.
std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Without a search each record passes; with one, a single field that contains it is enough. The
// list holds bare pointers, which must not be null and need to live only for the call.
bool Matches(const std::optional<std::string>& search, std::initializer_list<const std::string*> fields) {
  if (!search) return true;
  for (const std::string* f : fields) {
    if (ContainsFold(*f, *search)) return true;
  }
  return false;
}

// `sessions` stays optional down to the DTO: absent means that no session list was found for the
// connection, which is not the same as an empty list.
api::ConnectionDto MakeConnection(const Connection& c, std::optional<std::vector<std::string>> sessions) {
  api::ConnectionDto d;
  d.address = NonEmpty(c.Address);
  d.creation = TimeFromMillis(c.Timestamp);
  d.id = c.ID;
  d.implementation = NonEmpty(c.Implementation);
  d.sessionCount = c.SessionCount;
  d.sessionIds = std::move(sessions);
  return d;
}

// A listing operation's answer: a JSON text of records.
Result<Value> Listing(const Value& answer) {
  // Two levels: a text that cannot be parsed is an error, while a parse that yields nothing
  // becomes a default Value, which the caller hands to its decoder.
  ZEVU_ASSIGN_OR_RETURN(auto parsed, ParseJsonString(answer));
  return parsed ? std::move(*parsed) : Value();
}

}  // namespace

ClientService::ClientService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

// Takes a resolved runtime instead of a name, so that a caller can use the same runtime for its
// follow-up operations.
Result<std::vector<Connection>> ClientService::ListConnections(const Context& ctx, const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto answer, brokers_->ExecBroker(ctx, rt, "listConnectionsAsJSON", {}));
  ZEVU_ASSIGN_OR_RETURN(auto list, Listing(answer));
  return DecodeConnections(list);
}

Result<Page<api::ConnectionDto>> ClientService::GetConnectionsPage(const Context& ctx, const std::string& broker,
                                                                   const std::optional<std::string>& search,
                                                                   std::optional<int64_t> page,
                                                                   std::optional<int64_t> per_page) {
  // The order keeps the session lookup small: filter first, cut the page next, and ask for
  // sessions last. If 40 of 500 connections match and a page holds 10, the lookup gets 10 ids.
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto all, ListConnections(ctx, rt));
  std::vector<Connection> kept;
  for (auto& c : all) {
    // The fields are compared before the move, and `all` is not read again afterwards.
    if (Matches(search, {&c.ID, &c.Address, &c.Implementation})) kept.push_back(std::move(c));
  }
  Page<Connection> cut = Paginate(std::move(kept), page, per_page);
  std::vector<std::string> ids;
  for (const auto& c : cut.items) ids.push_back(c.ID);
  // One call for the whole page, answered as a map by connection id; GetConnections makes a call
  // for each connection instead.
  ZEVU_ASSIGN_OR_RETURN(auto sessions, brokers_->ListConnectionSessions(ctx, rt, ids));
  Page<api::ConnectionDto> out;
  out.page_count = cut.page_count;
  for (const auto& c : cut.items) {
    std::optional<std::vector<std::string>> s;
    // A connection that the map does not hold keeps its session ids absent and still appears on
    // the page.
    if (auto it = sessions.find(c.ID); it != sessions.end()) s = it->second;
    out.items.push_back(MakeConnection(c, std::move(s)));
  }
  return out;
}

Result<std::vector<api::ConnectionDto>> ClientService::GetConnections(const Context& ctx, const std::string& broker,
                                                                      const std::optional<std::string>& search) {
  // Unlike the paged form, this one asks for the sessions connection by connection: 30 connections
  // take one listing and 30 session calls. A single failed call fails the whole result.
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto all, ListConnections(ctx, rt));
  std::vector<api::ConnectionDto> out;
  for (const auto& c : all) {
    ZEVU_ASSIGN_OR_RETURN(auto answer, brokers_->ExecBroker(ctx, rt, "listSessions(java.lang.String)", {Value(c.ID)}));
    api::ConnectionDto d = MakeConnection(c, NormalizeStringList(answer));
    // Tested after the session call, so a search shortens the answer but not the number of calls.
    if (Matches(search, {&c.ID, &c.Address, &c.Implementation})) out.push_back(std::move(d));
  }
  return out;
}

Status ClientService::CloseConnection(const Context& ctx, const std::string& broker, const std::string& id) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  // The broker answers a close of an unknown id without an error: look the
  // connection up first, and take a false answer as "not there" as well.
  ZEVU_ASSIGN_OR_RETURN(auto all, ListConnections(ctx, rt));
  // An exact, case-sensitive comparison, unlike the searches: a close must hit one known id.
  bool known = std::any_of(all.begin(), all.end(), [&](const Connection& c) { return c.ID == id; });
  // The sentinel inside the error is what MapError looks for to answer CONNECTION_NOT_FOUND; the
  // text carries the id.
  if (!known) return Fail(Error("connection not found: " + id, Error(kErrConnectionNotFound)));
  ZEVU_ASSIGN_OR_RETURN(auto answer, brokers_->ExecBroker(ctx, rt, "closeConnectionWithID", {Value(id)}));
  // Covers a connection that went away between the lookup and the close. Only a boolean false
  // counts: for an answer of another type `closed` is null and the close is taken as done.
  if (const bool* closed = answer.AsBool(); closed != nullptr && !*closed) {
    return Fail(Error("connection not found: " + id, Error(kErrConnectionNotFound)));
  }
  return {};
}

Result<std::vector<api::SessionDto>> ClientService::GetSessions(const Context& ctx, const std::string& broker,
                                                                const std::string& connection_id,
                                                                const std::optional<std::string>& search) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  // An empty connection id selects the sessions of the whole broker, any other id those of one
  // connection. Both answers have the same form and share the code below.
  Result<Value> answer = connection_id.empty()
                             ? brokers_->ExecBroker(ctx, rt, "listAllSessionsAsJSON", {})
                             : brokers_->ExecBroker(ctx, rt, "listSessionsAsJSON", {Value(connection_id)});
  if (!answer) return Fail(answer.error());
  ZEVU_ASSIGN_OR_RETURN(auto list, Listing(*answer));
  ZEVU_ASSIGN_OR_RETURN(auto sessions, DecodeSessions(list));
  // The owner of a session is found through the connections' session ids. The search is left out
  // here because it is meant for sessions: a filtered connection list would leave matching
  // sessions without their connection.
  ZEVU_ASSIGN_OR_RETURN(auto connections, GetConnections(ctx, broker, std::nullopt));
  std::vector<api::SessionDto> out;
  for (const auto& s : sessions) {
    api::SessionDto d;
    // The loop has no break: should two connections list the same session, the later one wins. A
    // session that no connection lists is still returned, with connectionId left as constructed.
    for (const auto& c : connections) {
      if (!c.sessionIds) continue;
      if (std::find(c.sessionIds->begin(), c.sessionIds->end(), s.ID) != c.sessionIds->end()) d.connectionId = c.id;
    }
    d.consumerCount = s.ConsumerCount;
    d.creation = TimeFromMillis(s.Timestamp);
    d.id = s.ID;
    d.metadata = s.Metadata;
    d.user = NonEmpty(s.Principal);
    // Looks at the id, the user and both keys and values of the metadata; one hit is enough. The
    // connection id is not searched.
    if (search) {
      bool hit = ContainsFold(s.ID, *search) || ContainsFold(s.Principal, *search);
      for (const auto& [k, v] : s.Metadata) hit = hit || ContainsFold(k, *search) || ContainsFold(v, *search);
      if (!hit) continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

Status ClientService::CloseSession(const Context& ctx, const std::string& broker, const std::string& connection_id,
                                   const std::string& session_id) {
  // The answer's value is dropped, so an error from ExecBroker is the only failure reported;
  // CloseConnection, by contrast, reads its answer.
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  // Overloaded (with and without a "force" flag): named by its signature.
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "closeSessionWithID(java.lang.String,java.lang.String)",
                                                     {Value(connection_id), Value(session_id)}));
  (void)v;
  return {};
}

Result<std::vector<api::ConsumerDto>> ClientService::GetConsumers(const Context& ctx, const std::string& broker,
                                                                  const std::string& address, const std::string& queue,
                                                                  const std::optional<std::string>& search) {
  // Fetches the consumers of the whole broker and narrows them here. An empty `address` or `queue`
  // means no narrowing by it.
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto answer, brokers_->ExecBroker(ctx, rt, "listAllConsumersAsJSON", {}));
  ZEVU_ASSIGN_OR_RETURN(auto list, Listing(answer));
  ZEVU_ASSIGN_OR_RETURN(auto consumers, DecodeConsumers(list));
  // The address of a consumer is taken from this map, by queue name.
  ZEVU_ASSIGN_OR_RETURN(auto addresses, brokers_->ListQueueAddressesByQueueName(ctx, rt));
  // A reference into the runtime's broker, so `rt` has to stay alive through the loop.
  const std::string& management = rt.broker->ManagementAddress;
  std::vector<api::ConsumerDto> out;
  for (const auto& c : consumers) {
    // Hides consumers whose queue name contains the management address in any letter case. With no
    // such address configured nothing is hidden.
    if (!management.empty() && ContainsFold(c.QueueName, management)) continue;
    auto it = addresses.find(c.QueueName);
    std::optional<std::string> addr;
    if (it != addresses.end()) addr = it->second;
    // A queue missing from the map has no address, and an empty optional differs from any string:
    // its consumer is dropped when an address is asked for, and otherwise kept without
    // addressName.
    if (!address.empty() && addr != address) continue;
    if (!queue.empty() && c.QueueName != queue) continue;
    if (!Matches(search, {&c.ID, &c.ConnectionID, &c.SessionID})) continue;
    api::ConsumerDto d;
    d.addressName = addr;
    d.browseOnly = c.BrowseOnly;
    d.connectionId = NonEmpty(c.ConnectionID);
    d.creationTime = TimeFromMillis(c.CreationTime);
    d.deliveringCount = c.DeliveringCount;
    d.id = NonEmpty(c.ID);
    d.queueName = NonEmpty(c.QueueName);
    d.sessionId = NonEmpty(c.SessionID);
    out.push_back(std::move(d));
  }
  return out;
}

Result<bool> ClientService::CloseConsumer(const Context& ctx, const std::string& broker, const std::string& session_id,
                                          const std::string& consumer_id) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  // The broker closes a consumer by its session's name and its sequential
  // id, which its listing gives beside the consumer's id ("sequentialId";
  // brokers whose listing has none take the id itself).
  ZEVU_ASSIGN_OR_RETURN(auto answer, brokers_->ExecBroker(ctx, rt, "listAllConsumersAsJSON", {}));
  ZEVU_ASSIGN_OR_RETURN(auto list, Listing(answer));
  ZEVU_ASSIGN_OR_RETURN(auto consumers, DecodeConsumers(list));
  // Starts as the caller's id, which is sent when no record matches or the match has no sequential
  // id. For a record with id "a1" and sequential id "7" in the right session, "7" is sent.
  std::string id = consumer_id;
  for (const auto& c : consumers) {
    if (c.SessionID == session_id && c.ID == consumer_id && !c.SequentialID.empty()) id = c.SequentialID;
  }
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "closeConsumerWithID", {Value(session_id), Value(id)}));
  // True only if the broker confirms the close: boolean true, the text "true" in any letter case,
  // or "1". Text such as "yes" and other types give false, which the handler answers as consumer
  // not found.
  if (const bool* b = v.AsBool()) return *b;
  if (const std::string* s = v.AsString()) {
    std::string l;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char c : *s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l == "true" || *s == "1";
  }
  return false;
}

Result<std::vector<api::ProducerDto>> ClientService::GetProducers(const Context& ctx, const std::string& broker,
                                                                  const std::string& address,
                                                                  const std::optional<std::string>& search) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto answer, brokers_->ExecBroker(ctx, rt, "listProducersInfoAsJSON", {}));
  ZEVU_ASSIGN_OR_RETURN(auto list, Listing(answer));
  ZEVU_ASSIGN_OR_RETURN(auto producers, DecodeProducers(list));
  // As for consumers, but tested on the whole destination, before it is split.
  const std::string& management = rt.broker->ManagementAddress;
  std::vector<api::ProducerDto> out;
  for (const auto& p : producers) {
    if (!management.empty() && ContainsFold(p.Destination, management)) continue;
    // Address and queue come from the destination text itself, so no address map is fetched here.
    auto [addr, q] = SplitDestination(p.Destination);
    if (!address.empty() && addr != address) continue;
    // Searches the unsplit destination, so the queue part can match as well as the address part.
    if (!Matches(search, {&p.ConnectionID, &p.SessionID, &p.Destination, &p.LastUUIDSent})) continue;
    api::ProducerDto d;
    d.addressName = NonEmpty(addr);
    d.connectionId = NonEmpty(p.ConnectionID);
    d.lastUUIDSent = NonEmpty(p.LastUUIDSent);
    d.msgSent = p.MsgSent;
    d.queueName = NonEmpty(q);
    d.sessionId = NonEmpty(p.SessionID);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace zevu::artemis
