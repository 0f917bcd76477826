// The whole application serving a real tarantool 2.6 through the HTTP
// interface (review, spaces and indexes, tuples with search and paging,
// queue tubes and tasks through their states), and a listen on a tube
// receiving the tasks put into it. The queue module is our small stand-in
// (tests/fakes/tarantool/queue.lua), loaded by the server's init script.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/brokers/tarantool/client.h"
#include "libs/brokers/tarantool/lua.h"
#include "libs/brokers/tarantool/queues.h"
#include "libs/brokers/tarantool/register.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/brokers/tarantool/spaces.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/testing/wiring_fixture.h"
#include "tests/peers/tarantool.h"
#include "tests/support/wait.h"

namespace zevu::tarantool {
namespace {

using namespace std::chrono_literals;

// One HTTP/1.1 request with a JSON body; the whole answer.
std::string Http(int port, const std::string& method, const std::string& path, const std::string& body = "") {
  return test::RawCall(static_cast<uint16_t>(port), method, path, body);
}

// Accepts status 200 alone; other successful codes count as failure.
bool Ok(const std::string& r) { return r.starts_with("HTTP/1.1 200"); }
bool Has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
// Moves on by one character after a hit, so overlapping matches would count too. The tests use it
// to count records by a field name that occurs once in each.
size_t Count(const std::string& r, const std::string& part) {
  size_t n = 0;
  for (size_t p = r.find(part); p != std::string::npos; p = r.find(part, p + 1)) ++n;
  return n;
}

// Puts the directory of the queue module first in Lua's search path, then fills users with ids 1
// to 25. Each fifth name starts with Alice (5, 10, 15, 20, 25) and the others with bob; the page
// and search counts below rest on these numbers.
std::string InitLua() {
  return "package.path = '" ZEVU_TARANTOOL_FAKES
         "/?.lua;' .. package.path\n"
         "local s = box.schema.space.create('users', {format = {{name = 'id', type = 'unsigned'}, "
         "{name = 'name', type = 'string'}}})\n"
         "s:create_index('primary', {parts = {1, 'unsigned'}})\n"
         "for i = 1, 25 do s:insert{i, (i % 5 == 0) and ('Alice' .. i) or ('bob' .. i)} end\n";
}

// A stored broker row for the running server, under the same property keys the family's mapper
// reads. The map has to be created before Set fills it.
store::model::Broker Row(const peers::Tarantool& t, std::string name = "tnt") {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = "TARANTOOL";
  b.Properties.map.emplace();
  b.Properties.Set("url", "tcp://" + t.host + ":" + std::to_string(t.port));
  b.Properties.Set("tarantool.username", t.user);
  b.Properties.Set("tarantool.password", t.password);
  b.Enabled = true;
  return b;
}

// Needs no server: it registers the family with a fixture and looks at what was filed there.
TEST(TarantoolRegistration, FilesAdapterStatisticBuilderAndHandler) {
  core::testing::WiringFixture f;
  core::Wiring w = f.Wiring();
  ASSERT_TRUE(Register(w));
  auto adapter = f.adapters.Get(core::BrokerType::kTarantool);
  ASSERT_TRUE(adapter);
  ASSERT_EQ(f.statistic_builders.size(), 1u);
  EXPECT_EQ(f.statistic_builders[0]->GetBrokerType(), core::BrokerType::kTarantool);
  EXPECT_NE(f.operations.tarantool(), nullptr);
}

// One server and one application serve all tests of this suite, so what one test leaves behind is
// seen by the next. Tests that add spaces, tuples or tubes therefore remove them again.
class TarantoolServed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server starts first because the broker row needs its host, port and login.
    tnt_ = new peers::Tarantool(peers::StartTarantool({.init_lua = InitLua()}));
    app_ = new test::RunningApp("zevu-tarantool");
    Status up = app_->Start({.brokers = {Row(*tnt_)}});
    ASSERT_TRUE(up) << up.error().message();
  }
  static void TearDownTestSuite() {
    // The application goes before the server it is connected to.
    delete app_;
    delete tnt_;
  }
  static int port() { return app_->port(); }
  static peers::Tarantool* tnt_;
  static test::RunningApp* app_;
};
peers::Tarantool* TarantoolServed::tnt_ = nullptr;
test::RunningApp* TarantoolServed::app_ = nullptr;

TEST_F(TarantoolServed, ReviewsTheServer) {
  std::string r = Http(port(), "GET", "/core/tarantool/brokers/tnt/review");
  ASSERT_TRUE(Ok(r)) << r;
  EXPECT_TRUE(Has(r, "\"status\":\"RUNNING\"")) << r;
  EXPECT_TRUE(Has(r, "\"version\":\"2.")) << r;
  // The 25 tuples of users from the init script, which holds as long as other tests clean up after
  // themselves.
  EXPECT_TRUE(Has(r, "\"totalTuples\":25")) << r;
  EXPECT_TRUE(Has(r, "\"quotaSizeBytes\":")) << r;
  std::string cfg = Http(port(), "GET", "/core/tarantool/brokers/tnt/config");
  ASSERT_TRUE(Ok(cfg)) << cfg;
  EXPECT_TRUE(Has(cfg, "\"memtx_memory\":")) << cfg;
  std::string missing = Http(port(), "GET", "/core/tarantool/brokers/nobody/review");
  EXPECT_TRUE(Has(missing, "BROKER_NOT_FOUND")) << missing;
}

TEST_F(TarantoolServed, SpacesAndIndexesLiveAndDie) {
  // The large page keeps the names looked for from falling onto a later page.
  std::string user_only = Http(port(), "GET", "/core/tarantool/tnt/spaces?perPage=100");
  ASSERT_TRUE(Ok(user_only)) << user_only;
  EXPECT_TRUE(Has(user_only, "\"name\":\"users\"")) << user_only;
  EXPECT_FALSE(Has(user_only, "\"name\":\"_space\"")) << user_only;
  // Asked for, the system spaces come beside the user's, not instead.
  std::string all = Http(port(), "GET", "/core/tarantool/tnt/spaces?perPage=100&showInternal=true");
  EXPECT_TRUE(Has(all, "\"name\":\"_space\"")) << all;
  EXPECT_TRUE(Has(all, "\"name\":\"users\"")) << all;

  // The second field names no type, and no index is asked for, yet the answer must show a TREE
  // index. The first field is STRING, one of the two types allowed for the primary index.
  std::string created = Http(port(), "POST", "/core/tarantool/tnt/spaces/orders",
                             R"({"engine":"MEMTX","fieldDefs":[{"name":"code","type":"STRING"},{"name":"qty"}]})");
  ASSERT_TRUE(Ok(created)) << created;
  EXPECT_TRUE(Has(created, "\"name\":\"orders\"")) << created;
  EXPECT_TRUE(Has(created, "\"type\":\"TREE\"")) << created;
  EXPECT_TRUE(Has(created, "\"fieldType\":\"STRING\"")) << created;
  EXPECT_TRUE(Has(created, "\"tupleCount\":0")) << created;
  // NUMBER as the type of the first field cannot serve as the primary index, so the space is
  // refused.
  std::string refused =
      Http(port(), "POST", "/core/tarantool/tnt/spaces/bad", R"({"fieldDefs":[{"name":"n","type":"NUMBER"}]})");
  EXPECT_TRUE(Has(refused, "primary index should be INTEGER or STRING type")) << refused;

  std::string one = Http(port(), "GET", "/core/tarantool/tnt/spaces/orders");
  ASSERT_TRUE(Ok(one)) << one;
  EXPECT_TRUE(Has(one, "\"fieldDefs\":[{\"name\":\"code\"")) << one;
  // %22 is an encoded double quote, so the space name is a"b. The error must repeat the name, with
  // the quote escaped for JSON, which shows that it reached the server as text and did not end the
  // Lua literal.
  std::string quoted = Http(port(), "GET", "/core/tarantool/tnt/spaces/a%22b");
  EXPECT_TRUE(Has(quoted, "TARANTOOL_INTERNAL_ERROR")) << quoted;
  EXPECT_TRUE(Has(quoted, "a\\\"b")) << quoted;

  ASSERT_TRUE(Ok(Http(port(), "DELETE", "/core/tarantool/tnt/spaces/orders")));
  std::string after = Http(port(), "GET", "/core/tarantool/tnt/spaces?perPage=100");
  EXPECT_FALSE(Has(after, "\"name\":\"orders\"")) << after;
  // Dropping a space that no longer exists is an error, not a silent success.
  std::string again = Http(port(), "DELETE", "/core/tarantool/tnt/spaces/orders");
  EXPECT_TRUE(Has(again, "TARANTOOL_INTERNAL_ERROR")) << again;
}

TEST_F(TarantoolServed, TuplesArePagedSearchedInsertedAndDeleted) {
  // With 10 tuples a page, 25 tuples make pages of 10, 10 and 5, so page 3 holds ids 21 to 25.
  std::string p1 = Http(port(), "GET", "/core/tarantool/tnt/spaces/users/tuples?perPage=10&page=3");
  ASSERT_TRUE(Ok(p1)) << p1;
  EXPECT_TRUE(Has(p1, "\"pageCount\":3")) << p1;
  EXPECT_EQ(Count(p1, "\"formattedValues\""), 5u) << p1;
  EXPECT_TRUE(Has(p1, "\"name\":\"Alice25\"")) << p1;
  // A page past the end is an empty list and no error.
  std::string past = Http(port(), "GET", "/core/tarantool/tnt/spaces/users/tuples?page=9");
  EXPECT_TRUE(Has(past, "\"tuples\":[]")) << past;

  // Case is ignored; five names hold "alice", paged two at a time.
  std::string s = Http(port(), "GET", "/core/tarantool/tnt/spaces/users/tuples?search=ALICE&perPage=2&page=3");
  ASSERT_TRUE(Ok(s)) << s;
  EXPECT_TRUE(Has(s, "\"pageCount\":3")) << s;
  // The matches split into 5 and 10, then 15 and 20, then 25, which leaves one tuple on page 3.
  EXPECT_EQ(Count(s, "\"formattedValues\""), 1u) << s;
  EXPECT_TRUE(Has(s, "Alice25")) << s;

  // The name holds double quotes and ]], which would close a quoted or a long Lua string if they
  // were not handled as data.
  std::string ins = Http(port(), "POST", "/core/tarantool/tnt/spaces/users/tuples",
                         R"({"values":[{"value":100},{"value":"carol \"q\" ]]"}]})");
  ASSERT_TRUE(Ok(ins)) << ins;
  EXPECT_TRUE(Has(ins, R"("name":"carol \"q\" ]]")")) << ins;
  // Id 100 was inserted just above, so the primary index rejects the second tuple.
  std::string dup =
      Http(port(), "POST", "/core/tarantool/tnt/spaces/users/tuples", R"({"values":[{"value":100},{"value":"x"}]})");
  EXPECT_TRUE(Has(dup, "TARANTOOL_INTERNAL_ERROR")) << dup;

  // The key is given by field name and matched to the parts of the index. The deletion also brings
  // users back to 25 tuples for the other tests.
  ASSERT_TRUE(Ok(
      Http(port(), "DELETE", "/core/tarantool/tnt/spaces/users/tuples", R"({"index":"primary","value":{"id":100}})")));
  std::string gone =
      Http(port(), "DELETE", "/core/tarantool/tnt/spaces/users/tuples", R"({"index":"primary","value":{"id":100}})");
  EXPECT_TRUE(Has(gone, "Tuple not found for index: primary")) << gone;
  // An empty value has no id for the index, so the request fails validation, unlike the missing
  // tuple above.
  std::string no_key =
      Http(port(), "DELETE", "/core/tarantool/tnt/spaces/users/tuples", R"({"index":"primary","value":{}})");
  EXPECT_TRUE(Has(no_key, "VALIDATION_ERROR")) << no_key;
}

TEST_F(TarantoolServed, QueueTasksGoThroughTheirStatesTaskZeroIncluded) {
  // The hyphen makes the name invalid.
  std::string bad = Http(port(), "POST", "/core/tarantool/tnt/queues/bad-name", "{}");
  EXPECT_TRUE(Has(bad, "queue name must be alphanumeric")) << bad;
  std::string tube = Http(port(), "POST", "/core/tarantool/tnt/queues/jobs?type=FIFO", "{}");
  ASSERT_TRUE(Ok(tube)) << tube;
  EXPECT_TRUE(Has(tube, "\"name\":\"jobs\"")) << tube;
  EXPECT_TRUE(Has(tube, "\"type\":\"FIFO\"")) << tube;
  std::string list = Http(port(), "GET", "/core/tarantool/tnt/queues");
  EXPECT_TRUE(Has(list, "\"name\":\"jobs\"")) << list;

  // Task data is a JSON text inside a JSON string, hence the doubled escaping. The puts produce
  // tasks 0, 1 and 2; the last one is a bare string, which the listing wraps as {"value":"text"}.
  for (const char* data : {R"({"data":"{\"n\":0}"})", R"({"data":"{\"n\":1}"})", R"({"data":"\"text\""})"}) {
    std::string put = Http(port(), "POST", "/core/tarantool/tnt/jobs/tasks", data);
    ASSERT_TRUE(Ok(put)) << put;
  }
  std::string tasks = Http(port(), "GET", "/core/tarantool/tnt/jobs/tasks");
  ASSERT_TRUE(Ok(tasks)) << tasks;
  EXPECT_TRUE(Has(tasks, "\"taskId\":0")) << tasks;
  EXPECT_EQ(Count(tasks, "\"state\":\"READY\""), 3u) << tasks;
  EXPECT_TRUE(Has(tasks, "\"data\":{\"value\":\"text\"}")) << tasks;

  // Task 0 is buried and deleted like any other.
  ASSERT_TRUE(Ok(Http(port(), "PATCH", "/core/tarantool/tnt/jobs/tasks/0/bury")));
  std::string buried = Http(port(), "GET", "/core/tarantool/tnt/jobs/tasks?status=BURIED");
  EXPECT_TRUE(Has(buried, "\"taskId\":0")) << buried;
  EXPECT_EQ(Count(buried, "\"taskId\""), 1u) << buried;
  // Kick is called on the server directly and returns one buried task to READY. Its exit code is
  // turned into a status line so that Ok can judge it like an HTTP answer.
  ASSERT_TRUE(
      Ok(tnt_->Eval("require('queue').tube.jobs:kick(1) return true").exit_code == 0 ? "HTTP/1.1 200" : "failed"));
  std::string kicked = Http(port(), "GET", "/core/tarantool/tnt/jobs/tasks?status=READY");
  EXPECT_TRUE(Has(kicked, "\"taskId\":0")) << kicked;
  // A taken task is acknowledged (and leaves the tube).
  auto take = tnt_->Eval("return require('queue').tube.jobs:take(0)[1]");
  ASSERT_EQ(take.exit_code, 0) << take.Describe();
  // The output holds more than the number, so everything but digits is removed.
  const std::string taken_id = std::regex_replace(take.out, std::regex("[^0-9]"), "");
  std::string taken = Http(port(), "GET", "/core/tarantool/tnt/jobs/tasks?status=TAKEN");
  EXPECT_TRUE(Has(taken, "\"taskId\":" + taken_id)) << taken;
  ASSERT_TRUE(Ok(Http(port(), "PATCH", "/core/tarantool/tnt/jobs/tasks/" + taken_id + "/acknowledge")));
  // The first acknowledgement removed the task, so a second one must fail.
  std::string not_taken = Http(port(), "PATCH", "/core/tarantool/tnt/jobs/tasks/" + taken_id + "/acknowledge");
  EXPECT_TRUE(Has(not_taken, "TARANTOOL_INTERNAL_ERROR")) << not_taken;
  // Of three tasks, one was acknowledged and task 2 is deleted here, so one is left.
  ASSERT_TRUE(Ok(Http(port(), "DELETE", "/core/tarantool/tnt/jobs/tasks/2")));
  std::string left = Http(port(), "GET", "/core/tarantool/tnt/jobs/tasks");
  EXPECT_EQ(Count(left, "\"taskId\""), 1u) << left;
  std::string negative = Http(port(), "DELETE", "/core/tarantool/tnt/jobs/tasks/-1");
  EXPECT_TRUE(Has(negative, "VALIDATION_ERROR")) << negative;

  std::string review = Http(port(), "GET", "/core/tarantool/tnt/queues/jobs/review");
  ASSERT_TRUE(Ok(review)) << review;
  // Counts the bury call made earlier, although that task was kicked back since, while the total
  // covers the one task still in the tube.
  EXPECT_TRUE(Has(review, "\"bury\":1")) << review;
  EXPECT_TRUE(Has(review, "\"total\":1")) << review;
  ASSERT_TRUE(Ok(Http(port(), "DELETE", "/core/tarantool/tnt/queues/jobs")));
  std::string gone = Http(port(), "GET", "/core/tarantool/tnt/queues/jobs");
  EXPECT_TRUE(Has(gone, "TARANTOOL_INTERNAL_ERROR")) << gone;
}

// Builds the service objects by hand, without the application or HTTP, to follow tasks from the
// put to the subscriber and out of the tube.
TEST(TarantoolListen, ReceivesPutTasksAndAcknowledgesThemAfterHandOff) {
  peers::Tarantool tnt = peers::StartTarantool({.init_lua = InitLua()});
  auto storage = NewTarantoolBrokerStorage();
  TarantoolBroker b;
  b.Name = "tnt";
  b.Url = tnt.host + ":" + std::to_string(tnt.port);
  b.Username = tnt.user;
  b.Password = tnt.password;
  storage->UpdateBrokers({b});
  auto service = std::make_shared<Service>(storage, Connect, log::Logger());
  auto spaces = std::make_shared<Spaces>(service, nullptr);
  auto runner = std::make_shared<repeat::Runner>(repeat::Notifier{}, log::Logger());
  Context root = Context::Background().WithCancel();
  // The runner handed to Queues works on its own thread until `root` is cancelled.
  std::thread supervisor([&] { runner->Run(root); });
  Queues queues(service, spaces, nullptr, runner);
  const Context ctx = Context::Background().WithTimeout(60s);
  ASSERT_TRUE(queues.CreateQueue(ctx, "tnt", "events", "FIFO", std::nullopt));

  // Listening starts while the tube is still empty, so both tasks are put with the subscription in
  // place.
  auto sub = queues.Listen(ctx, "tnt", "events");
  ASSERT_TRUE(sub) << sub.error().message();
  ASSERT_TRUE(queues.CreateTask(ctx, "tnt", "events", R"({"n":1,"tag":"<a&b>"})", {}));
  ASSERT_TRUE(queues.CreateTask(ctx, "tnt", "events", "", {}));
  // A deadline of its own makes a lost task fail here after 20 seconds, before the 60 seconds of
  // `ctx` run out.
  auto first = (*sub)->Next(Context::Background().WithTimeout(20s));
  // Two checks: the call may fail, or it may succeed without a message, which means the
  // subscription has ended.
  ASSERT_TRUE(first && *first) << (first ? "ended" : first.error().message());
  EXPECT_EQ((*first)->Body, R"({"n":1,"tag":"\u003ca\u0026b\u003e"})");
  auto second = (*sub)->Next(Context::Background().WithTimeout(20s));
  ASSERT_TRUE(second && *second);
  // A task created with empty data is delivered as an empty object.
  EXPECT_EQ((*second)->Body, "{}");
  // Both were acknowledged after they were handed on: the tube is empty.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        auto left = queues.GetTasks(ctx, "tnt", "events", std::nullopt, std::nullopt, std::nullopt);
        return left && left->empty();
      },
      60s));
  ASSERT_TRUE((*sub)->Close());
  // After Close, Next succeeds without a message and does not report an error.
  auto end = (*sub)->Next(Context::Background().WithTimeout(20s));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  // Cancelling must come before the join, which would otherwise wait for a Run that has no reason
  // to return.
  root.Cancel();
  supervisor.join();
}

// Runs a slow request and a space creation through one service at the same time, and checks that
// the creation neither breaks the request nor replaces the connection.
TEST(TarantoolConnections, CreatingASpaceLeavesRequestsInFlightAlone) {
  peers::Tarantool tnt = peers::StartTarantool();
  auto storage = NewTarantoolBrokerStorage();
  TarantoolBroker b;
  b.Name = "tnt";
  b.Url = tnt.host + ":" + std::to_string(tnt.port);
  b.Username = tnt.user;
  b.Password = tnt.password;
  storage->UpdateBrokers({b});
  auto service = std::make_shared<Service>(storage, Connect, log::Logger());
  Spaces spaces(service, nullptr);
  const Context ctx = Context::Background().WithTimeout(60s);
  auto client = service->GetClient(ctx, "tnt");
  ASSERT_TRUE(client) << client.error().message();
  // Starts out as a failure, so the check below cannot pass unless the thread has stored an
  // answer. It is read after the join, when the thread no longer writes to it.
  Result<std::vector<msgpack::Value>> slow = Fail(Error("not run"));
  std::thread in_flight([&] { slow = (*client)->Eval(ctx, "require('fiber').sleep(1) return 7"); });
  // Gives the request time to reach the server; its one-second sleep then leaves about 800 ms in
  // which the space is created.
  std::this_thread::sleep_for(200ms);
  auto created = spaces.CreateSpace(ctx, "tnt", "made_meanwhile", {});
  // Joined before the assertions, because a failing one returns at once, and destroying a thread
  // that is still joinable ends the process.
  in_flight.join();
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(slow) << slow.error().message();
  EXPECT_EQ(SafeLong(slow->front()), 7);
  auto after = service->GetClient(ctx, "tnt");
  ASSERT_TRUE(after);
  // Compares addresses, so a new client that merely worked as well would fail.
  EXPECT_EQ(after->get(), client->get());  // the same connection serves on
}

}  // namespace
}  // namespace zevu::tarantool
