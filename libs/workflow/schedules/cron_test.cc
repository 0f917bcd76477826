/*
 * Checks the cron parser and its search for the next activation with two tables, one of
 * expressions that parse and one of expressions that are refused. A row of the first goes through
 * ParseCron and then Next from the row's reference time, and the answer is turned back into text,
 * so both sides of the comparison are plain UTC strings. The second test compares the error
 * message whole, so rewording a message in the parser breaks its row. Rows share no state, so one
 * can be added or moved alone.
 */
#include "libs/workflow/schedules/cron.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <sstream>

namespace zevu::workflow::schedules {
namespace {

// The Z is a literal of the format, so the text has to be in UTC: 10:00:00Z is read,
// 10:00:00+02:00 fails the check below.
CronTime At(const std::string& text) {
  std::istringstream in(text);
  // Nanoseconds, because %T reads as many fraction digits as the target type can hold. With a type
  // of whole seconds, 10:04:59.999999999Z would stop at the point and not match the Z.
  date::sys_time<std::chrono::nanoseconds> t;
  in >> date::parse("%FT%TZ", t);
  // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed parse t
  // is still the 1970 epoch and the row goes on with it.
  EXPECT_FALSE(in.fail()) << text;
  return t;
}

// An absent activation gets a word of its own, so that "no next time" can stand in the same column
// as a time.
std::string Text(std::optional<CronTime> t) {
  if (!t) return "none";
  // Cut to seconds because format prints every fraction digit of the type: 10:05:00Z would
  // otherwise come out as 10:05:00.000000000Z and match no row.
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(*t));
}

// One search for an activation. For example "10-20/5,59" stands for minutes 10, 15, 20 and 59, so
// from 10:16 the answer is 10:20; "50/5" stands for 50 and 55, so from 10:56 it is 11:50.
struct NextCase {
  const char* why;
  const char* expression;
  const char* after;
  const char* want;
};

// Clock changes in Europe/Berlin, 2026: on 29 March 02:00 CET becomes 03:00
// CEST (01:00Z), so 02:00-02:59 local does not exist; on 25 October 03:00
// CEST becomes 02:00 CET (01:00Z), so 02:00-02:59 local happens twice
// (00:00-00:59Z and 01:00-01:59Z). Choice: a skipped local time is shifted
// to the moment of the change and fires there once; a repeated one fires
// once, at its first occurrence.
const NextCase kNext[] = {
    {"every five minutes, second 0", "*/5 * * * *", "2026-06-01T10:02:30Z", "2026-06-01T10:05:00Z"},
    {"strictly after the reference", "*/5 * * * *", "2026-06-01T10:05:00Z", "2026-06-01T10:10:00Z"},
    {"a fraction of a second counts as after", "*/5 * * * *", "2026-06-01T10:04:59.999999999Z",
     "2026-06-01T10:05:00Z"},
    {"five fields in UTC whatever the machine's zone", "0 9 * * *", "2026-03-01T10:00:00Z", "2026-03-02T09:00:00Z"},
    {"zone prefix, winter", "TZ=Europe/Berlin 0 9 * * *", "2026-01-10T00:00:00Z", "2026-01-10T08:00:00Z"},
    {"zone prefix, summer", "CRON_TZ=Europe/Berlin 0 9 * * *", "2026-07-10T00:00:00Z", "2026-07-10T07:00:00Z"},
    {"spring: a skipped time shifts to the change", "TZ=Europe/Berlin 30 2 * * *", "2026-03-28T12:00:00Z",
     "2026-03-29T01:00:00Z"},
    {"spring: and the day after is back at 02:30 CEST", "TZ=Europe/Berlin 30 2 * * *", "2026-03-29T01:00:00Z",
     "2026-03-30T00:30:00Z"},
    {"spring: several skipped times fire once", "TZ=Europe/Berlin */20 2 * * *", "2026-03-29T00:00:00Z",
     "2026-03-29T01:00:00Z"},
    {"spring: nothing more at the change", "TZ=Europe/Berlin */20 2 * * *", "2026-03-29T01:00:00Z",
     "2026-03-30T00:00:00Z"},
    {"spring: a time beside the gap stays", "TZ=Europe/Berlin 0 3 * * *", "2026-03-28T12:00:00Z",
     "2026-03-29T01:00:00Z"},
    {"autumn: a repeated time fires at its first occurrence", "TZ=Europe/Berlin 30 2 * * *", "2026-10-24T12:00:00Z",
     "2026-10-25T00:30:00Z"},
    {"autumn: and not again in the repeated hour", "TZ=Europe/Berlin 30 2 * * *", "2026-10-25T00:30:00Z",
     "2026-10-26T01:30:00Z"},
    {"autumn: hourly skips the repeated 02:00", "TZ=Europe/Berlin 0 * * * *", "2026-10-25T00:00:00Z",
     "2026-10-25T02:00:00Z"},
    {"autumn: reference inside the second pass", "TZ=Europe/Berlin 45 2 * * *", "2026-10-25T01:10:00Z",
     "2026-10-26T01:45:00Z"},
    {"29 February: the next leap year", "0 0 29 2 *", "2026-01-01T00:00:00Z", "2028-02-29T00:00:00Z"},
    {"29 February: after it, four years on", "0 12 29 feb *", "2028-02-29T12:00:00Z", "2032-02-29T12:00:00Z"},
    {"30 February: never", "0 0 30 2 *", "2026-01-01T00:00:00Z", "none"},
    {"six fields: the seconds", "15 30 10 * * *", "2026-06-01T10:30:14.500Z", "2026-06-01T10:30:15Z"},
    {"six fields: next day", "15 30 10 * * *", "2026-06-01T10:30:15Z", "2026-06-02T10:30:15Z"},
    {"six fields: every second", "* * * * * *", "2026-06-01T10:30:15.2Z", "2026-06-01T10:30:16Z"},
    {"list, range and step", "10-20/5,59 * * * *", "2026-06-01T10:16:00Z", "2026-06-01T10:20:00Z"},
    {"n/step runs to the end", "50/5 * * * *", "2026-06-01T10:56:00Z", "2026-06-01T11:50:00Z"},
    {"month names, letter case aside", "0 0 1 jan,JUL *", "2026-02-01T00:00:00Z", "2026-07-01T00:00:00Z"},
    {"weekday name; day of month unrestricted: both", "0 0 * * fri", "2026-02-01T00:00:00Z", "2026-02-06T00:00:00Z"},
    {"both day fields restricted: either", "0 0 12 * fri", "2026-02-01T00:00:00Z", "2026-02-06T00:00:00Z"},
    {"both restricted, the day of month first", "0 0 12 * fri", "2026-02-07T00:00:00Z", "2026-02-12T00:00:00Z"},
    {"a step restricts the day field", "0 0 */10 * mon", "2026-02-02T00:00:01Z", "2026-02-09T00:00:00Z"},
    {"question mark is unrestricted", "0 0 ? * sun", "2026-02-02T00:00:00Z", "2026-02-08T00:00:00Z"},
    {"@yearly", "@yearly", "2026-06-01T00:00:00Z", "2027-01-01T00:00:00Z"},
    {"@annually", "@annually", "2026-06-01T00:00:00Z", "2027-01-01T00:00:00Z"},
    {"@monthly", "@monthly", "2026-06-01T00:00:00Z", "2026-07-01T00:00:00Z"},
    {"@weekly is Sunday", "@weekly", "2026-12-16T08:00:00Z", "2026-12-20T00:00:00Z"},
    {"@daily", "@daily", "2026-12-16T08:00:00Z", "2026-12-17T00:00:00Z"},
    {"@midnight", "@midnight", "2026-12-16T08:00:00Z", "2026-12-17T00:00:00Z"},
    {"@hourly", "@hourly", "2026-12-16T08:00:00Z", "2026-12-16T09:00:00Z"},
    {"descriptor in a zone", "TZ=Europe/Berlin @daily", "2026-12-16T08:00:00Z", "2026-12-16T23:00:00Z"},
    {"@every: reference cut to its second plus the delay", "@every 90s", "2026-06-01T10:00:00.700Z",
     "2026-06-01T10:01:30Z"},
    {"@every: several units", "@every 1h30m", "2026-06-01T10:00:00Z", "2026-06-01T11:30:00Z"},
    {"@every: cut to whole seconds", "@every 1.9s", "2026-06-01T10:00:00Z", "2026-06-01T10:00:01Z"},
    {"@every: below a second is a second", "@every 500ms", "2026-06-01T10:00:00Z", "2026-06-01T10:00:01Z"},
    {"@every ten minutes", "@every 10m", "2026-06-01T10:00:00Z", "2026-06-01T10:10:00Z"},
};

// Two rules in the table are easy to break. With both day fields restricted either one is enough:
// "12 * fri" gives Friday the 6th from 1 February 2026, but the 12th from the 7th, as the next
// Friday is the 13th. And @every cuts the reference, not the sum: 10:00:00.700 becomes 10:00:00,
// plus 90 s is 10:01:30.
TEST(CronTest, NextActivation) {
  for (const NextCase& c : kNext) {
    auto parsed = ParseCron(c.expression);
    // A row that does not parse has no value to call Next on. It is reported and skipped, so the
    // rest of the table still runs.
    if (!parsed) {
      ADD_FAILURE() << c.why << ": " << parsed.error().message();
      continue;
    }
    EXPECT_EQ(Text(parsed->Next(At(c.after))), c.want) << c.why << " (" << c.expression << " after " << c.after
                                                       << ")";
  }
}

struct ErrorCase {
  const char* expression;
  const char* want;
};

// A single number is judged as a range from itself to itself, hence "beginning of range" for day 0
// and "end of range" for minute 60. Weekdays end at 6, so 7 is refused and not taken as Sunday.
// "1,,2" has an empty item between its commas, which is why that message quotes nothing after
// "from".
const ErrorCase kErrors[] = {
    {"* * * *", "expected 5 to 6 fields, found 4: [* * * *]"},
    {"0 0 0 * * * *", "expected 5 to 6 fields, found 7: [0 0 0 * * * *]"},
    {"TZ=UTC", "missing blank after the time zone: TZ=UTC"},
    {"1-2-3 * * * *", "too many hyphens: 1-2-3"},
    {"*/2/3 * * * *", "too many slashes: */2/3"},
    {"0 0 0 * *", "beginning of range (0) below minimum (1): 0"},
    {"60 * * * *", "end of range (60) above maximum (59): 60"},
    {"0 0 * * 1-7", "end of range (7) above maximum (6): 1-7"},
    {"5-1 * * * *", "beginning of range (5) beyond end of range (1): 5-1"},
    {"*/0 * * * *", "step of range should be a positive number: */0"},
    {"x * * * *", "failed to parse int from x: strconv.Atoi: parsing \"x\": invalid syntax"},
    {"1,,2 * * * *", "failed to parse int from : strconv.Atoi: parsing \"\": invalid syntax"},
    {"0 0 1 foo *", "failed to parse int from foo: strconv.Atoi: parsing \"foo\": invalid syntax"},
    {"*/-5 * * * *", "negative number (-5) not allowed: -5"},
    {"@often", "unrecognized descriptor: @often"},
    {"@every 5x", "failed to parse duration @every 5x: time: unknown unit \"x\" in duration \"5x\""},
    {"@every 5", "failed to parse duration @every 5: time: missing unit in duration \"5\""},
    {"@every soon", "failed to parse duration @every soon: time: invalid duration \"soon\""},
    {"TZ=Mars/Olympus 0 9 * * *", "provided bad location Mars/Olympus: unknown time zone Mars/Olympus"},
    {"CRON_TZ=../../etc/passwd 0 9 * * *",
     "provided bad location ../../etc/passwd: unknown time zone ../../etc/passwd"},
    {"", "empty spec string"},
};

TEST(CronTest, FaultTexts) {
  for (const ErrorCase& c : kErrors) {
    auto parsed = ParseCron(c.expression);
    // ASSERT here, because the next line reads an error that an accepted expression does not have;
    // a wrong text below lets the other rows go on.
    ASSERT_FALSE(parsed) << c.expression;
    EXPECT_EQ(parsed.error().message(), c.want) << c.expression;
  }
}

}  // namespace
}  // namespace zevu::workflow::schedules
