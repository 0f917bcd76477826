/*
 * Validates and stores a user's scenario schedules and starts their scenarios when they fall due.
 * User calls resolve the caller with GetUser and pass that id to the store, so another user's
 * schedule reads as not found; AddSchedule and UpdateSchedule share BuildEntity. Timed work runs
 * from Runner::Run through Tick and ProcessSchedule to ProcessCron or ProcessOnce, and
 * LaunchSchedule joins that path at FireOnce. FireOnce claims the firing in the store before
 * StartFiring starts the scenario and clears the pending mark; SettlePending takes up marks left
 * behind. Concurrent firings are kept apart by the row's run count, not by a lock here.
 */
#include "libs/workflow/schedules/service.h"

#include <cctype>

#include "libs/common/auth/call_context.h"
#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/common/log/round.h"
#include "libs/store/errors.h"
#include "libs/workflow/schedules/cron.h"

namespace zevu::workflow::schedules {
namespace {

using std::chrono::seconds;

Error Invalid(std::string_view detail) { return Error("validation error: " + std::string(detail), kErrValidation); }

bool Blank(const std::optional<std::string>& s) { return !s || TrimSpace(*s).empty(); }

// Carries neither kind, run count nor last firing, so UpdateSchedule, which merges over this form,
// has to derive the kind again and copy the rest from the stored row.
api::ScenarioScheduleDto ToDTO(const ScheduleEntity& s) {
  api::ScenarioScheduleDto d;
  d.id = s.ID;
  d.scenarioId = s.ScenarioID;
  d.name = s.Name;
  d.enable = s.Enable;
  if (s.Cron) d.cron = *s.Cron;
  if (s.FireTime) {
    if (auto t = ParseAnyTime(*s.FireTime)) d.fireTime = *t;  // an unreadable one is left out
  }
  d.iterations = s.Iterations;
  return d;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD" at the start of `s`.
bool DateAt(std::string_view s) {
  // The size test has to come first: substr throws when its start lies past the end, and s[4] and
  // s[7] need those characters to exist.
  return s.size() >= 10 && IsDigits(s.substr(0, 4)) && s[4] == '-' && IsDigits(s.substr(5, 2)) && s[7] == '-' &&
         IsDigits(s.substr(8, 2));
}

// "HH:MM:SS" with an optional fraction of 1 to 9 digits, the whole of `s`.
bool TimeOfDay(std::string_view s) {
  // Checks the shape only, so "99:99:99" passes here; ParseAnyTime leaves the judgement of the
  // values to json::Time::Parse.
  if (s.size() < 8 || !IsDigits(s.substr(0, 2)) || s[2] != ':' || !IsDigits(s.substr(3, 2)) || s[5] != ':' ||
      !IsDigits(s.substr(6, 2))) {
    return false;
  }
  if (s.size() == 8) return true;
  // The upper bound is 8 characters of time, the dot and 9 digits, 18 in all; the lower one
  // refuses a bare trailing dot such as "08:30:00.".
  return s[8] == '.' && s.size() > 9 && s.size() <= 18 && IsDigits(s.substr(9));
}

// Zero stands for no limit: a missing, zero or negative iteration count all end up there, and
// callers test limit > 0 before comparing.
std::int64_t Limit(const ScheduleEntity& s) { return s.Iterations && *s.Iterations > 0 ? *s.Iterations : 0; }

}  // namespace

std::string EffectiveScheduleKind(const ScheduleEntity& s) {
  std::string kind = TrimSpace(s.Kind);
  if (kind == kKindOnce) return kind;
  // A row with a readable cron expression keeps its kind even when it also has a fire time; only a
  // blank expression lets the fire time decide.
  if (s.FireTime && Blank(s.Cron) && (kind.empty() || kind == kKindCron)) return std::string(kKindOnce);
  return kind;
}

Result<json::Time> ParseAnyTime(std::string_view text) {
  std::string t = TrimSpace(text);
  if (t.empty()) return Fail(std::string("empty time"));
  // Going through ToSys and FromSys keeps the instant and drops the written offset, so a time
  // entered at 10:00 with offset +02:00 comes back as 08:00 UTC.
  if (auto zoned = json::Time::Parse(t)) return json::Time::FromSys(zoned->ToSys());
  std::string utc;
  if (t.size() == 10 && DateAt(t)) {
    utc = t + "T00:00:00Z";
  } else if (DateAt(t) && t.size() > 11 && (t[10] == 'T' || t[10] == ' ') && TimeOfDay(std::string_view(t).substr(11))) {
    // Rebuilds the text in the zoned form the parser takes: a blank between date and time becomes
    // "T" and "Z" is added, so a time part of "08:30:00.25" ends as "T08:30:00.25Z".
    utc = t.substr(0, 10) + "T" + t.substr(11) + "Z";
  }
  if (!utc.empty()) {
    if (auto parsed = json::Time::Parse(utc)) return json::Time::FromSys(parsed->ToSys());
  }
  return Fail("parse time: " + Quote(t));
}

ScheduleService::ScheduleService(Deps deps) : deps_(std::move(deps)) {}

// Converts whatever zone the injected clock uses to UTC, and falls back to the system clock when
// no function was set.
json::Time ScheduleService::Now() const {
  return json::Time::FromSys((deps_.now ? deps_.now() : json::Time::Now()).ToSys());
}

// Turns a request into a row for both insert and update. ID, RunCount and LastFireAt are not
// filled in, so an update has to copy them from the stored row. The creating flag adds the future
// check on fireTime and sets the creation date.
Result<ScheduleEntity> ScheduleService::BuildEntity(std::int64_t user_id, const api::ScenarioScheduleDto& in,
                                                    bool creating) const {
  ScheduleEntity s;
  const std::string cron = in.cron ? TrimSpace(*in.cron) : std::string();
  // The expression wins when both are given, and the fire time is then not stored. Turning a cron
  // schedule into a one-time one therefore takes an empty cron together with fireTime.
  if (!cron.empty()) {
    s.Kind = kKindCron;
  } else if (in.fireTime) {
    s.Kind = kKindOnce;
  } else {
    return Fail(Invalid("set cron or fireTime"));
  }
  if (s.Kind == kKindCron) {
    // Parsed only to refuse a bad expression early; the trimmed text is what gets stored, and
    // ProcessCron parses it again at each tick.
    if (auto parsed = ParseCron(cron); !parsed) return Fail(Invalid("invalid cron: " + parsed.error().message()));
    s.Cron = cron;
  } else {
    const json::Time fire = json::Time::FromSys(in.fireTime->ToSys());
    // Skipped on update, so a one-time schedule whose moment has passed can still be renamed;
    // UpdateSchedule makes its own check when one is switched back on. A fire time equal to now is
    // refused.
    if (creating && !(fire.ToSys() > Now().ToSys())) {
      return Fail(Invalid("fireTime must be strictly after current time"));
    }
    s.FireTime = FireTimeText(fire);
  }
  s.ScenarioID = in.scenarioId.value_or(0);
  s.Iterations = in.iterations;
  s.Enable = in.enable.value_or(true);
  s.Name = in.name ? TrimSpace(*in.name) : std::string();
  s.UserID = user_id;
  if (creating) s.CreationDate = Now();
  if (s.Name.empty()) return Fail(Invalid("name empty"));
  return s;
}

Result<api::ScenarioScheduleDto> ScheduleService::Reread(const Context& ctx, std::int64_t id,
                                                         std::int64_t user_id) const {
  auto found = deps_.schedules.FindScheduleByIDAndUserID(ctx, id, user_id);
  if (!found || !*found) return Fail(kErrScheduleNotFound);
  return ToDTO(**found);
}

Result<api::ScenarioScheduleDto> ScheduleService::AddSchedule(const Context& ctx,
                                                              const api::ScenarioScheduleDto& in) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  if (!in.scenarioId || !in.name) return Fail(Invalid("scenarioId and name required"));
  if (TrimSpace(*in.name).empty()) return Fail(Invalid("name empty"));
  ZEVU_ASSIGN_OR_RETURN(ScheduleEntity s, BuildEntity(user.ID, in, true));
  // Looked up with the user's id, so a schedule cannot be attached to somebody else's scenario;
  // that case gives the same answer as a missing one.
  ZEVU_ASSIGN_OR_RETURN(auto scenario, deps_.scenarios.FindScenarioByIDAndUserID(ctx, s.ScenarioID, user.ID));
  if (!scenario) return Fail(Invalid("scenario not found"));
  ZEVU_RETURN_IF_ERROR(deps_.schedules.InsertSchedule(ctx, s));
  // InsertSchedule has written the new id into s, which is how the answer comes to carry it.
  return ToDTO(s);
}

Result<api::ScenarioScheduleDto> ScheduleService::UpdateSchedule(const Context& ctx,
                                                                 const api::ScenarioScheduleDto& in) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  if (!in.id) return Fail(Invalid("id required"));
  ZEVU_ASSIGN_OR_RETURN(auto stored, deps_.schedules.FindScheduleByIDAndUserID(ctx, *in.id, user.ID));
  if (!stored) return Fail(kErrScheduleNotFound);

  // The request's fields over the stored ones; a field left out keeps its
  // value (an empty "cron" clears the expression, "iterations" 0 the limit).
  api::ScenarioScheduleDto merged = ToDTO(*stored);
  if (in.scenarioId) merged.scenarioId = in.scenarioId;
  if (in.name) merged.name = in.name;
  if (in.cron) merged.cron = in.cron;
  if (in.fireTime) merged.fireTime = in.fireTime;
  if (in.iterations) merged.iterations = in.iterations;
  if (in.enable) merged.enable = in.enable;

  // Validates the merged result rather than the request alone, so clearing cron on a schedule that
  // has no fire time fails with "set cron or fireTime".
  ZEVU_ASSIGN_OR_RETURN(ScheduleEntity s, BuildEntity(user.ID, merged, false));
  s.ID = stored->ID;
  s.RunCount = stored->RunCount;
  s.LastFireAt = stored->LastFireAt;
  s.CreationDate = stored->CreationDate;
  // Enabling a one-time schedule with a past fire time would make it due at the next tick, so the
  // switch from disabled to enabled asks for a future time. An edit that leaves it enabled is not
  // checked.
  if (!stored->Enable && s.Enable && EffectiveScheduleKind(s) == kKindOnce) {
    auto fire = ParseAnyTime(s.FireTime.value_or(""));
    if (!fire || !(fire->ToSys() > Now().ToSys())) {
      return Fail(Invalid("fireTime must be strictly after current time"));
    }
  }
  if (s.ScenarioID != stored->ScenarioID) {
    ZEVU_ASSIGN_OR_RETURN(auto scenario, deps_.scenarios.FindScenarioByIDAndUserID(ctx, s.ScenarioID, user.ID));
    if (!scenario) return Fail(Invalid("scenario not found"));
  }
  ZEVU_RETURN_IF_ERROR(deps_.schedules.UpdateSchedule(ctx, s));
  return Reread(ctx, s.ID, user.ID);
}

Result<api::ScenarioScheduleDto> ScheduleService::GetSchedule(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto stored, deps_.schedules.FindScheduleByIDAndUserID(ctx, id, user.ID));
  if (!stored) return Fail(kErrScheduleNotFound);
  return ToDTO(*stored);
}

Result<std::vector<api::ScenarioScheduleDto>> ScheduleService::ListSchedules(const Context& ctx,
                                                                             std::int64_t scenario_id) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto scenario, deps_.scenarios.FindScenarioByIDAndUserID(ctx, scenario_id, user.ID));
  if (!scenario) return Fail(Invalid("scenario not found"));
  ZEVU_ASSIGN_OR_RETURN(auto rows, deps_.schedules.ListSchedulesByScenarioIDAndUserID(ctx, scenario_id, user.ID));
  std::vector<api::ScenarioScheduleDto> out;
  out.reserve(rows.size());
  for (const ScheduleEntity& s : rows) out.push_back(ToDTO(s));
  return out;
}

Result<api::ScenarioScheduleDto> ScheduleService::DeleteSchedule(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto stored, deps_.schedules.FindScheduleByIDAndUserID(ctx, id, user.ID));
  if (!stored) return Fail(kErrScheduleNotFound);
  // Taken before the delete, since the row cannot be read afterwards.
  api::ScenarioScheduleDto was = ToDTO(*stored);
  ZEVU_RETURN_IF_ERROR(deps_.schedules.DeleteSchedule(ctx, id, user.ID));
  return was;
}

// Records the current time as the last firing, which is also the point ProcessCron counts from. An
// hourly schedule launched at 11:05, before a tick served 11:00, next fires at 12:00.
Result<api::ScenarioScheduleDto> ScheduleService::LaunchSchedule(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  // A tick may count a firing between the read and the record: read again
  // and fire on the newer count (each firing counts).
  for (int attempt = 0;; ++attempt) {
    ZEVU_ASSIGN_OR_RETURN(auto stored, deps_.schedules.FindScheduleByIDAndUserID(ctx, id, user.ID));
    if (!stored) return Fail(kErrScheduleNotFound);
    ZEVU_ASSIGN_OR_RETURN(bool fired, FireOnce(ctx, *stored, Now()));
    if (fired) break;
    // Attempts run from 0 to 4, so the fifth lost claim ends the loop with an error.
    if (attempt >= 4) return Fail(std::string("schedule launch: the schedule kept changing"));
  }
  // Claiming may have disabled the schedule, so the answer comes from the row as it now stands and
  // not from the copy read before.
  return Reread(ctx, id, user.ID);
}

Result<api::ScenarioScheduleDto> ScheduleService::StopSchedule(const Context& ctx, std::int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  ZEVU_RETURN_IF_ERROR(deps_.schedules.SetScheduleEnabled(ctx, id, user.ID, false));
  return Reread(ctx, id, user.ID);
}

// ---- firing ----------------------------------------------------------------

void ScheduleService::Tick(const Context& ctx) const {
  // Comes before the enabled list because a claim can disable its row, which that list would then
  // miss, and because a new claim on the same row overwrites the pending mark.
  SettlePending(ctx);
  auto rows = deps_.schedules.ListEnabledSchedules(ctx);
  if (!rows) {
    deps_.logger.Warn("list enabled schedules", {log::Err(rows.error())});
    return;
  }
  const json::Time now = Now();
  for (const ScheduleEntity& s : *rows) {
    if (ctx.Done()) return;
    // One schedule's failure is logged and the pass goes on, so a bad row does not hold up the
    // others.
    if (Status r = ProcessSchedule(ctx, s, now); !r) {
      deps_.logger.Warn("schedule process", {log::F("scheduleId", s.ID), log::Err(r.error())});
    }
  }
}

Status ScheduleService::ProcessSchedule(const Context& ctx, const ScheduleEntity& s, const json::Time& now) const {
  // FireOnce already disables a schedule on its last permitted run; this catches rows that are
  // over the limit for another reason. With a run count of 5 and iterations edited down to 3, the
  // row is switched off without firing. If the write fails, the row is still enabled and the next
  // tick tries again.
  if (std::int64_t limit = Limit(s); limit > 0 && s.RunCount >= limit) {
    (void)deps_.schedules.SetScheduleEnabled(ctx, s.ID, s.UserID, false);
    return {};
  }
  const std::string kind = EffectiveScheduleKind(s);
  if (kind == kKindCron) return ProcessCron(ctx, s, now);
  if (kind == kKindOnce) return ProcessOnce(ctx, s, now);
  return {};
}

Status ScheduleService::ProcessCron(const Context& ctx, const ScheduleEntity& s, const json::Time& now) const {
  if (Blank(s.Cron)) return {};
  ZEVU_ASSIGN_OR_RETURN(CronSchedule cron, ParseCron(TrimSpace(*s.Cron)));
  CronTime reference;
  if (s.LastFireAt) {
    ZEVU_ASSIGN_OR_RETURN(json::Time last, ParseAnyTime(*s.LastFireAt));
    reference = last.ToSys();
  } else {
    // Stepping back one second lets an activation that falls on the very second of creation count.
    reference = s.CreationDate.ToSys() - seconds{1};
  }
  std::optional<CronTime> next = cron.Next(reference);
  if (!next || *next > now.ToSys()) return {};
  // Every activation missed since the reference is served by this one run.
  const CronTime due = cron.LastDue(*next, now.ToSys());
  ZEVU_RETURN_IF_ERROR(FireOnce(ctx, s, json::Time::FromSys(due)));
  return {};
}

Status ScheduleService::ProcessOnce(const Context& ctx, const ScheduleEntity& s, const json::Time& now) const {
  // A one-time schedule that was launched by hand has a run count of 1 and does not fire again
  // when its time comes.
  if (s.RunCount > 0 || !s.FireTime) return {};
  ZEVU_ASSIGN_OR_RETURN(json::Time fire, ParseAnyTime(*s.FireTime));
  if (now.ToSys() < fire.ToSys()) return {};
  // Records the planned time rather than now, so a firing delayed by a stopped process still
  // carries the moment it was set for.
  ZEVU_RETURN_IF_ERROR(FireOnce(ctx, s, fire));
  return {};
}

Result<bool> ScheduleService::FireOnce(const Context& ctx, const ScheduleEntity& s, const json::Time& at) const {
  // Fetched before the claim, so an owner that cannot be loaded leaves the row untouched and
  // nothing needs undoing.
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity owner, deps_.users->GetUserByID(ctx, s.UserID));
  const std::int64_t count = s.RunCount + 1;
  const std::int64_t limit = Limit(s);
  // Decided on the count after this firing: with a limit of 3 and two runs so far, count is 3 and
  // the claim also switches the schedule off.
  const bool disable = (limit > 0 && count >= limit) || EffectiveScheduleKind(s) == kKindOnce;
  // Recorded first: a firing that cannot be recorded does not start, so it
  // cannot start again at the next tick.
  ZEVU_ASSIGN_OR_RETURN(bool claimed, deps_.schedules.ClaimFiring(ctx, s, at, disable));
  if (!claimed) return false;
  // The text must equal what ClaimFiring stored, which uses FireTimeText on the same time.
  // SettleFiring compares it with the pending mark, and the start origin is built from it, so a
  // retry from SettlePending has to produce the same string.
  return StartFiring(ctx, s, owner, FireTimeText(at), disable, /*undo=*/true);
}

// The run of a recorded firing, started once whatever asks: the firing's
// origin makes a second start of it (a process that could not know the
// first got that far) answer as the first.
Result<bool> ScheduleService::StartFiring(const Context& ctx, const ScheduleEntity& s,
                                          const core::user::UserEntity& owner, const std::string& at, bool disable,
                                          bool undo) const {
  Context as_owner = context::WithStartOrigin(auth::WithCallContext(ctx, {.Login = owner.Login}),
                                              "schedule " + std::to_string(s.ID) + " at " + at);
  if (Status started = deps_.client->StartScenario(as_owner, s.ScenarioID, true, "."); !started) {
    if (!undo) return Fail(started.error());
    if (Status undone = deps_.schedules.UndoFiring(ctx, s, disable); !undone) {
      deps_.logger.Warn("undo schedule firing", {log::F("scheduleId", s.ID), log::Err(undone.error())});
    }
    // The start error is returned even when the undo failed too; the undo failure only reaches the
    // log.
    return Fail(started.error());
  }
  if (Status settled = deps_.schedules.SettleFiring(ctx, s.ID, at); !settled) {
    // Left pending: the next tick starts it again, which makes no second run.
    deps_.logger.Warn("settle schedule firing", {log::F("scheduleId", s.ID), log::Err(settled.error())});
  }
  return true;
}

void ScheduleService::SettlePending(const Context& ctx) const {
  auto rows = deps_.schedules.ListPendingFirings(ctx);
  if (!rows) {
    deps_.logger.Warn("list pending schedule firings", {log::Err(rows.error())});
    return;
  }
  for (const ScheduleEntity& pending : *rows) {
    if (ctx.Done()) return;
    // The start runs under the owner's login, so a pending firing whose owner cannot be loaded
    // waits for a later tick while the rest go on.
    auto owner = deps_.users->GetUserByID(ctx, pending.UserID);
    if (!owner) {
      deps_.logger.Warn("schedule process", {log::F("scheduleId", pending.ID), log::Err(owner.error())});
      continue;
    }
    // An accepted firing is not taken back: one that cannot start now (its
    // scenario still runs) stays pending for the next tick.
    Result<bool> started = StartFiring(ctx, pending, *owner, *pending.PendingFireAt, false, /*undo=*/false);
    if (!started) {
      deps_.logger.Warn("schedule process", {log::F("scheduleId", pending.ID), log::Err(started.error())});
    }
  }
}

void Runner::Run(const Context& ctx) const {
  while (ctx.SleepFor(every_)) {
    log::RunRound(svc_->logger(), "schedule runner", [&]() -> Status {
      // Tick logs store and start errors itself and returns nothing, so the round reports success
      // unless an exception gets out.
      svc_->Tick(ctx);
      return {};
    });
  }
}

}  // namespace zevu::workflow::schedules
