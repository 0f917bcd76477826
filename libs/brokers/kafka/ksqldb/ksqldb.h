// ksqlDB's answers read into the interface's records, the statement
// check and split of the statement operation, names made safe for a
// statement, and the paging shared by the ksqlDB and Kafka Connect lists.
// Pure functions: no state, safe from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/KsqlQueryDescriptionDto.h"
#include "libs/common/model/gen/KsqlQueryDto.h"
#include "libs/common/model/gen/KsqlQueryResultDto.h"
#include "libs/common/model/gen/KsqlResourceDescriptionDto.h"
#include "libs/common/model/gen/KsqlResourceDto.h"
#include "libs/common/model/gen/KsqlStatementResultDto.h"

namespace zevu::kafka::ksql {

// A query answer keeps at most this many rows, read from lines of at most
// kMaxQueryLine bytes.
inline constexpr size_t kMaxQueryRows = 5000;
inline constexpr size_t kMaxQueryLine = size_t{16} << 20;

struct SourceList {
  std::vector<api::KsqlResourceDto> items;
  std::vector<std::string> warnings;
};
struct QueryList {
  std::vector<api::KsqlQueryDto> items;
  std::vector<std::string> warnings;
};

// Answers of "/ksql": each is a JSON array whose first element is read.
// "[]" fails with "empty ksql response"; a body that is no array, or a
// member of another JSON type than ksqlDB writes, fails with the decoder's
// error.
Result<SourceList> ParseSourceDescriptionsResponse(std::string_view body);             // SHOW STREAMS|TABLES EXTENDED
Result<QueryList> ParseQueriesResponse(std::string_view body);                         // SHOW QUERIES
Result<api::KsqlResourceDescriptionDto> ParseDescribeResponse(std::string_view body);  // DESCRIBE x EXTENDED
Result<api::KsqlQueryDescriptionDto> ParseExplainResponse(std::string_view body);      // EXPLAIN x
// A statement's answer: status 400 or more is the error text of
// KsqlHTTPError; else one entry with "sql" and "warnings".
Result<std::vector<api::KsqlStatementResultDto>> ParseStatementResponse(std::string_view body, long status);

// Whether a statement's answer is an empty list of entities ("[]"), as
// ksqlDB gives for a statement that ran and has nothing to report.
bool AcceptedWithoutEntity(std::string_view body);

// The answer of "/query": one JSON object a line (the header with the
// schema, rows, a final message), also as ksqlDB writes it inside one JSON
// array ("[" before the first object, "," after each, "]" at the end).
// Undecodable lines are skipped; at most kMaxQueryRows rows are kept; a
// line longer than kMaxQueryLine fails.
Result<api::KsqlQueryResultDto> ParseQueryStreamBody(std::string_view body);

// The column names of a query's schema text ("`A` INTEGER, `B` STRING").
std::vector<std::string> ColumnNamesFromSchema(std::string_view schema);

// The text of a number as ksqlDB's statistics show it: the shortest decimal
// form that reads back as the same double, in exponent form ("1e+06") when
// the decimal exponent is below -4 or 6 and above.
std::string NumberText(double v);

// The statement operation's check of one statement: "empty sql" when blank;
// a statement whose command is LIST, SHOW, DESCRIBE or EXPLAIN is refused
// ("unsupported command contains %s; use dedicated API endpoints for
// SHOW/DESCRIBE/EXPLAIN"): their answers have dedicated operations.
Status ValidateStatementSQL(std::string_view sql);

// The statements of a text, split at ";" outside string literals ('...'
// with '' inside), quoted identifiers (`...`, "...") and comments (-- to
// the end of the line, /* ... */). Each is trimmed; pieces that hold
// nothing but white space and comments are left out. No ";" is kept.
std::vector<std::string> SplitStatements(std::string_view text);

// A name from a request as it goes into a statement: a plain identifier
// (letters, digits and "_", not starting with a digit, not a word ksqlDB
// reads as part of the command, such as ALL) as it stands; anything else
// between backticks, a backtick inside doubled. Nothing a name holds can
// end the statement or start another.
std::string Identifier(std::string_view name);

// One page of `items` and the page count: page 1 and size 10 when absent
// or below 1; the count is at least 1; a page past the end is empty.
template <class T>
std::pair<std::vector<T>, int64_t> Paginate(std::vector<T> items, std::optional<int64_t> page,
                                            std::optional<int64_t> per_page) {
  const int64_t p = std::max<int64_t>(page.value_or(1), 1);
  const int64_t size = per_page.value_or(10) < 1 ? 10 : per_page.value_or(10);
  const auto n = static_cast<int64_t>(items.size());
  int64_t pages = n / size + (n % size != 0 ? 1 : 0);
  if (pages == 0) pages = 1;
  if (n == 0 || p - 1 >= pages) return {{}, pages};
  const int64_t first = (p - 1) * size;  // below n: p - 1 < pages
  if (first >= n) return {{}, pages};
  const int64_t last = first + std::min(size, n - first);
  std::vector<T> out(std::make_move_iterator(items.begin() + first), std::make_move_iterator(items.begin() + last));
  return {std::move(out), pages};
}

}  // namespace zevu::kafka::ksql
