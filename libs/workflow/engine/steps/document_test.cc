// The node property reader the read steps take their selector and filter
// from.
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
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;

TEST(NodePropertyRawTest, FindsTheFirstTopLevelNodeWithPropertiesAndReadsItsKeyAsWritten) {
  // Two nodes share the uuid "a", and the first has no properties, so a reader that stopped at the
  // first match would fail. The node "inner" sits under "children", outside the top-level list.
  const std::string graph = GraphOf({
      R"({"uuid":"a"})",
      R"({"uuid":"a","properties":{"queueSelector":{"brokerType":"KAFKA","n":1.50},"messageFilter":null}})",
      R"({"uuid":"p","children":[{"uuid":"inner","properties":{"queueSelector":{}}}],"properties":{}})",
  });
  auto sel = NodePropertyRaw(graph, "a", "queueSelector", true);
  ASSERT_TRUE(sel) << sel.error().message();
  // The number stays 1.50; a value that had been parsed and written again could lose the trailing
  // zero.
  EXPECT_EQ(sel->value_or(""), R"({"brokerType":"KAFKA","n":1.50})");
  auto filter = NodePropertyRaw(graph, "a", "messageFilter", true);
  ASSERT_TRUE(filter);
  EXPECT_FALSE(*filter) << "null counts as absent when asked";
  // The same null is now returned as its raw text, so a caller can tell a key holding null from a
  // missing key.
  auto kept = NodePropertyRaw(graph, "a", "messageFilter", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value_or(""), "null");

  // The cases cover an empty uuid, a nested node, a uuid that differs only in case, and one with a
  // quote in it, which must come out escaped in the message.
  struct Fault {
    std::string graph, uuid, text;
  } faults[] = {
      {graph, "", "node uuid is empty"},
      {graph, "inner", R"(node "inner" not found in BPMN)"},
      {graph, "A", R"(node "A" not found in BPMN)"},
      {graph, "a\"b", R"(node "a\"b" not found in BPMN)"},
  };
  for (const Fault& f : faults) {
    auto got = NodePropertyRaw(f.graph, f.uuid, "queueSelector", true);
    ASSERT_FALSE(got) << f.uuid;
    EXPECT_EQ(got.error().message(), f.text);
  }
  // A graph that is an array, not an object, fails at the first parse.
  EXPECT_FALSE(NodePropertyRaw("[1]", "a", "queueSelector", true));
  // A uuid that is a number is an error for the whole lookup; the node is not just passed over as
  // a non-match.
  EXPECT_FALSE(NodePropertyRaw(R"({"nodes":[{"uuid":5}]})", "a", "queueSelector", true));
}

}  // namespace
}  // namespace zevu::workflow::steps
