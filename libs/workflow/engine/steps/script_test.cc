// The script step against the real script engine.
#include <gtest/gtest.h>

#include <unistd.h>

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
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
// Built with the script engine only.
#ifdef ZEVU_STEPS_HAVE_SCRIPT
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;

class ScriptStep : public ::testing::Test {
 protected:
  Result<int> Run(const std::string& script, const Context& ctx = Context::Background()) {
    std::string text;
    json::AppendQuoted(text, script);
    return Call(R"({"uuid":"sc","type":"SCRIPT","properties":{"type":"REST","script":)" + text + "}}", 3, ctx)
        .Run(exec_);
  }
  vars::Value Var(const std::string& name) {
    auto v = store_->GetContextMap(3);
    if (!v || !v->contains(name)) return vars::Value("<unset>");
    return v->at(name);
  }

  std::shared_ptr<context::Store> store_ = std::make_shared<context::Store>();
  ScriptExecutor exec_{{.context_store = store_}};
};

TEST_F(ScriptStep, SetsVariablesOnlyWhenTheScriptEndsWell) {
  store_->MergeVariables(3, {{"name", vars::Value("Ann")},
                             {"order", *vars::FromJson(R"({"id":"a-1","lines":[1,2]})")},
                             {"nothing", vars::Value()}});
  auto r = Run(R"(
    execution.setVariable("total", 3);
    execution.setVariable("half", 1.5);
    execution.setVariable("who", %{name} + "!");
    execution.setVariable("lines", %{order}.lines.length);
    execution.setVariable(5, [true, null, {"a": undefined}]);
    execution.setVariable("twice", 1);
    execution.setVariable("twice", 2);
    execution.setVariable("with.dots and spaces", "x");
    execution.setVariable("novalue");
    try { execution.setVariable("", 1); } catch (e) { execution.setVariable("caught", e.message); }
    try { execution.setVariable(null, 1); } catch (e) { execution.setVariable("caught2", String(e)); }
  )");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(Var("total"), vars::Value(int64_t{3}));
  EXPECT_EQ(Var("half"), vars::Value(1.5));
  EXPECT_EQ(Var("who"), vars::Value("Ann!"));
  EXPECT_EQ(Var("lines"), vars::Value(int64_t{2}));
  EXPECT_EQ(vars::ToJson(Var("5")).value_or(""), R"([true,null,{"a":null}])");
  EXPECT_EQ(Var("twice"), vars::Value(int64_t{2}));
  EXPECT_EQ(Var("with.dots and spaces"), vars::Value("x"));
  EXPECT_TRUE(Var("novalue").is_null());
  EXPECT_EQ(Var("caught"), vars::Value("setVariable: имя переменной пустое"));
  EXPECT_EQ(Var("caught2"), vars::Value("Error: setVariable: имя переменной пустое"));

  // A later script sees the integer as a literal; null and unknown
  // variables leave their placeholder, which is then script text.
  ASSERT_TRUE(Run("execution.setVariable('next', %{total} + 1)"));
  EXPECT_EQ(Var("next"), vars::Value(int64_t{4}));
  auto unknown = Run("execution.setVariable('x', %{nothing})");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("SCRIPT: SyntaxError")) << unknown.error().message();

  // A script that sets and then throws stores nothing.
  auto threw = Run("execution.setVariable('lost', 1); throw new Error('boom')");
  ASSERT_FALSE(threw);
  EXPECT_TRUE(threw.error().message().starts_with("SCRIPT: Error: boom")) << threw.error().message();
  EXPECT_EQ(Var("lost"), vars::Value("<unset>"));
  auto uncaught = Run("execution.setVariable('', 1)");
  ASSERT_FALSE(uncaught);
  EXPECT_TRUE(uncaught.error().message().starts_with("SCRIPT: Error: setVariable: имя переменной пустое"))
      << uncaught.error().message();
}

TEST_F(ScriptStep, RefusesWhatItCannotRun) {
  struct Case {
    std::string node, text;
  } cases[] = {
      {R"({"uuid":"sc","type":"SCRIPT"})", "SCRIPT node sc: properties required"},
      {R"({"uuid":"sc","type":"SCRIPT","properties":{"script":5}})", "SCRIPT node sc: error reading 'script': "},
      {R"({"uuid":"sc","type":"SCRIPT","properties":{"script":null,"outputParam":"x"}})",
       "SCRIPT: script is required"},
      {R"({"uuid":"sc","type":"SCRIPT","properties":{"script":"  \n "}})", "SCRIPT: script is required"},
  };
  for (const Case& c : cases) {
    auto got = Call(c.node, 3).Run(exec_);
    ASSERT_FALSE(got) << c.node;
    EXPECT_TRUE(got.error().message().starts_with(c.text)) << got.error().message();
  }
}

TEST_F(ScriptStep, AScriptIsBoundedByTimeHeapAndTheRunsEnd) {
  ScriptExecutor quick({.context_store = store_}, script::Limits{.time = 300ms});
  auto loop = Call(R"({"uuid":"sc","type":"SCRIPT","properties":{"script":"for(;;){}"}})", 3).Run(quick);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message(), "SCRIPT: execution timed out");

  ScriptExecutor small({.context_store = store_}, script::Limits{.time = std::chrono::minutes(2), .heap_bytes = 16 << 20});
  auto heap = Call(R"js({"uuid":"sc","type":"SCRIPT","properties":{"script":"let a = []; for (;;) a.push('x'.repeat(1 << 20) + a.length)"}})js", 3)
                  .Run(small);
  ASSERT_FALSE(heap);
  EXPECT_TRUE(heap.error().message().starts_with("SCRIPT: out of memory")) << heap.error().message();

  // A stopped run ends its script at once, with the run's own error.
  ScriptExecutor patient({.context_store = store_}, script::Limits{.time = std::chrono::minutes(5)});
  const Context run = Context::Background().WithCancel();
  std::atomic<bool> done = false;
  Result<int> stopped = 0;
  std::thread t([&] {
    stopped = Call(R"({"uuid":"sc","type":"SCRIPT","properties":{"script":"for(;;){}"}})", 3, run).Run(patient);
    done = true;
  });
  // Stopped while it runs (its runtime exists), or else before it began.
  for (int i = 0; i < 2000 && script::LiveRuntimes() == 0 && !done; ++i) std::this_thread::sleep_for(5ms);
  run.Cancel();
  t.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(kErrCanceled)) << stopped.error().message();
  EXPECT_EQ(stopped.error().message(), "SCRIPT: context canceled");
}


}  // namespace
#endif
}  // namespace zevu::workflow::steps
