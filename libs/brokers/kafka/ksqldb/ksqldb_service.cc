/*
 * Turns operations on a broker's ksqlDB into HTTP posts and hands the answers to the ksql parsers.
 * The list, describe and single-object operations build one statement and send it through PostOk,
 * which takes a fresh client from ClientFor and makes a status of 400 or above an error, so their
 * parsers see accepted bodies only. ExecuteQuery and ExecuteStatement post for themselves, because
 * they report a refusal inside the result instead of failing. The lists are filtered and sorted
 * here after parsing, not by the server. The storage pointer is the only state kept between calls.
 */
#include "libs/brokers/kafka/ksqldb/ksqldb_service.h"

#include <algorithm>
#include <cctype>

#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/words.h"

namespace zevu::kafka {
namespace {

// Keeps the entries whose key, lower-cased, holds the lower-cased search
// text (an empty text keeps all), then sorts them stably by key.
template <class T, class Key>
void SearchAndSort(std::vector<T>& items, const std::string& search, const std::optional<std::string>& order, Key key) {
  // An empty needle is found at position 0 of every key, so this guard changes no result; it saves
  // the lower-casing.
  if (!search.empty()) {
    const std::string needle = Lower(search);
    std::erase_if(items, [&](const T& t) { return Lower(key(t)).find(needle) == std::string::npos; });
  }
  const bool desc = order && *order == "DESC";
  // Descending swaps the operands instead of negating the test: a negated "<" would hold for equal
  // keys too, which std::stable_sort does not allow. Keys are compared as they are, so "Zeta"
  // comes before "alpha" although the search ignores case.
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return desc ? key(b) < key(a) : key(a) < key(b); });
}

}  // namespace

KsqlService::KsqlService(std::shared_ptr<const KafkaBrokerStorage> storage)
    : storage_(std::move(storage)) {}

// An absent ksqlDB section and a blank url give the same error, while an unknown broker fails
// earlier with the storage's own error.
Result<KsqlClient> KsqlService::ClientFor(const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto record, storage_->GetBrokerByNameOrError(broker));
  // A reference into record, which therefore has to stay in scope until the client is made.
  const auto& props = record->KsqlDbProperties;
  if (!props || Blank(props->url)) return Fail("ksqldb is not configured for broker " + broker);
  return KsqlClient::New(props);
}

Result<std::string> KsqlService::PostOk(const Context& ctx, const std::string& broker,
                                        const std::string& statement) const {
  ZEVU_ASSIGN_OR_RETURN(KsqlClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(HttpAnswer a, client.PostKsql(ctx, statement));
  // A refusal by the server comes back as a successful post with a high status, so it needs this
  // check besides the transport one above.
  if (a.status >= 400) return Fail(KsqlHTTPError(a.status, a.body));
  return std::move(a.body);
}

Result<ksql::SourceList> KsqlService::ListStreams(const Context& ctx, const std::string& broker,
                                                  const std::string& search,
                                                  const std::optional<std::string>& sort_order) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, PostOk(ctx, broker, "SHOW STREAMS EXTENDED;"));
  ZEVU_ASSIGN_OR_RETURN(ksql::SourceList list, ksql::ParseSourceDescriptionsResponse(body));
  // An entry without a name counts as "": it comes first in ascending order and drops out under
  // any non-empty search.
  SearchAndSort(list.items, search, sort_order, [](const api::KsqlResourceDto& d) { return d.name.value_or(""); });
  return list;
}

Result<ksql::SourceList> KsqlService::ListTables(const Context& ctx, const std::string& broker,
                                                 const std::string& search,
                                                 const std::optional<std::string>& sort_order) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, PostOk(ctx, broker, "SHOW TABLES EXTENDED;"));
  ZEVU_ASSIGN_OR_RETURN(ksql::SourceList list, ksql::ParseSourceDescriptionsResponse(body));
  SearchAndSort(list.items, search, sort_order, [](const api::KsqlResourceDto& d) { return d.name.value_or(""); });
  return list;
}

Result<api::KsqlResourceDescriptionDto> KsqlService::Describe(const Context& ctx, const std::string& broker,
                                                              const std::string& name) const {
  // Identifier quotes a name that cannot stand bare: my-stream is sent as DESCRIBE `my-stream`
  // EXTENDED;.
  ZEVU_ASSIGN_OR_RETURN(std::string body, PostOk(ctx, broker, "DESCRIBE " + ksql::Identifier(name) + " EXTENDED;"));
  return ksql::ParseDescribeResponse(body);
}

Status KsqlService::DropStream(const Context& ctx, const std::string& broker, const std::string& name) const {
  // Success is a status below 400; the answer's body is not parsed or passed on.
  ZEVU_RETURN_IF_ERROR(PostOk(ctx, broker, "DROP STREAM " + ksql::Identifier(name) + ";"));
  return {};
}

Status KsqlService::DropTable(const Context& ctx, const std::string& broker, const std::string& name) const {
  ZEVU_RETURN_IF_ERROR(PostOk(ctx, broker, "DROP TABLE " + ksql::Identifier(name) + ";"));
  return {};
}

Result<ksql::QueryList> KsqlService::ListQueries(const Context& ctx, const std::string& broker,
                                                 const std::string& search,
                                                 const std::optional<std::string>& sort_order) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, PostOk(ctx, broker, "SHOW QUERIES;"));
  ZEVU_ASSIGN_OR_RETURN(ksql::QueryList list, ksql::ParseQueriesResponse(body));
  SearchAndSort(list.items, search, sort_order, [](const api::KsqlQueryDto& d) { return d.id.value_or(""); });
  return list;
}

Result<api::KsqlQueryDescriptionDto> KsqlService::GetQuery(const Context& ctx, const std::string& broker,
                                                           const std::string& id) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, PostOk(ctx, broker, "EXPLAIN " + ksql::Identifier(id) + ";"));
  return ksql::ParseExplainResponse(body);
}

Status KsqlService::TerminateQuery(const Context& ctx, const std::string& broker, const std::string& id) const {
  ZEVU_RETURN_IF_ERROR(PostOk(ctx, broker, "TERMINATE " + ksql::Identifier(id) + ";"));
  return {};
}

Status KsqlService::PauseQuery(const Context& ctx, const std::string& broker, const std::string& id) const {
  ZEVU_RETURN_IF_ERROR(PostOk(ctx, broker, "PAUSE " + ksql::Identifier(id) + ";"));
  return {};
}

Status KsqlService::ResumeQuery(const Context& ctx, const std::string& broker, const std::string& id) const {
  ZEVU_RETURN_IF_ERROR(PostOk(ctx, broker, "RESUME " + ksql::Identifier(id) + ";"));
  return {};
}

Result<api::KsqlQueryResultDto> KsqlService::ExecuteQuery(const Context& ctx, const std::string& broker,
                                                          const std::string& ksql) const {
  // Checked before the broker lookup, so a blank text costs neither a storage read nor a request.
  if (Blank(ksql)) return Fail("empty ksql");
  ZEVU_ASSIGN_OR_RETURN(KsqlClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(HttpAnswer a, client.PostQuery(ctx, ksql));
  api::KsqlQueryResultDto out;
  // From here on a failure is a successful Result with "error" filled; only a failed lookup or
  // post makes the Result itself fail.
  if (a.status >= 400) {
    out.error = std::move(a.body);
    return out;
  }
  auto parsed = ksql::ParseQueryStreamBody(a.body);
  if (!parsed) {
    out.error = parsed.error().message();
    return out;
  }
  return std::move(*parsed);
}

Result<std::vector<api::KsqlStatementResultDto>> KsqlService::ExecuteStatement(const Context& ctx,
                                                                               const std::string& broker,
                                                                               const std::string& ksql) const {
  // Made once for the whole text, and before the split, so a broker without ksqlDB fails even when
  // the text holds no statement.
  ZEVU_ASSIGN_OR_RETURN(KsqlClient client, ClientFor(broker));
  std::vector<api::KsqlStatementResultDto> out;
  for (const std::string& piece : ksql::SplitStatements(ksql)) {
    // SplitStatements cuts the semicolon off, and it is put back for the check and the post.
    const std::string statement = piece + ";";
    if (Status ok = ksql::ValidateStatementSQL(statement); !ok) {
      out.push_back({.error = ok.error().message()});
      continue;
    }
    // Returning here discards the entries gathered so far, although their statements have already
    // been sent.
    ZEVU_ASSIGN_OR_RETURN(HttpAnswer a, client.PostKsql(ctx, statement));
    auto entry = ksql::ParseStatementResponse(a.body, a.status);
    // The status test keeps a refusal, which also parses to an error, from being listed as a
    // statement that ran.
    if (!entry && a.status < 400 && ksql::AcceptedWithoutEntity(a.body)) {
      // ksqlDB answers an accepted INSERT ... VALUES with no entity: it
      // ran, and says so by its status.
      out.push_back({.sql = statement});
      continue;
    }
    if (!entry) {
      out.push_back({.error = entry.error().message()});
      continue;
    }
    // One statement's answer may hold several entries, so the result can be longer than the list
    // of pieces.
    out.insert(out.end(), entry->begin(), entry->end());
  }
  return out;
}

}  // namespace zevu::kafka
