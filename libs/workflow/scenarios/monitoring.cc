/*
 * Answers a user's monitoring requests: a sorted, paged list with the latest run of the user's
 * scenarios, and three charts of run counts. A request for the day or month chart goes through
 * Prepare, which yields scenario ids, bounds and state, and then through ChartAggregates to the
 * database. These charts add whole days from scenario_runs_daily to the days holding a bound,
 * counted from scenario_runs_history, so the two tables must agree. An empty id list ends a
 * request early with an empty or zero answer. SQL arguments are bound by position, so the helpers
 * append them in the order of their markers.
 */
#include "libs/workflow/scenarios/monitoring.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "libs/common/base/text.h"
#include "libs/common/duration/paginate.h"

namespace zevu::workflow::scenarios {
namespace {

using std::chrono::seconds;

// "?, ?, ?" for the ids, bound in order after `args`.
std::string Markers(const std::vector<std::int64_t>& ids, std::vector<store::Arg>& args) {
  // The ids 4 and 9 give "?, ?" and append 4, then 9. Arguments for markers further on in the
  // statement must be appended after this call.
  std::string m;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    m += i == 0 ? "?" : ", ?";
    args.emplace_back(ids[i]);
  }
  return m;
}

// Adds the optional conditions to a statement that already has a WHERE clause. Both bounds are
// inclusive and compared as text in the stored form; an empty state text means no filter, just
// like an absent one.
void Bounds(std::string& sql, std::vector<store::Arg>& args, const std::optional<json::Time>& from,
            const std::optional<json::Time>& to, const std::optional<std::string>& state) {
  if (from) {
    sql += " AND start_time >= ?";
    args.emplace_back(HistoryTime(*from));
  }
  if (to) {
    sql += " AND start_time <= ?";
    args.emplace_back(HistoryTime(*to));
  }
  if (state && !state->empty()) {
    sql += " AND state = ?";
    args.emplace_back(*state);
  }
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the shape only: "2026-13-45" passes here, and whether it is a real date is left to the
// parser. The length is tested first, so the indexes and substrings after it stay within the text.
bool IsDate(std::string_view s) {
  return s.size() == 10 && AllDigits(s.substr(0, 4)) && s[4] == '-' && AllDigits(s.substr(5, 2)) && s[7] == '-' &&
         AllDigits(s.substr(8, 2));
}

// Matches "2026-03-10T08:30:00" exactly, without a zone or a fraction of a second.
bool IsDateTime(std::string_view s) {
  return s.size() == 19 && IsDate(s.substr(0, 10)) && s[10] == 'T' && AllDigits(s.substr(11, 2)) && s[13] == ':' &&
         AllDigits(s.substr(14, 2)) && s[16] == ':' && AllDigits(s.substr(17, 2));
}

// Accepts names such as "Europe/Berlin" or "Etc/GMT+3". An empty text, an absolute path or a value
// with a colon is not looked up as a zone name, and DisplayZone then uses the local zone.
bool PlausibleZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '-' || c == '+';
  });
}

// The zone named by TZ when it names one, else the local zone; null: UTC.
const date::time_zone* DisplayZone() {
  const char* env = std::getenv("TZ");
  std::string name = env != nullptr ? TrimSpace(env) : std::string();
  try {
    // UTC needs no lookup in the zone database; DisplayTime treats null as offset zero.
    if (name == "UTC") return nullptr;
    // An unknown name makes locate_zone throw. The exception is swallowed so that a bad TZ falls
    // through to the local zone instead of failing the request. The zone returned belongs to the
    // library's database and must not be deleted.
    if (PlausibleZoneName(name)) return date::locate_zone(name);
  } catch (const std::exception&) {
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// RFC 3339 in whole seconds in `zone` ("Z" at offset zero).
std::string DisplayTime(const json::Time& t, const date::time_zone* zone) {
  // Rounds down, also for times before 1970, where a plain cast would round towards zero and show
  // the next second.
  const date::sys_seconds s = std::chrono::floor<seconds>(t.ToSys());
  // The offset is the one in force at this instant, so summer and winter times of one zone differ:
  // 2026-07-01T10:00:00Z in Europe/Berlin has 7200 seconds and becomes 2026-07-01T12:00:00+02:00.
  const seconds offset = zone != nullptr ? zone->get_info(s).offset : seconds{0};
  std::string out = date::format("%FT%T", date::local_seconds{s.time_since_epoch() + offset});
  if (offset == seconds{0}) return out + "Z";
  // The sign is written separately, so hours and minutes must come from the absolute value: -12600
  // seconds give 12600 / 3600 = 3 and 1800 / 60 = 30, hence "-03:30".
  auto abs = offset < seconds{0} ? -offset : offset;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < seconds{0} ? '-' : '+', static_cast<int>(abs.count() / 3600),
                static_cast<int>(abs.count() % 3600 / 60));
  return out + buf;
}

// A stored text that does not parse is shown as it is, so one odd row does not fail the whole
// list.
std::string DisplayStored(const std::string& stored, const date::time_zone* zone) {
  if (stored.empty()) return stored;
  if (auto t = json::Time::Parse(stored)) return DisplayTime(*t, zone);
  return stored;
}

// States without a case of their own, among them the TERMINATED that start-up gives to interrupted
// runs, are shown as unknown.
api::ScenarioStatus StateOfRun(std::string_view state) {
  if (state == "STARTED") return api::ScenarioStatus(api::ScenarioStatus::kRunning);
  if (state == "DONE" || state == "ERROR" || state == "CANCELED") return api::ScenarioStatus(state);
  return api::ScenarioStatus(api::ScenarioStatus::kUnknown);
}

// The run state a chart counts for a requested scenario status; `none`
// set: the answer is empty.
struct StateFilter {
  std::optional<std::string> state;
  // Must be checked before `state` is used: with `none` set the state is empty, and an empty state
  // on its own means that runs of every state are counted.
  bool none = false;
};
// Goes the opposite way to StateOfRun: RUNNING becomes STARTED. CREATED and UNKNOWN select no run
// state and so give an empty chart, while a value not listed here filters nothing.
StateFilter FilterOf(const std::optional<api::ScenarioStatus>& s) {
  if (!s) return {};
  std::string_view v = *s;
  if (v == "DONE" || v == "ERROR" || v == "CANCELED") return {std::string(v)};
  if (v == "RUNNING") return {std::string("STARTED")};
  if (v == "CREATED" || v == "UNKNOWN") return {std::nullopt, true};
  return {};
}

struct ChartInput {
  std::vector<std::int64_t> ids;
  std::optional<json::Time> from, to;
  StateFilter filter;
};

// The caller's scenarios and the request's bounds and state; no ids: an
// empty chart (the bounds are then not read).
template <class Request>
Result<ChartInput> Prepare(const Context& ctx, const Repository& scenarios, std::int64_t user_id,
                           const std::optional<Request>& request) {
  const Request body = request.value_or(Request{});
  // An absent initiator stands for the caller; another user's id is refused before anything is
  // read from the database.
  if (body.initiator && *body.initiator != user_id) return Fail(kErrForbidden);
  ChartInput in;
  ZEVU_ASSIGN_OR_RETURN(in.ids, scenarios.ListScenarioIDsByUserID(ctx, user_id));
  if (in.ids.empty()) return in;
  ZEVU_ASSIGN_OR_RETURN(in.from, ParseChartTime(body.startTime, false));
  ZEVU_ASSIGN_OR_RETURN(in.to, ParseChartTime(body.endTime, true));
  in.filter = FilterOf(body.state);
  return in;
}

// Returns -1, 0 or 1 in ascending order; the caller turns it round for descending. A missing text
// counts as empty, a missing duration as 0 and a missing state as UNKNOWN. Times are compared as
// displayed, in whole seconds, so two starts within the same second are equal here. Any other
// field name compares the start times.
int Compare(const api::ScenarioMonitoringDto& a, const api::ScenarioMonitoringDto& b, std::string_view field) {
  auto text = [](const std::optional<std::string>& s) -> std::string_view { return s ? std::string_view(*s) : ""; };
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (field == "NAME") return cmp(text(a.name), text(b.name));
  if (field == "STATE") {
    return cmp(a.state ? std::string_view(*a.state) : "UNKNOWN", b.state ? std::string_view(*b.state) : "UNKNOWN");
  }
  if (field == "DURATION") return cmp(a.duration.value_or(0), b.duration.value_or(0));
  if (field == "END_TIME") return cmp(text(a.endTime), text(b.endTime));
  return cmp(text(a.startTime), text(b.startTime));
}

}  // namespace

// Tries three forms in turn: a time with a zone, a date and time without one, read as UTC, and a
// bare date. An absent or blank text is no error but means no bound on that side.
Result<std::optional<json::Time>> ParseChartTime(const std::optional<std::string>& text, bool end) {
  if (!text) return std::optional<json::Time>();
  const std::string t = TrimSpace(*text);
  if (t.empty()) return std::optional<json::Time>();
  std::optional<json::Time> at;
  if (auto zoned = json::Time::Parse(t)) {
    at = *zoned;
  } else if (IsDateTime(t)) {
    if (auto utc = json::Time::Parse(t + "Z")) at = *utc;
  } else if (IsDate(t)) {
    if (auto midnight = json::Time::Parse(t + "T00:00:00Z")) {
      at = *midnight;
      // A bare date as the end means its last nanosecond: 86,400 seconds less one nanosecond after
      // midnight, so "2026-03-10" becomes 2026-03-10T23:59:59.999999999Z. An end given with a time
      // of day is not moved.
      if (end) at = json::Time::FromSys(at->ToSys() + std::chrono::nanoseconds(86'399'999'999'999));
    }
  }
  // Also reached by a text that has the shape of a date or time but that the parser refused.
  if (!at) return Fail(Error("validation error: chart time", Error(kErrMonitoringValidation)));
  return std::optional<json::Time>(json::Time::FromSys(at->ToSys()));
}

// ---- aggregates --------------------------------------------------------------

namespace {

// The whole days between the bounds come from the daily counts; a day that
// holds a bound is counted from its runs, within the bounds. Every stored
// start time begins with its day and "T", so a day's runs are those from
// the day's text up to the day followed by "U".
struct DayRange {
  std::optional<std::string> after, before;  // whole days strictly between
  std::vector<std::string> edges;            // the days holding a bound
};

DayRange RangeOf(const std::optional<json::Time>& from, const std::optional<json::Time>& to) {
  DayRange r;
  if (from) r.after = HistoryTime(*from).substr(0, 10);
  if (to) r.before = HistoryTime(*to).substr(0, 10);
  if (r.after) r.edges.push_back(*r.after);
  // With both bounds on one day the day is listed once; a second entry would count its runs twice.
  // No whole day remains then, since no day is both after and before the same day.
  if (r.before && r.before != r.after) r.edges.push_back(*r.before);
  return r;
}

// Counts of the whole days: key (the day, or its month with `month`), runs, failed runs.
std::string WholeDaysSQL(bool month, const std::vector<std::int64_t>& ids, const DayRange& range,
                         const std::optional<std::string>& state, std::vector<store::Arg>& args) {
  // The key, the runs and the failed runs come in the same column order as in EdgeDaySQL, because
  // CountRuns reads the rows of both statements with the same code.
  std::string sql = std::string("SELECT ") + (month ? "substr(day, 1, 7)" : "day") +
                    ", SUM(runs), SUM(CASE WHEN state = 'ERROR' THEN runs ELSE 0 END) FROM scenario_runs_daily "
                    "WHERE scenario_id IN (" +
                    Markers(ids, args) + ")";
  if (range.after) {
    sql += " AND day > ?";
    args.emplace_back(*range.after);
  }
  if (range.before) {
    sql += " AND day < ?";
    args.emplace_back(*range.before);
  }
  if (state && !state->empty()) {
    sql += " AND state = ?";
    args.emplace_back(*state);
  }
  return sql + " GROUP BY 1";
}

// The same counts for the runs of one day that holds a bound.
std::string EdgeDaySQL(bool month, const std::vector<std::int64_t>& ids, const std::string& day,
                       const std::optional<json::Time>& from, const std::optional<json::Time>& to,
                       const std::optional<std::string>& state, std::vector<store::Arg>& args) {
  std::string sql = std::string("SELECT ") + (month ? "substr(start_time, 1, 7)" : "substr(start_time, 1, 10)") +
                    ", COUNT(*), SUM(CASE WHEN state = 'ERROR' THEN 1 ELSE 0 END) FROM scenario_runs_history "
                    "WHERE scenario_id IN (" +
                    Markers(ids, args) + ") AND start_time >= ? AND start_time < ?";
  args.emplace_back(day);
  args.emplace_back(day + "U");
  // Both bounds apply to each edge day, even if only one falls on it. The other one then holds for
  // all runs of that day, or for none when the end lies before the start.
  Bounds(sql, args, from, to, state);
  // With the grouping, a day without matching runs gives no row at all, where the bare aggregates
  // would give one with a NULL key.
  return sql + " GROUP BY 1";
}

struct Counts {
  std::int64_t total = 0, failed = 0;
};

// Runs one statement for the whole days and one for each edge day, at most three, and adds up
// their rows by key.
Result<std::map<std::string, Counts>> CountRuns(const Context& ctx, const store::DB& db, bool month,
                                                const std::vector<std::int64_t>& ids,
                                                const std::optional<json::Time>& from,
                                                const std::optional<json::Time>& to,
                                                const std::optional<std::string>& state) {
  const DayRange range = RangeOf(from, to);
  std::map<std::string, Counts> out;
  auto add = [&](const store::Rows& rows) {
    for (const store::Row& r : rows) {
      // Adds to the entry instead of setting it, because a month can come from several statements:
      // with a start on 2026-03-10, March is the sum of its whole days from the 11th and the runs
      // of the 10th.
      Counts& c = out[r.Text(0)];
      c.total += r.IsNull(1) ? 0 : r.Int(1);
      c.failed += r.IsNull(2) ? 0 : r.Int(2);
    }
  };
  std::vector<store::Arg> args;
  std::string sql = WholeDaysSQL(month, ids, range, state, args);
  ZEVU_ASSIGN_OR_RETURN(store::Rows whole, db.Query(ctx, sql, std::move(args)));
  add(whole);
  for (const std::string& day : range.edges) {
    std::vector<store::Arg> edge_args;
    std::string edge = EdgeDaySQL(month, ids, day, from, to, state, edge_args);
    ZEVU_ASSIGN_OR_RETURN(store::Rows rows, db.Query(ctx, edge, std::move(edge_args)));
    add(rows);
  }
  // A key whose counts add up to 0 makes no bucket, so the charts list only days and months that
  // have runs.
  std::erase_if(out, [](const auto& kv) { return kv.second.total == 0; });
  return out;
}

}  // namespace

Result<std::vector<ChartDayBucket>> ChartAggregates::ByDay(const Context& ctx, const std::vector<std::int64_t>& ids,
                                                           std::optional<json::Time> from,
                                                           std::optional<json::Time> to,
                                                           std::optional<std::string> state) const {
  // Tested before the handle, so a user without scenarios gets an empty chart even where the
  // history is not configured.
  if (ids.empty()) return std::vector<ChartDayBucket>{};
  if (!db_) return Fail(kErrHistoryNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(auto counts, CountRuns(ctx, db_, false, ids, from, to, state));
  std::vector<ChartDayBucket> out;
  out.reserve(counts.size());
  // The map is ordered by its text keys, and with year, month and day written in that order the
  // buckets come out oldest first.
  for (const auto& [day, c] : counts) out.push_back({day, c.total, c.failed});
  return out;
}

Result<std::vector<ChartMonthBucket>> ChartAggregates::ByMonth(const Context& ctx,
                                                               const std::vector<std::int64_t>& ids,
                                                               std::optional<json::Time> from,
                                                               std::optional<json::Time> to,
                                                               std::optional<std::string> state) const {
  if (ids.empty()) return std::vector<ChartMonthBucket>{};
  if (!db_) return Fail(kErrHistoryNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(auto counts, CountRuns(ctx, db_, true, ids, from, to, state));
  std::vector<ChartMonthBucket> out;
  out.reserve(counts.size());
  // The failed runs are counted by the shared query but not passed on. A month cut by a bound
  // holds only its runs within the bounds.
  for (const auto& [month, c] : counts) out.push_back({month, c.total});
  return out;
}

// Reads the daily counts alone: without bounds there are no edge days to count. Ten runs of which
// two are ERROR and one STARTED give total 10, error 2 and run 1; other states show up only in the
// total.
Result<Chart3Totals> ChartAggregates::Totals(const Context& ctx, const std::vector<std::int64_t>& ids) const {
  if (ids.empty()) return Chart3Totals{};
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::vector<store::Arg> args;
  std::string sql =
      "SELECT COALESCE(SUM(runs), 0), COALESCE(SUM(CASE WHEN state = 'ERROR' THEN runs ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN state = 'STARTED' THEN runs ELSE 0 END), 0) FROM scenario_runs_daily "
      "WHERE scenario_id IN (" +
      Markers(ids, args) + ")";
  auto row = db_.QueryRow(ctx, sql, std::move(args));
  if (!row) return Fail(Wrap("chart3 aggregate", row.error()));
  if (!*row) return Chart3Totals{};
  const store::Row& r = **row;
  return Chart3Totals{.total = r.Int(0), .error = r.Int(1), .run = r.Int(2)};
}

// ---- the service ---------------------------------------------------------------

Result<api::ScenariosMonitoringResponseDto> MonitoringService::GetScenariosMonitoring(
    const Context& ctx, std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
    std::optional<api::ScenariosMonitoringSortField> sort_by, std::optional<api::SortOrder> sort_order) const {
  // The user is looked up before the configuration is tested, so a failed lookup is reported in
  // either case.
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  api::ScenariosMonitoringResponseDto out{.items = std::vector<api::ScenarioMonitoringDto>{}, .pageCount = 1};
  if (!Configured()) return out;
  ZEVU_ASSIGN_OR_RETURN(std::vector<std::int64_t> ids, deps_.scenarios.ListScenarioIDsByUserID(ctx, user.ID));
  if (ids.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(std::vector<HistoryRow> latest, deps_.history->ListLatestRunPerScenario(ctx, ids));
  ZEVU_ASSIGN_OR_RETURN(std::vector<ScenarioEntity> records,
                        deps_.scenarios.ListByUserID(ctx, user.ID, std::nullopt, std::nullopt));
  // Points into `records`, which must therefore stay unchanged until the items are built.
  std::map<std::int64_t, const ScenarioEntity*> by_id;
  for (const ScenarioEntity& s : records) by_id.emplace(s.ID, &s);
  const date::time_zone* zone = DisplayZone();

  std::vector<api::ScenarioMonitoringDto> items;
  items.reserve(latest.size());
  for (const HistoryRow& run : latest) {
    auto found = by_id.find(run.scenario_id);
    // The runs and the scenarios are read separately, so a run may have no scenario record here;
    // it is left out. Scenarios that have never run do not appear either, since the loop goes over
    // runs.
    if (found == by_id.end()) continue;
    const ScenarioEntity& s = *found->second;
    api::ScenarioMonitoringDto d;
    d.creationTime = DisplayTime(s.CreationDate, zone);
    d.duration = run.duration_ms;
    if (run.end_time) d.endTime = DisplayStored(*run.end_time, zone);
    d.id = s.ID;
    // Carries the launch type, USER or SCHEDULE, and not the run's own initiator text; a run
    // without a launch type counts as started by a user.
    d.initiator = run.launch_type && !run.launch_type->empty() ? *run.launch_type : std::string("USER");
    // The scenario's name comes from its record, not from the name saved with the run.
    d.name = s.Name;
    d.startTime = DisplayStored(run.start_time, zone);
    d.state = StateOfRun(run.state);
    items.push_back(std::move(d));
  }

  std::string_view field = "START_TIME";
  if (sort_by && api::ScenariosMonitoringSortField::Valid(*sort_by)) field = *sort_by;
  // Descending when no order is given; any given order other than DESC sorts ascending.
  const bool desc = !sort_order || std::string_view(*sort_order) == "DESC";
  std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    // Equal items must compare as false both ways, so descending order tests for c > 0 instead of
    // negating the ascending result. Ties go by name, ascending in both orders.
    if (int c = Compare(a, b, field); c != 0) return desc ? c > 0 : c < 0;
    return a.name.value_or("") < b.name.value_or("");
  });

  // Paging needs both values and a positive page size; otherwise all items are returned and the
  // page count stays 1. The cut comes after the sort, so the pages follow the requested order, and
  // a page below 1 is read as the first.
  if (page && per_page && *per_page > 0) {
    const duration::PageRange r = duration::WindowOf(items.size(), std::max<std::int64_t>(1, *page), *per_page);
    out.items = duration::TakeRange(std::move(items), r);
    out.pageCount = std::max<std::int64_t>(1, r.pages);
    return out;
  }
  out.items = std::move(items);
  return out;
}

Result<api::ScenariosChart1ResponseDto> MonitoringService::GetScenariosChart1(
    const Context& ctx, const std::optional<api::ScenariosChart1RequestDto>& request) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  // The list is set from the start, so an early return carries an empty list instead of none, and
  // the loop below may dereference it.
  api::ScenariosChart1ResponseDto out{.items = std::vector<api::ScenariosChart1Dto>{}};
  if (!Configured()) return out;
  ZEVU_ASSIGN_OR_RETURN(ChartInput in, Prepare(ctx, deps_.scenarios, user.ID, request));
  // Without this test a status that no run can have would reach ByDay as an absent state and count
  // every run.
  if (in.ids.empty() || in.filter.none) return out;
  ZEVU_ASSIGN_OR_RETURN(auto buckets, charts_.ByDay(ctx, in.ids, in.from, in.to, in.filter.state));
  for (const ChartDayBucket& b : buckets) {
    out.items->push_back({.date = b.day, .totalLaunch = b.total, .unsuccessfulLaunch = b.unsuccessful});
  }
  return out;
}

// Takes the same path as the first chart but groups by month, with keys such as "2026-03", and
// gives no failed runs.
Result<api::ScenariosChart2ResponseDto> MonitoringService::GetScenariosChart2(
    const Context& ctx, const std::optional<api::ScenariosChart2RequestDto>& request) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  api::ScenariosChart2ResponseDto out{.items = std::vector<api::ScenariosChart2Dto>{}};
  if (!Configured()) return out;
  ZEVU_ASSIGN_OR_RETURN(ChartInput in, Prepare(ctx, deps_.scenarios, user.ID, request));
  if (in.ids.empty() || in.filter.none) return out;
  ZEVU_ASSIGN_OR_RETURN(auto buckets, charts_.ByMonth(ctx, in.ids, in.from, in.to, in.filter.state));
  for (const ChartMonthBucket& b : buckets) out.items->push_back({.date = b.month, .totalLaunch = b.total});
  return out;
}

// Unlike the other charts, the answer holds exactly one item, with zeros when the service is not
// configured or the user has no scenarios.
Result<api::ScenariosChart3ResponseDto> MonitoringService::GetScenariosChart3(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  Chart3Totals totals;
  if (Configured()) {
    ZEVU_ASSIGN_OR_RETURN(std::vector<std::int64_t> ids, deps_.scenarios.ListScenarioIDsByUserID(ctx, user.ID));
    ZEVU_ASSIGN_OR_RETURN(totals, charts_.Totals(ctx, ids));
  }
  return api::ScenariosChart3ResponseDto{
      .items = std::vector<api::ScenariosChart3Dto>{{.error = totals.error, .run = totals.run, .total = totals.total}}};
}

}  // namespace zevu::workflow::scenarios
