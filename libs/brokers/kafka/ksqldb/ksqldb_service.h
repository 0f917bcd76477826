// The ksqlDB view of a Kafka broker: the streams, tables and persistent
// queries of the ksqlDB server its settings name, statements and queries
// run on it. Every operation looks the broker up, makes its own client and
// drops it at the end; names from a request reach a statement only through
// ksql::Identifier, so no request runs a statement it did not ask for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/kafka/ksqldb/ksqldb.h"
#include "libs/brokers/kafka/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::kafka {

class KsqlClient;

class KsqlService {
 public:
  explicit KsqlService(std::shared_ptr<const KafkaBrokerStorage> storage);

  // Searched (the name contains the lower-cased text) and sorted by name,
  // descending only for exactly "DESC".
  Result<ksql::SourceList> ListStreams(const Context& ctx, const std::string& broker, const std::string& search,
                                       const std::optional<std::string>& sort_order) const;
  Result<ksql::SourceList> ListTables(const Context& ctx, const std::string& broker, const std::string& search,
                                      const std::optional<std::string>& sort_order) const;
  // A stream or a table (either describes both kinds).
  Result<api::KsqlResourceDescriptionDto> Describe(const Context& ctx, const std::string& broker,
                                                   const std::string& name) const;
  Status DropStream(const Context& ctx, const std::string& broker, const std::string& name) const;
  Status DropTable(const Context& ctx, const std::string& broker, const std::string& name) const;
  // Searched and sorted by id.
  Result<ksql::QueryList> ListQueries(const Context& ctx, const std::string& broker, const std::string& search,
                                      const std::optional<std::string>& sort_order) const;
  Result<api::KsqlQueryDescriptionDto> GetQuery(const Context& ctx, const std::string& broker,
                                                const std::string& id) const;
  Status TerminateQuery(const Context& ctx, const std::string& broker, const std::string& id) const;
  Status PauseQuery(const Context& ctx, const std::string& broker, const std::string& id) const;
  Status ResumeQuery(const Context& ctx, const std::string& broker, const std::string& id) const;
  // ksqlDB's refusal or an unreadable answer is the result's "error".
  Result<api::KsqlQueryResultDto> ExecuteQuery(const Context& ctx, const std::string& broker,
                                               const std::string& ksql) const;
  // One entry a statement of the text; a refused or failing one carries its
  // "error" and the next is still sent. A transport failure ends it all.
  Result<std::vector<api::KsqlStatementResultDto>> ExecuteStatement(const Context& ctx, const std::string& broker,
                                                                    const std::string& ksql) const;

 private:
  Result<KsqlClient> ClientFor(const std::string& broker) const;
  Result<std::string> PostOk(const Context& ctx, const std::string& broker, const std::string& statement) const;
  std::shared_ptr<const KafkaBrokerStorage> storage_;
};

}  // namespace zevu::kafka
