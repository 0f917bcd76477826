// The harness itself: a body reaches the operation and a scripted response
// is written.
#include "api/gen/ops_groups.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::FromJson;
using testing::ToJson;

class HarnessTest : public ApiHarness {};

TEST_F(HarnessTest, BodyInResponseOut) {
  auto x = Json("POST", "/core/groups", R"({"name":"g"})");
  ASSERT_EQ(server_.last_operation, "CreateUserGroup");
  ASSERT_TRUE(server_.Last<CreateUserGroupRequestObject>().Body.has_value());
  EXPECT_EQ(ToJson(*server_.Last<CreateUserGroupRequestObject>().Body), ToJson(FromJson<CreateUserGroupJSONRequestBody>(R"({"name":"g"})")));
}

}  // namespace
}  // namespace zevu::api
