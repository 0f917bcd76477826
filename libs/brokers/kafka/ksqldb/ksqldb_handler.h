// The "ksqldb" area of the interface over KsqlService. Failures answer
// through the ksqlDB error mapping (errors.h) with the broker's name.
#pragma once

#include <memory>

#include "api/gen/ksqldb/operations.h"
#include "libs/brokers/kafka/ksqldb/ksqldb_service.h"

namespace zevu::kafka {

// Keeps nothing but the shared service: each override takes its request by value, makes at most
// one service call and answers with the typed response or an error. The execute operations make no
// call when the body has no text.
class KsqlHandler final : public api::KsqlDbOperations {
 public:
  // The service must not be null: the operations dereference it without a test.
  explicit KsqlHandler(std::shared_ptr<KsqlService> service);

  Result<api::GetQueriesResponseObject> GetQueries(Context& ctx, api::GetQueriesRequestObject request) override;
  Result<api::DeleteQueryResponseObject> DeleteQuery(Context& ctx, api::DeleteQueryRequestObject request) override;
  Result<api::PauseQueryResponseObject> PauseQuery(Context& ctx, api::PauseQueryRequestObject request) override;
  Result<api::ResumeQueryResponseObject> ResumeQuery(Context& ctx, api::ResumeQueryRequestObject request) override;
  // The request's QueryName goes to the service as the id that a query list gives, the same kind
  // of value that delete, pause and resume take as QueryId.
  Result<api::GetQueryResponseObject> GetQuery(Context& ctx, api::GetQueryRequestObject request) override;
  Result<api::GetStreamsResponseObject> GetStreams(Context& ctx, api::GetStreamsRequestObject request) override;
  Result<api::DeleteStreamResponseObject> DeleteStream(Context& ctx, api::DeleteStreamRequestObject request) override;
  Result<api::GetStreamResponseObject> GetStream(Context& ctx, api::GetStreamRequestObject request) override;
  Result<api::GetTablesResponseObject> GetTables(Context& ctx, api::GetTablesRequestObject request) override;
  Result<api::DeleteTableResponseObject> DeleteTable(Context& ctx, api::DeleteTableRequestObject request) override;
  Result<api::GetTableResponseObject> GetTable(Context& ctx, api::GetTableRequestObject request) override;
  Result<api::ExecuteQueryResponseObject> ExecuteQuery(Context& ctx, api::ExecuteQueryRequestObject request) override;
  Result<api::ExecuteStatementResponseObject> ExecuteStatement(Context& ctx,
                                                               api::ExecuteStatementRequestObject request) override;

 private:
  // Shared ownership keeps the service alive as long as the handler; the pointer is set once and
  // never reassigned.
  std::shared_ptr<KsqlService> service_;
};

}  // namespace zevu::kafka
