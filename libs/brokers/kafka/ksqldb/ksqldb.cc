/*
 * Turns ksqlDB answers into the API's records, and checks, splits and quotes statement text. A
 * "/ksql" answer is a JSON array: First decodes its leading element through the ReadValue of a
 * wire record, and a Parse function maps that record with the value rules for ids, states, window
 * types and statistics. A streamed query answer is read line by line instead, skipping lines it
 * cannot read. For statements, Code blanks quoted text and comments at equal length, so positions
 * found in the blanked copy can cut the original text. Nothing is kept between calls.
 */
#include "libs/brokers/kafka/ksqldb/ksqldb.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <span>

#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/json_fields.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/json/codec.h"

namespace zevu::kafka::ksql {
namespace {

using kafka::ReadFields;

// ---- wire records (keys as ksqlDB writes them) ----

struct StatusCountWire {
  std::map<std::string, int64_t> statuses;
};
// ksqlDB writes the counts as the object itself ({"RUNNING": 1}); an
// object holding them under "statuses" is read as well.
Status ReadValue(json::Reader& r, StatusCountWire& v) {
  // The value is taken as raw text first because its shape decides what gets decoded: {"RUNNING":
  // 1} is decoded whole, {"statuses": {"RUNNING": 1}} by its inner object. "statuses" must be the
  // sole key for the second form; with any other key beside it the object is decoded whole.
  json::RawValue raw;
  ZEVU_RETURN_IF_ERROR(json::ReadValue(r, raw));
  ZEVU_ASSIGN_OR_RETURN(json::RawObject obj, json::RawObject::Parse(raw.text(), "statusCountWire"));
  // counts is a view into raw or into obj, so both have to live until Decode has read it.
  std::string_view counts = raw.text();
  if (const std::string* inner = obj.Find("statuses"); inner && obj.members().size() == 1) counts = *inner;
  v.statuses.clear();
  return json::Decode(counts, v.statuses);
}

struct WarningWire {
  std::string message;
};
Status ReadValue(json::Reader& r, WarningWire& v) {
  static constexpr std::string_view kKeys[] = {"message"};
  return ReadFields(r, "warningWire", kKeys, v.message);
}

// The id stays raw until IdToString settles its form. A missing state or statusCount stays unset,
// which the mapping passes on as no state.
struct RunningQueryWire {
  json::RawValue id;
  std::string queryType, queryString;
  std::optional<std::string> state;
  std::vector<std::string> sinkKafkaTopics, sinks;
  std::optional<StatusCountWire> statusCount;
};
Status ReadValue(json::Reader& r, RunningQueryWire& v) {
  // Keys and members pair up by position, and this order differs from the order of the struct's
  // fields. Swapping "sinks" and "sinkKafkaTopics" on one side alone would still compile, since
  // both are lists of strings, and would exchange their contents.
  static constexpr std::string_view kKeys[] = {"id",    "queryType",       "queryString", "state",
                                               "sinks", "sinkKafkaTopics", "statusCount"};
  return ReadFields(r, "runningQueryWire", kKeys, v.id, v.queryType, v.queryString, v.state, v.sinks, v.sinkKafkaTopics,
                    v.statusCount);
}

struct SourceDescWire {
  std::string name, topic, keyFormat, valueFormat;
  std::optional<std::string> windowType;
  std::vector<RunningQueryWire> readQueries, writeQueries;
};
Status ReadValue(json::Reader& r, SourceDescWire& v) {
  static constexpr std::string_view kKeys[] = {"name",       "topic",       "keyFormat",   "valueFormat",
                                               "windowType", "readQueries", "writeQueries"};
  return ReadFields(r, "sourceDescWire", kKeys, v.name, v.topic, v.keyFormat, v.valueFormat, v.windowType,
                    v.readQueries, v.writeQueries);
}

struct SourceDescriptionsPayload {
  std::vector<SourceDescWire> sourceDescriptions;
  std::vector<WarningWire> warnings;
};
Status ReadValue(json::Reader& r, SourceDescriptionsPayload& v) {
  static constexpr std::string_view kKeys[] = {"sourceDescriptions", "warnings"};
  return ReadFields(r, "sourceDescriptionsPayload", kKeys, v.sourceDescriptions, v.warnings);
}

// The schema is kept as raw JSON because MapFields accepts an object as well as other values
// there.
struct FieldWire {
  std::string name;
  json::RawValue schema;
};
Status ReadValue(json::Reader& r, FieldWire& v) {
  static constexpr std::string_view kKeys[] = {"name", "schema"};
  return ReadFields(r, "fieldWire", kKeys, v.name, v.schema);
}

// The value may be of any JSON type, so it is kept raw and StatValue turns it into text.
struct StatWire {
  std::string name;
  json::RawValue value;
  std::optional<int64_t> timestamp;
};
Status ReadValue(json::Reader& r, StatWire& v) {
  static constexpr std::string_view kKeys[] = {"name", "value", "timestamp"};
  return ReadFields(r, "statWire", kKeys, v.name, v.value, v.timestamp);
}

// A key missing from the answer leaves its member untouched, so the initial zeros and false here
// are what the caller then sees. sourceConstraints is optional to keep "not sent" apart from an
// empty list.
struct SourceDetailWire {
  std::string statement, topic, type;
  std::vector<FieldWire> fields;
  int64_t partitions = 0, replication = 0;
  bool extended = false;
  std::optional<std::string> timestamp;
  std::vector<StatWire> clusterStatistics, clusterErrorStats;
  std::optional<std::vector<std::string>> sourceConstraints;
  std::vector<RunningQueryWire> readQueries, writeQueries;
};
Status ReadValue(json::Reader& r, SourceDetailWire& v) {
  static constexpr std::string_view kKeys[] = {"statement",
                                               "topic",
                                               "type",
                                               "fields",
                                               "partitions",
                                               "replication",
                                               "extended",
                                               "timestamp",
                                               "clusterStatistics",
                                               "clusterErrorStats",
                                               "sourceConstraints",
                                               "readQueries",
                                               "writeQueries"};
  return ReadFields(r, "sourceDetailWire", kKeys, v.statement, v.topic, v.type, v.fields, v.partitions, v.replication,
                    v.extended, v.timestamp, v.clusterStatistics, v.clusterErrorStats, v.sourceConstraints,
                    v.readQueries, v.writeQueries);
}

struct SourceDescriptionEntity {
  SourceDetailWire sourceDescription;
  std::vector<WarningWire> warnings;
};
Status ReadValue(json::Reader& r, SourceDescriptionEntity& v) {
  static constexpr std::string_view kKeys[] = {"sourceDescription", "warnings"};
  return ReadFields(r, "sourceDescriptionEntity", kKeys, v.sourceDescription, v.warnings);
}

// Unlike RunningQueryWire this entry has no state of its own; its state is derived from
// statusCount by PickQueryState.
struct QueryEntryWire {
  json::RawValue id;
  std::string queryString, queryType;
  std::vector<std::string> sinks, sinkKafkaTopics;
  std::optional<StatusCountWire> statusCount;
};
Status ReadValue(json::Reader& r, QueryEntryWire& v) {
  static constexpr std::string_view kKeys[] = {"id",    "queryString",     "queryType",
                                               "sinks", "sinkKafkaTopics", "statusCount"};
  return ReadFields(r, "queryEntryWire", kKeys, v.id, v.queryString, v.queryType, v.sinks, v.sinkKafkaTopics,
                    v.statusCount);
}

struct QueriesPayload {
  std::vector<QueryEntryWire> queries;
  std::vector<WarningWire> warnings;
};
Status ReadValue(json::Reader& r, QueriesPayload& v) {
  static constexpr std::string_view kKeys[] = {"queries", "warnings"};
  return ReadFields(r, "queriesPayload", kKeys, v.queries, v.warnings);
}

struct QueryErrWire {
  std::string errorMessage, type;
  std::optional<int64_t> timestamp;
};
Status ReadValue(json::Reader& r, QueryErrWire& v) {
  static constexpr std::string_view kKeys[] = {"errorMessage", "type", "timestamp"};
  return ReadFields(r, "queryErrWire", kKeys, v.errorMessage, v.type, v.timestamp);
}

struct QueryDetailWire {
  std::string statementText, queryType;
  std::vector<FieldWire> fields;
  std::vector<std::string> sources, sinks;
  std::optional<std::string> state, windowType, topology, executionPlan, consumerGroupId;
  // ksqlDB sends an object of the properties set for the query; some
  // versions send text.
  json::RawValue overriddenProperties;
  std::vector<QueryErrWire> queryErrors;
};
Status ReadValue(json::Reader& r, QueryDetailWire& v) {
  static constexpr std::string_view kKeys[] = {
      "statementText",   "queryType",  "fields",   "sources",       "sinks",
      "state",           "windowType", "topology", "executionPlan", "overriddenProperties",
      "consumerGroupId", "queryErrors"};
  return ReadFields(r, "queryDetailWire", kKeys, v.statementText, v.queryType, v.fields, v.sources, v.sinks, v.state,
                    v.windowType, v.topology, v.executionPlan, v.overriddenProperties, v.consumerGroupId,
                    v.queryErrors);
}

struct QueryDescriptionEntity {
  QueryDetailWire queryDescription;
  std::vector<WarningWire> warnings;
};
Status ReadValue(json::Reader& r, QueryDescriptionEntity& v) {
  static constexpr std::string_view kKeys[] = {"queryDescription", "warnings"};
  return ReadFields(r, "queryDescriptionEntity", kKeys, v.queryDescription, v.warnings);
}

// statementText is optional so that an answer without it gives a result whose sql is unset rather
// than empty.
struct ExecEntity {
  std::optional<std::string> statementText;
  std::vector<WarningWire> warnings;
};
Status ReadValue(json::Reader& r, ExecEntity& v) {
  static constexpr std::string_view kKeys[] = {"statementText", "warnings"};
  return ReadFields(r, "execEntity", kKeys, v.statementText, v.warnings);
}

// The first element of a "/ksql" answer, decoded as T.
template <class T>
Result<T> First(std::string_view body) {
  // The elements are split as raw values before one is decoded as T, so later elements need not
  // have T's shape; they are ignored. An empty array is an error here, and callers that accept one
  // can ask AcceptedWithoutEntity.
  std::vector<json::RawValue> all;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, all));
  if (all.empty()) return Fail("empty ksql response");
  // Value initialisation matters: members whose keys are missing keep what they start with.
  T out{};
  ZEVU_RETURN_IF_ERROR(json::DecodeValid(all.front().text(), out));
  return out;
}

// ---- value rules ----

std::vector<std::string> Warnings(const std::vector<WarningWire>& in) {
  // Warnings with an empty message are dropped, so a non-empty result means there is something to
  // show.
  std::vector<std::string> out;
  for (const auto& w : in) {
    if (!w.message.empty()) out.push_back(w.message);
  }
  return out;
}

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    // The cast is needed because isspace is undefined for a negative char, which bytes above 0x7F
    // can be.
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// Blanks anywhere and letter case are ignored, so " Push " gives PUSH. A type other than the two
// known ones gives no value rather than an error, and the rest of the record is still mapped.
std::optional<api::QueryType> QueryTypeOf(std::string_view s) {
  std::string t = Upper(WithoutBlanks(s));
  if (t == "PUSH" || t == "PERSISTENT") return api::QueryType(t);
  return std::nullopt;
}

// Missing, empty and unknown states all give no value. Only case is evened out here; blanks are
// not removed as they are for the query type.
std::optional<api::QueryState> QueryStateOf(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  std::string t = Upper(*s);
  if (t == "ERROR" || t == "PAUSED" || t == "RUNNING" || t == "UNRESPONSIVE") return api::QueryState(t);
  return std::nullopt;
}

std::optional<api::QueryState> PickQueryState(const std::optional<StatusCountWire>& c) {
  // The map is sorted, so with {"RUNNING": 2, "ERROR": 1} the first key is "ERROR" and that is the
  // state given. The order of the known states is ERROR, PAUSED, RUNNING, UNRESPONSIVE. The counts
  // play no part in the choice.
  if (!c || c->statuses.empty()) return std::nullopt;
  return QueryStateOf(c->statuses.begin()->first);  // the first key in byte order
}

// The type is always set, so anything unknown, an empty text included, becomes "UNKNOWN" instead
// of being left out.
api::QueryErrorType QueryErrorTypeOf(std::string_view s) {
  std::string t = Upper(s);
  if (t == "USER" || t == "SYSTEM") return api::QueryErrorType(t);
  return api::QueryErrorType("UNKNOWN");
}

// Here a missing or unknown value has an answer of its own, "NONE", where the query state would
// stay unset.
api::KsqlWindowType WindowTypeOf(const std::optional<std::string>& s) {
  if (!s || s->empty()) return api::KsqlWindowType("NONE");
  std::string t = Upper(*s);
  if (t == "HOPPING" || t == "SESSION" || t == "TUMBLING") return api::KsqlWindowType(t);
  return api::KsqlWindowType("NONE");
}

std::optional<double> ParseNumber(std::string_view raw) {
  double d = 0;
  // from_chars stops at the first character it cannot use, so the end is compared as well: "12x"
  // would otherwise pass as 12. A number out of double's range also gives no value, and the
  // callers then fall back to the raw text.
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return d;
}

std::string DecodedString(std::string_view raw) {
  // Takes the JSON form with its quotes; callers check for the leading quote first. The decoder's
  // status is dropped, so the caller gets a text in every case.
  std::string s;
  (void)json::DecodeValid(raw, s);
  return s;
}

// An identifier as ksqlDB may send it: null, a text or a number.
std::string IdToString(const json::RawValue& id) {
  const std::string& raw = id.text();
  if (raw.empty() || raw == "null") return "";
  if (raw.front() == '"') return DecodedString(raw);
  if (auto d = ParseNumber(raw)) {
    // Whole numbers are written without exponent or fraction, whatever their JSON form: 1e3 gives
    // "1000" and 12.0 gives "12". A fraction is cut off, so 12.9 gives "12".
    double t = std::trunc(*d);
    // Converting a double outside the int64 range is undefined, hence the check. The bounds are
    // -2^63, which fits, and 2^63, which does not, so the upper one is exclusive. A larger id such
    // as 1e19 goes through NumberText and becomes "1e+19".
    if (t >= -9.2233720368547758e18 && t < 9.2233720368547758e18) return std::to_string(static_cast<int64_t>(t));
    return NumberText(*d);
  }
  return raw;
}

// The properties set for a query: text as sent; an object of them as its
// JSON text unless it is empty; anything else left out.
std::optional<std::string> PropertiesText(const json::RawValue& v) {
  const std::string_view raw = Trim(v.text());
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '"') return DecodedString(raw);
  if (raw.front() != '{') return std::nullopt;
  // Drops the opening brace and the blanks after it. For "{}" and "{ }" alike just "}" is left,
  // which marks an object without properties.
  std::string_view inner = Trim(raw.substr(1, raw.size() - 1));
  if (inner == "}") return std::nullopt;
  return std::string(raw);
}

// A statistic's value: text unchanged, booleans, null as "<nil>", numbers
// as their double text.
std::string StatValue(const json::RawValue& v) {
  // The tests go from the special forms to the general one: the quote check must come before the
  // number check, so that the text "5" is decoded and not parsed. A large number turns scientific,
  // for example 1500000 gives "1.5e+06".
  const std::string& raw = v.text();
  if (raw.empty() || raw == "null") return "<nil>";
  if (raw.front() == '"') return DecodedString(raw);
  if (raw == "true" || raw == "false") return raw;
  if (auto d = ParseNumber(raw)) return NumberText(*d);
  return raw;
}

// The type of a field is the "type" text of its schema object: {"type": "STRING", "fields": null}
// gives STRING. Any other schema, or an object whose "type" is missing or not a text, is passed on
// as its raw JSON. A schema that cannot be read therefore costs no field.
std::vector<api::KsqlFieldDto> MapFields(const std::vector<FieldWire>& in) {
  std::vector<api::KsqlFieldDto> out;
  out.reserve(in.size());
  for (const auto& f : in) {
    std::string type = f.schema.text();
    // The size test leaves out "{}", which has no type to look for.
    if (type.size() > 2 && type.front() == '{') {
      struct TypeOnly {
        json::RawValue type;
      } t;
      json::Reader r(type);
      if (r.Start()) {
        static constexpr std::string_view kKeys[] = {"type"};
        if (ReadFields(r, "schema", kKeys, t.type) && r.Finish() && !t.type.text().empty() &&
            t.type.text().front() == '"') {
          // type is overwritten only after the reader built on it has finished.
          type = DecodedString(t.type.text());
        }
      }
    }
    out.push_back({.name = f.name, .type = std::move(type)});
  }
  return out;
}

// The state comes from the query's own field here, not from statusCount, and topics takes the
// Kafka topics rather than the sink names.
std::vector<api::KsqlShortQueryDto> ShortQueries(const std::vector<RunningQueryWire>& in) {
  std::vector<api::KsqlShortQueryDto> out;
  out.reserve(in.size());
  for (const auto& q : in) {
    out.push_back({.id = IdToString(q.id),
                   .state = QueryStateOf(q.state),
                   .topics = q.sinkKafkaTopics,
                   .type = QueryTypeOf(q.queryType)});
  }
  return out;
}

}  // namespace

std::string NumberText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::array<char, 64> buf{};
  // The scientific form is made first because its exponent decides the form. It also keeps the
  // buffer sufficient: 1e300 in fixed form would need 301 characters, but the fixed form is used
  // only for small exponents.
  auto sci = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string_view s(buf.data(), static_cast<size_t>(sci.ptr - buf.data()));
  size_t e = s.find('e');
  int exp = 0;
  // from_chars accepts a minus sign but no plus sign, so a '+' after the 'e' has to be stepped
  // over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  if (v != 0 && (exp < -4 || exp >= 6)) {
    std::string out(s.substr(0, e));
    out += 'e';
    out += exp < 0 ? '-' : '+';
    std::string digits = std::to_string(exp < 0 ? -exp : exp);
    // The exponent is padded to at least two digits, while three stay as they are: "e+06",
    // "e+100".
    if (digits.size() < 2) out += '0';
    return out + digits;
  }
  auto fixed = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), static_cast<size_t>(fixed.ptr - buf.data()));
}

// The reads and writes of a source are the numbers of its queries; their details are not carried
// over. A failure of First is returned unchanged.
Result<SourceList> ParseSourceDescriptionsResponse(std::string_view body) {
  ZEVU_ASSIGN_OR_RETURN(SourceDescriptionsPayload p, First<SourceDescriptionsPayload>(body));
  SourceList out;
  out.items.reserve(p.sourceDescriptions.size());
  for (const auto& s : p.sourceDescriptions) {
    out.items.push_back({.keyFormat = s.keyFormat,
                         .name = s.name,
                         .reads = static_cast<int64_t>(s.readQueries.size()),
                         .topic = s.topic,
                         .valueFormat = s.valueFormat,
                         .windowedType = WindowTypeOf(s.windowType),
                         .writes = static_cast<int64_t>(s.writeQueries.size())});
  }
  out.warnings = Warnings(p.warnings);
  return out;
}

Result<QueryList> ParseQueriesResponse(std::string_view body) {
  ZEVU_ASSIGN_OR_RETURN(QueriesPayload p, First<QueriesPayload>(body));
  QueryList out;
  out.items.reserve(p.queries.size());
  for (const auto& q : p.queries) {
    out.items.push_back({.id = IdToString(q.id),
                         .sinks = q.sinks,
                         .sql = q.queryString,
                         .state = PickQueryState(q.statusCount),
                         .topics = q.sinkKafkaTopics,
                         .type = QueryTypeOf(q.queryType)});
  }
  out.warnings = Warnings(p.warnings);
  return out;
}

// Absent values are treated in different ways here: errors and metrics are always set, even to
// empty lists, warnings are set only when there are any, and source constraints and the timestamp
// stay unset if ksqlDB sent none.
Result<api::KsqlResourceDescriptionDto> ParseDescribeResponse(std::string_view body) {
  ZEVU_ASSIGN_OR_RETURN(SourceDescriptionEntity e, First<SourceDescriptionEntity>(body));
  const SourceDetailWire& s = e.sourceDescription;
  api::KsqlResourceDescriptionDto out;
  out.constrains = s.sourceConstraints;
  std::vector<api::KsqlErrorDto> errors;
  for (const auto& st : s.clusterErrorStats) {
    // The timestamp is a plain number in this record, so an error statistic without one gets 0.
    errors.push_back({.name = st.name, .timestamp = st.timestamp.value_or(0), .value = StatValue(st.value)});
  }
  out.errors = std::move(errors);
  out.extended = s.extended;
  out.fields = MapFields(s.fields);
  out.ksql = s.statement;
  std::vector<api::KsqlMetricDto> metrics;
  for (const auto& st : s.clusterStatistics) metrics.push_back({.name = st.name, .value = StatValue(st.value)});
  out.metrics = std::move(metrics);
  out.reads = ShortQueries(s.readQueries);
  out.timestamp = s.timestamp;
  out.topic = api::KsqlTopicDto{.name = s.topic, .partitions = s.partitions, .replication = s.replication};
  out.type = s.type;
  if (auto w = Warnings(e.warnings); !w.empty()) out.warnings = std::move(w);
  out.writes = ShortQueries(s.writeQueries);
  return out;
}

// An unknown query type or state leaves its member unset, whereas the window type always has a
// value. The timestamps of the errors stay optional, unlike those in ParseDescribeResponse.
Result<api::KsqlQueryDescriptionDto> ParseExplainResponse(std::string_view body) {
  ZEVU_ASSIGN_OR_RETURN(QueryDescriptionEntity e, First<QueryDescriptionEntity>(body));
  const QueryDetailWire& q = e.queryDescription;
  api::KsqlQueryDescriptionDto out;
  out.consumerGroup = q.consumerGroupId;
  std::vector<api::QueryError> errors;
  for (const auto& err : q.queryErrors) {
    errors.push_back({.error = err.errorMessage, .timestamp = err.timestamp, .type = QueryErrorTypeOf(err.type)});
  }
  out.errors = std::move(errors);
  out.fields = MapFields(q.fields);
  out.ksql = q.statementText;
  out.overriddenProperties = PropertiesText(q.overriddenProperties);
  out.plan = q.executionPlan;
  out.sinks = q.sinks;
  out.sources = q.sources;
  out.state = QueryStateOf(q.state);
  out.topology = q.topology;
  out.type = QueryTypeOf(q.queryType);
  if (auto w = Warnings(e.warnings); !w.empty()) out.warnings = std::move(w);
  out.windowedType = WindowTypeOf(q.windowType);
  return out;
}

Result<std::vector<api::KsqlStatementResultDto>> ParseStatementResponse(std::string_view body, long status) {
  // The status is checked before the body is decoded, since an error answer need not be the array
  // First expects. KsqlHTTPError gets the body as it came.
  if (status >= 400) return Fail(KsqlHTTPError(status, body));
  ZEVU_ASSIGN_OR_RETURN(ExecEntity e, First<ExecEntity>(body));
  api::KsqlStatementResultDto one;
  one.sql = e.statementText;
  if (auto w = Warnings(e.warnings); !w.empty()) one.warnings = std::move(w);
  // On success the list holds exactly one result, taken from the first entity of the answer.
  return std::vector<api::KsqlStatementResultDto>{std::move(one)};
}

// True for the readable empty array "[]", the case First reports as an error. A body that does not
// decode gives false, so it is not mistaken for an accepted statement.
bool AcceptedWithoutEntity(std::string_view body) {
  std::vector<json::RawValue> all;
  return json::Decode(body, all) && all.empty();
}

// Names in backticks are tried first: "`ID` INTEGER, `NAME` STRING" gives ID and NAME, and the
// text between the quoted names is ignored. Only when no such name is found is the text cut at
// commas and the first word of each piece taken, so "ID INTEGER, NAME STRING" gives the same two.
std::vector<std::string> ColumnNamesFromSchema(std::string_view schema) {
  schema = Trim(schema);
  std::vector<std::string> names;
  if (schema.empty()) return names;
  for (size_t i = 0; i < schema.size();) {
    size_t open = schema.find('`', i);
    if (open == std::string_view::npos) break;
    size_t close = schema.find('`', open + 1);
    // An opening backtick without its partner ends the scan; names found before it are kept.
    if (close == std::string_view::npos) break;
    if (close > open + 1) {
      names.emplace_back(schema.substr(open + 1, close - open - 1));
      i = close + 1;
    } else {
      i = open + 1;  // "``" encloses nothing: the second may open a name
    }
  }
  if (!names.empty()) return names;
  size_t start = 0;
  // start may equal the size after a trailing comma. substr allows that position and gives an
  // empty piece, which adds no name.
  while (start <= schema.size()) {
    size_t comma = schema.find(',', start);
    std::string_view piece =
        Trim(schema.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) {
      // With no blank in the piece, sp is npos and the whole piece becomes the name.
      size_t sp = piece.find_first_of(" \t\r\n\f\v");
      names.emplace_back(piece.substr(0, sp));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

namespace {

struct HeaderWire {
  std::string schema;
};
Status ReadValue(json::Reader& r, HeaderWire& v) {
  static constexpr std::string_view kKeys[] = {"schema"};
  return ReadFields(r, "header", kKeys, v.schema);
}
struct RowWire {
  std::vector<json::RawValue> columns;
  bool has_columns = false;
};

// A row value's text: strings decoded (null is the empty text), numbers
// and everything else as ksqlDB wrote them.
std::string CellText(const json::RawValue& v) {
  // Numbers are not parsed as in StatValue, so 1.50 stays "1.50" and long integers keep all their
  // digits.
  const std::string& raw = v.text();
  if (raw == "null") return "";
  if (!raw.empty() && raw.front() == '"') return DecodedString(raw);
  return std::string(Trim(raw));
}

// One line of the answer without the array punctuation around its object.
std::string_view ObjectOfLine(std::string_view line) {
  // For example, the line [{"header": {}}, becomes {"header": {}}, and a closing "]" alone becomes
  // empty. Brackets inside the object are out of reach, because stripping from the back stops at
  // its "}".
  line = Trim(line);
  if (line.starts_with('[')) line = Trim(line.substr(1));
  while (!line.empty() && (line.back() == ',' || line.back() == ']')) line = Trim(line.substr(0, line.size() - 1));
  return line;
}

}  // namespace

Result<api::KsqlQueryResultDto> ParseQueryStreamBody(std::string_view body) {
  std::vector<api::KsqlColumnDto> columns;
  std::vector<api::KsqlRowDto> rows;
  size_t pos = 0;
  // Reading stops without an error once kMaxQueryRows rows are collected; lines after that are not
  // looked at, not even for their length.
  while (pos < body.size() && rows.size() < kMaxQueryRows) {
    size_t eol = body.find('\n', pos);
    size_t end = eol == std::string_view::npos ? body.size() : eol;
    // The length is that of the line as received, without its newline but with any array
    // punctuation. Exactly kMaxQueryLine bytes still pass; one more fails the whole answer,
    // including the rows already read.
    if (end - pos > kMaxQueryLine) {
      return Fail("ksqldb query answer has a line longer than " + std::to_string(kMaxQueryLine) + " bytes");
    }
    std::string_view line = ObjectOfLine(body.substr(pos, end - pos));
    // pos has to move on before the checks below, because each "continue" would otherwise meet the
    // same line again and never end. The last line may lack a newline.
    pos = eol == std::string_view::npos ? body.size() : eol + 1;
    if (line.empty() || line.front() != '{') continue;
    json::RawObject obj;
    // A line that is not a readable object is skipped, so the rows around it are kept.
    if (!json::Decode(line, obj)) continue;
    if (const std::string* header = obj.Find("header")) {
      HeaderWire h;
      if (!json::DecodeValid(*header, h)) continue;
      if (!h.schema.empty()) {
        // A later header with a schema replaces the earlier columns instead of adding to them. A
        // header with an empty schema leaves them alone.
        columns.clear();
        for (auto& n : ColumnNamesFromSchema(h.schema)) columns.push_back({.columnName = std::move(n)});
      }
      continue;
    }
    if (const std::string* row = obj.Find("row")) {
      json::RawObject r;
      if (!json::DecodeValid(*row, r)) continue;
      const std::string* cols = r.Find("columns");
      std::vector<json::RawValue> values;
      // The type is checked by the first character before decoding. A row whose "columns" is
      // missing or not an array is left out whole.
      if (cols == nullptr || cols->empty() || cols->front() != '[' || !json::DecodeValid(*cols, values)) continue;
      api::KsqlRowDto out;
      // Makes the list present even if the row has no values, so "columns": [] is a row with an
      // empty list.
      out.values.emplace();
      for (const auto& v : values) out.values->push_back(CellText(v));
      rows.push_back(std::move(out));
    }
  }
  api::KsqlQueryResultDto out;
  // Without any column or row the member stays unset, so a readable answer with no data is a
  // success with both left out.
  if (!columns.empty()) out.columns = std::move(columns);
  if (!rows.empty()) out.rows = std::move(rows);
  return out;
}

// ---- statements ----

namespace {

// The statement text with string literals, quoted identifiers and
// comments blanked out (same length), so that words and ";" are only
// found in the statement's own text.
std::string Code(std::string_view text) {
  std::string out(text);
  // i moves past a whole quoted part or comment at once, so a "--" inside quotes starts no comment
  // and a quote inside a comment opens nothing.
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'' || c == '`' || c == '"') {
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == c) {
          // In 'it''s; ok' the two quotes in the middle are stepped over together, so the literal
          // ends at the last quote and its ";" is blanked with the rest.
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;  // a doubled quote stands for itself
            continue;
          }
          break;
        }
        ++j;
      }
      // An unclosed quote runs to the end of the text, where there is no closing character to
      // include.
      size_t stop = j < text.size() ? j + 1 : j;
      for (size_t k = i; k < stop; ++k) out[k] = ' ';
      out[i] = c;  // keep a mark that something stood here
      i = stop;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      // The newline itself is not blanked, so it still parts the words before and after the
      // comment.
      size_t j = text.find('\n', i);
      if (j == std::string_view::npos) j = text.size();
      for (size_t k = i; k < j; ++k) out[k] = ' ';
      i = j;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t j = text.find("*/", i + 2);
      j = j == std::string_view::npos ? text.size() : j + 2;
      for (size_t k = i; k < j; ++k) out[k] = ' ';
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }

// Words ksqlDB reads as part of a command where a name is expected.
constexpr std::string_view kCommandWords[] = {"ALL",       "CONNECTORS", "DELETE",     "EXISTS",  "EXTENDED",
                                              "FUNCTIONS", "IF",         "PROPERTIES", "QUERIES", "STREAMS",
                                              "TABLES",    "TOPIC",      "TOPICS",     "TYPES",   "VARIABLES"};

}  // namespace

Status ValidateStatementSQL(std::string_view sql) {
  if (Trim(sql).empty()) return Fail("empty sql");
  std::string code = Code(sql);
  size_t b = code.find_first_not_of(" \t\r\n\f\v");
  // Text made of comments alone is not empty, but it has no first word to refuse, so it passes.
  if (b == std::string::npos) return {};
  size_t e = b;
  while (e < code.size() && IsWordChar(code[e])) ++e;
  std::string first = Upper(std::string_view(code).substr(b, e - b));
  // The whole word is compared, so a word that merely begins with LIST or SHOW is not refused.
  for (std::string_view word : {"LIST", "SHOW", "DESCRIBE", "EXPLAIN"}) {
    if (first == word) {
      return Fail("unsupported command contains " + std::string(word) +
                  "; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN");
    }
  }
  return {};
}

std::vector<std::string> SplitStatements(std::string_view text) {
  std::string code = Code(text);
  std::vector<std::string> out;
  size_t start = 0;
  // i runs one past the last character so that a final statement without ";" is taken as well.
  for (size_t i = 0; i <= code.size(); ++i) {
    if (i < code.size() && code[i] != ';') continue;
    // Whether a piece counts is decided on the blanked copy, but it is cut from the original.
    // "SELECT ';' ; -- done" thus gives the one statement "SELECT ';'": the quoted ";" does not
    // split, and the piece holding just a comment is dropped. The mark Code leaves for a quoted
    // part keeps a piece made only of that part.
    if (!Trim(std::string_view(code).substr(start, i - start)).empty()) {
      out.emplace_back(Trim(text.substr(start, i - start)));
    }
    start = i + 1;
  }
  return out;
}

// Returns a plain name as given and puts any other in backticks, doubling those inside: my-topic
// gives `my-topic`, and a`b gives `a``b`. An empty name or one that starts with a digit is quoted
// too.
std::string Identifier(std::string_view name) {
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front()));
  for (char c : name) {
    // Bytes from 0x80 up are refused explicitly, because isalnum may accept some of them depending
    // on the locale.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
    }
  }
  if (plain) {
    // The command words are compared in upper case, so a stream named topics is quoted as
    // `topics`, in the spelling it was given.
    std::string upper = Upper(name);
    for (std::string_view w : kCommandWords) {
      if (upper == w) plain = false;
    }
  }
  if (plain) return std::string(name);
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

}  // namespace zevu::kafka::ksql
