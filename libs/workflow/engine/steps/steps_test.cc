// The table of step kinds: every kind gets its executor, or its no-op
// twin with its own text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/rest.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/sql.h"
#include "libs/workflow/engine/steps/steps.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "libs/workflow/engine/steps/testing/fakes.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;
using testing::Answering;
using testing::Owners;

// Calls the executor of `type` in `table` once, for a node of that type.
Result<int> CallKind(const engine::Executors& table, std::string_view type) {
  // A type without a row gives null, which becomes an ordinary failure here, so the callers
  // compare messages and need no null check.
  const engine::TaskExecutor* e = table.For(type);
  if (e == nullptr) return Fail("no row");
  return Call(R"({"uuid":"n","type":")" + std::string(type) + R"(","properties":{"type":")" + std::string(type) +
                  R"("}})",
              1)
      .Run(*e);
}

// Builds the table twice, first with no services and then with fakes for them, and expects the
// same list of types both times: missing services change what a row does, not whether it exists.
TEST(MakeExecutors, EveryKindHasARowAndAKindWithoutItsServicesFailsWithItsText) {
  engine::Executors none = MakeExecutors({});
  // Serves as the expected texts, as the list of expected types, and as the loop of the second
  // half.
  const std::pair<const char*, const char*> unconfigured[] = {
      {"SEND_MESSAGE", "SEND_MESSAGE: executor is not configured"},
      {"READ_MESSAGE", "READ_MESSAGE: executor is not configured"},
      {"READ_ALL_MESSAGES", "READ_ALL_MESSAGES: executor is not configured"},
      {"SEND_SQL", "SEND_SQL: executor is not configured"},
      {"SCRIPT", "SCRIPT task executor is not configured"},
      // These two exist without their services and say so themselves.
      {"REST", "REST executor is not configured"},
      {"SUB_SCENARIO", "SUB_SCENARIO: context store is not configured"},
  };
  std::vector<std::string> kinds;
  for (const auto& [type, text] : unconfigured) {
    SCOPED_TRACE(type);
    // Comes before the SCRIPT skip on purpose: SCRIPT must have a row in builds with the script
    // engine and in those without.
    kinds.push_back(type);
#ifdef ZEVU_STEPS_HAVE_SCRIPT
    if (std::string_view(type) == "SCRIPT") continue;  // needs only the context store
#endif
    Result<int> r = CallKind(none, type);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), text);
  }
  // Types() is compared as a whole, in sorted order, so a new kind fails this test until it is
  // added above.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(none.Types(), kinds) << "one row a kind";
  // For these types the table must have no row, not even a no-op one.
  for (const char* walked : {"TIMER", "SUB_PROCESS", "START", "PAUSE", "PARALLEL_GATEWAY", "NOPE"}) {
    EXPECT_EQ(none.For(walked), nullptr) << walked;
  }

  // Declared before the table, so it is destroyed after it: StepServices holds it by plain
  // pointer.
  core::StepRegistry families;
  engine::Executors all = MakeExecutors(
      {.families = &families,
       .templates = [](const Context&, int64_t) -> Result<core::templates::TemplateDtoRaw> { return Fail("x"); },
       .requests = std::make_shared<Answering>(),
       .request_collection = [](const Context&, int64_t) -> Result<int64_t> { return 1; },
       .sql_credentials = [](const Context&, int64_t) -> Result<std::optional<SqlCredentials>> { return std::nullopt; },
       .sql_shared = [](const Context&, int64_t, int64_t) -> Result<bool> { return false; },
       .scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{}),
       .context_store = std::make_shared<context::Store>()});
  EXPECT_EQ(all.Types(), kinds);
  for (const auto& [type, text] : unconfigured) {
#ifndef ZEVU_STEPS_HAVE_SCRIPT
    // The reverse of the skip above: without the script engine, SCRIPT keeps its no-op text even
    // when all services are there.
    if (std::string_view(type) == "SCRIPT") continue;
#endif
    Result<int> r = CallKind(all, type);
    // A step may still fail here, since the fakes answer little; the template lookup, for one,
    // just fails with "x". Only the text for missing services is ruled out.
    EXPECT_TRUE(r || r.error().message() != text) << type << " is made once its services exist";
  }
}

TEST(MakeExecutors, ARowCanBeReplacedAndTakenOut) {
  struct Fixed final : engine::TaskExecutor {
    Result<int> Execute(const engine::StepCall&) const override { return 7; }
  };
  engine::Executors table = MakeExecutors({});
  // Set on a type that already has a row replaces the executor.
  table.Set("REST", std::make_shared<Fixed>());
  // A failed call would give 0, so 7 can only come from the new executor.
  EXPECT_EQ(CallKind(table, "REST").value_or(0), 7);
  // Null takes the row out altogether, unlike a no-op executor, which stays and fails the step.
  table.Set("REST", nullptr);
  EXPECT_EQ(table.For("REST"), nullptr);
}

}  // namespace
}  // namespace zevu::workflow::steps
