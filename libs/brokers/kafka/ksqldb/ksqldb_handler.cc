/*
 * Each operation passes the request's broker and names to one KsqlService call and turns the
 * outcome into a typed answer or a mapped error. Nothing is retried or kept between calls. The
 * three lists arrive whole and are cut to a page here, so the service has to apply search and
 * order before it returns them. The two execute operations first refuse a body without text, which
 * is what lets them dereference it afterwards.
 */
#include "libs/brokers/kafka/ksqldb/ksqldb_handler.h"

#include "api/gen/ksqldb/types.h"
#include "libs/brokers/kafka/errors.h"

namespace zevu::kafka {
namespace {

// Service failures pass through here so that the answer names the broker. The brokerName detail is
// left out when the request's broker name is empty.
Error Mapped(const Error& err, const std::string& broker) {
  apierror::Details details;
  if (!broker.empty()) details["brokerName"] = broker;
  return KafkaKsqlHTTPError(nullptr, err, details);
}

// An absent order stays absent, so the default is left to the service; a given one is handed on as
// its text.
std::optional<std::string> Order(const std::optional<api::SortOrder>& o) {
  if (!o) return std::nullopt;
  return o->str();
}

// Response comes first because it cannot be deduced and the caller names it; List is deduced from
// the argument. 23 items with page 3 and 10 per page give the items at index 20 to 22 and a
// pageCount of 3; an empty list gives a pageCount of 1.
template <class Response, class List>
Response PageOf(List list, const std::optional<int64_t>& page, const std::optional<int64_t>& per_page) {
  Response r;
  auto [items, pages] = ksql::Paginate(std::move(list.items), page, per_page);
  r.items = std::move(items);
  r.pageCount = pages;
  // Warnings are not paged: each page carries all of them, and with none the field stays unset.
  if (!list.warnings.empty()) r.warnings = std::move(list.warnings);
  return r;
}

// The order of the tests matters, since each one makes the next dereference valid. Text of only
// spaces is not empty here and goes on to the service.
bool NoKsql(const std::optional<api::KsqlRequestDto>& body) { return !body || !body->ksql || body->ksql->empty(); }

}  // namespace

KsqlHandler::KsqlHandler(std::shared_ptr<KsqlService> service) : service_(std::move(service)) {}

Result<api::GetStreamsResponseObject> KsqlHandler::GetStreams(Context& ctx, api::GetStreamsRequestObject req) {
  auto list = service_->ListStreams(ctx, req.BrokerName, req.Params.Search.value_or(""), Order(req.Params.SortOrder));
  if (!list) return std::unexpected(Mapped(list.error(), req.BrokerName));
  return PageOf<api::GetStreams200JSONResponse>(std::move(*list), req.Params.Page, req.Params.PerPage);
}

Result<api::GetTablesResponseObject> KsqlHandler::GetTables(Context& ctx, api::GetTablesRequestObject req) {
  auto list = service_->ListTables(ctx, req.BrokerName, req.Params.Search.value_or(""), Order(req.Params.SortOrder));
  if (!list) return std::unexpected(Mapped(list.error(), req.BrokerName));
  return PageOf<api::GetTables200JSONResponse>(std::move(*list), req.Params.Page, req.Params.PerPage);
}

Result<api::GetQueriesResponseObject> KsqlHandler::GetQueries(Context& ctx, api::GetQueriesRequestObject req) {
  auto list = service_->ListQueries(ctx, req.BrokerName, req.Params.Search.value_or(""), Order(req.Params.SortOrder));
  if (!list) return std::unexpected(Mapped(list.error(), req.BrokerName));
  return PageOf<api::GetQueries200JSONResponse>(std::move(*list), req.Params.Page, req.Params.PerPage);
}

Result<api::GetStreamResponseObject> KsqlHandler::GetStream(Context& ctx, api::GetStreamRequestObject req) {
  // Describe takes a stream or a table alike, so a table's name given here is answered too.
  auto d = service_->Describe(ctx, req.BrokerName, req.StreamName);
  if (!d) return std::unexpected(Mapped(d.error(), req.BrokerName));
  return api::GetStream200JSONResponse{std::move(*d)};
}

Result<api::GetTableResponseObject> KsqlHandler::GetTable(Context& ctx, api::GetTableRequestObject req) {
  auto d = service_->Describe(ctx, req.BrokerName, req.TableName);
  if (!d) return std::unexpected(Mapped(d.error(), req.BrokerName));
  return api::GetTable200JSONResponse{std::move(*d)};
}

Result<api::GetQueryResponseObject> KsqlHandler::GetQuery(Context& ctx, api::GetQueryRequestObject req) {
  auto d = service_->GetQuery(ctx, req.BrokerName, req.QueryName);
  if (!d) return std::unexpected(Mapped(d.error(), req.BrokerName));
  return api::GetQuery200JSONResponse{std::move(*d)};
}

Result<api::DeleteStreamResponseObject> KsqlHandler::DeleteStream(Context& ctx, api::DeleteStreamRequestObject req) {
  if (Status st = service_->DropStream(ctx, req.BrokerName, req.StreamName); !st) {
    return std::unexpected(Mapped(st.error(), req.BrokerName));
  }
  return api::DeleteStream200Response{};
}

Result<api::DeleteTableResponseObject> KsqlHandler::DeleteTable(Context& ctx, api::DeleteTableRequestObject req) {
  if (Status st = service_->DropTable(ctx, req.BrokerName, req.TableName); !st) {
    return std::unexpected(Mapped(st.error(), req.BrokerName));
  }
  return api::DeleteTable200Response{};
}

Result<api::DeleteQueryResponseObject> KsqlHandler::DeleteQuery(Context& ctx, api::DeleteQueryRequestObject req) {
  if (Status st = service_->TerminateQuery(ctx, req.BrokerName, req.QueryId); !st) {
    return std::unexpected(Mapped(st.error(), req.BrokerName));
  }
  return api::DeleteQuery200Response{};
}

Result<api::PauseQueryResponseObject> KsqlHandler::PauseQuery(Context& ctx, api::PauseQueryRequestObject req) {
  if (Status st = service_->PauseQuery(ctx, req.BrokerName, req.QueryId); !st) {
    return std::unexpected(Mapped(st.error(), req.BrokerName));
  }
  return api::PauseQuery200Response{};
}

Result<api::ResumeQueryResponseObject> KsqlHandler::ResumeQuery(Context& ctx, api::ResumeQueryRequestObject req) {
  if (Status st = service_->ResumeQuery(ctx, req.BrokerName, req.QueryId); !st) {
    return std::unexpected(Mapped(st.error(), req.BrokerName));
  }
  return api::ResumeQuery200Response{};
}

Result<api::ExecuteQueryResponseObject> KsqlHandler::ExecuteQuery(Context& ctx, api::ExecuteQueryRequestObject req) {
  if (NoKsql(req.Body)) return std::unexpected(KafkaValidationError("request body ksql is required", "ksql"));
  // A statement that ksqlDB refuses can come back as a result with its error field set, and that
  // answers 200; only a failed call reaches the mapping.
  auto r = service_->ExecuteQuery(ctx, req.BrokerName, *req.Body->ksql);
  if (!r) return std::unexpected(Mapped(r.error(), req.BrokerName));
  return api::ExecuteQuery200JSONResponse{std::move(*r)};
}

Result<api::ExecuteStatementResponseObject> KsqlHandler::ExecuteStatement(Context& ctx,
                                                                          api::ExecuteStatementRequestObject req) {
  if (NoKsql(req.Body)) return std::unexpected(KafkaValidationError("request body ksql is required", "ksql"));
  // The result holds an entry for each statement, with its own error if it was refused, so one
  // refused statement still leaves the answer at 200.
  auto r = service_->ExecuteStatement(ctx, req.BrokerName, *req.Body->ksql);
  if (!r) return std::unexpected(Mapped(r.error(), req.BrokerName));
  return api::ExecuteStatement200JSONResponse{std::move(*r)};
}

}  // namespace zevu::kafka
