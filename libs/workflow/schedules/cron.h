// Cron expressions of schedules: when a CRON schedule fires next.
//
//   auto c = ParseCron("TZ=Europe/Berlin 0 9 * * mon-fri");   // 09:00 Berlin, working days
//   std::optional<CronTime> next = c->Next(last_fire);          // strictly after; none in 5 years
//
// Accepted forms:
// - five fields (minute hour day-of-month month day-of-week; second 0) or
//   six (second first);
// - "@yearly"/"@annually", "@monthly", "@weekly" (Sunday), "@daily"/
//   "@midnight", "@hourly", and "@every <duration>" (units h m s ms us ns,
//   several in a row; below one second counts as one second, the delay is
//   cut to whole seconds; next = the reference cut to its second + delay);
// - a zone prefix "TZ=<zone> " or "CRON_TZ=<zone> " before any of them: the
//   fields are read in that zone (rules from the system's zone database);
//   without one, in UTC.
// A field is "*" or "?", a number, a range "a-b", either followed by
// "/step", or a list of those joined by commas; months also jan…dec,
// weekdays sun…sat (0 is Sunday), letter case aside. When either day field
// is "*" or "?" a day must match both day fields; when both are restricted,
// either.
//
// Clock changes of the zone: a local time that the spring change skips
// fires at the moment of the change (it is shifted, not lost; several
// skipped times fire once there); a local time that the autumn change
// repeats fires once, at its first occurrence.
//
// Faults answer an error whose text says what is wrong ("expected 5 to 6
// fields, found 4: [* * * *]", "end of range (60) above maximum (59): 60",
// ...). A parsed CronSchedule is immutable: safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace date {
class time_zone;
}

namespace zevu::workflow::schedules {

using CronTime = std::chrono::sys_time<std::chrono::nanoseconds>;

class CronSchedule {
 public:
  // The first activation at a whole second strictly after `after`, within
  // five years (of the zone's calendar); none beyond.
  std::optional<CronTime> Next(CronTime after) const;
  // The last activation at or before `now` of the run of activations that
  // begins with `first` (an activation at or before `now`): the one time a
  // schedule that missed several activations fires for all of them.
  CronTime LastDue(CronTime first, CronTime now) const;

 private:
  friend Result<CronSchedule> ParseCron(std::string_view expression);

  // Bit i set: value i matches. kStar marks a field written as "*" or "?".
  static constexpr std::uint64_t kStar = std::uint64_t{1} << 63;
  std::uint64_t second_ = 0, minute_ = 0, hour_ = 0, dom_ = 0, month_ = 0, dow_ = 0;
  std::chrono::seconds every_{0};  // above zero: an "@every" schedule
  const date::time_zone* zone_ = nullptr;  // null: UTC
};

Result<CronSchedule> ParseCron(std::string_view expression);

}  // namespace zevu::workflow::schedules
