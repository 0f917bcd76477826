// The core areas end to end over HTTP against the backend as the program
// wires it: templates, the user's profile and settings, favourites,
// notifications, onboarding, global parameters, request collections and
// their folders, scenario runs, the facade's own answers (application
// information, pictures) and the operations nobody serves yet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/gen/routes.h"
#include "apps/zevu/testing/facade_members.h"
#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/common/log/log.h"
#include "tests/support/wait.h"

namespace zevu::compose {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;
namespace fs = std::filesystem;

// Keeps every entry at warning level and above, with its fields.
class CaptureSink final : public log::Sink {
 public:
  // Relies on the levels being ordered by severity. Write does not check the level again, so this
  // is the one place that keeps lower entries out.
  bool Enabled(log::Level level) const override { return level >= log::Level::kWarn; }
  void Write(log::Level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    // Entries come from the threads that serve requests while a test may be reading, so both sides
    // take the mutex.
    std::lock_guard<std::mutex> g(mu_);
    std::string line(msg);
    // A message "m" with a field of key "id" and json "7" becomes "m id=7". The space after the
    // message matters: the test of the refused start looks for the message with a space behind it.
    for (const auto& f : fields) line += " " + f.key + "=" + f.json;
    lines_.push_back(std::move(line));
  }
  void Flush() override {}
  // Returns a copy made under the lock, so a test can walk through it without holding up further
  // log writes.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
  }

 private:
  // Mutable so that the const lines() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Percent-encodes byte by byte for use in a path or query: letters, digits, '-', '_' and '.' stay,
// the rest becomes %XX. A space gives "%20", and a Cyrillic letter in UTF-8 gives two groups, such
// as "%D0%9F".
std::string Encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative value is not allowed for std::isalnum, and c >> 4 would
  // index before the start of kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // High half first, then the low one: '(' is 0x28, so the digits are kHex[2] and kHex[8],
      // "%28".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// One backend and one log sink serve the whole suite, so templates, settings, parameters and log
// lines outlive the test that made them. Tests keep apart by using names of their own or by
// resetting what they are about to read; a new test has to do the same, above all where another
// one counts rows.
class CoreApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The sink has to exist before the logger that writes to it. The fixture keeps its own
    // reference so that the tests can read the lines.
    sink_ = std::make_shared<CaptureSink>();
    app_ = new test::RunningApp("zevu-core-api", log::Logger(sink_));
    // Opening and starting are two steps here: the store must be open for the avatar rows to be
    // written, and these are in place before the backend starts.
    Status opened = app_->Open();
    ASSERT_TRUE(opened) << opened.error().message();
    // Stored avatar pictures, as an older installation kept them.
    auto made = app_->db().Exec(Context::Background(),
                                "CREATE TABLE avatars (id INTEGER PRIMARY KEY, title TEXT, small_image BLOB, "
                                "large_image BLOB, content_type TEXT)");
    ASSERT_TRUE(made);
    // The small and the large picture differ in content and length, so the picture test can tell
    // which column was served.
    ASSERT_TRUE(
        app_->db().Exec(Context::Background(),
                        "INSERT INTO avatars (title, small_image, large_image, content_type) VALUES (?, ?, ?, ?)",
                        {"me.png", store::Bytes{'s', 'm'}, store::Bytes{'l', 'g', '!'}, "png"}));
    // Other tests depend on these values: the template test reads audit entries back, and the
    // application information test expects the release time as given here and a default in place
    // of the empty version.
    Status up = app_->Start({.settings = {{"statistic.interval", "1h"}, {"audit.enabled", "true"}},
                             .version = "",
                             .release_time = "2026-09-18T09:37:37Z",
                             .start_limit = 30s});
    ASSERT_TRUE(up) << "the backend did not start: " << up.error().message();
  }
  static void TearDownTestSuite() {
    if (app_ != nullptr) {
      Status result = app_->Stop();
      // An EXPECT rather than an ASSERT, so that the backend is deleted even when the stop fails.
      EXPECT_TRUE(result) << result.error().message();
    }
    delete app_;
    app_ = nullptr;
  }

  // A null body, the default, is sent as no text at all, while an empty object is sent as "{}". A
  // literal JSON null can therefore not be sent through this helper.
  static Answer Do(const std::string& method, const std::string& target, const json& body = nullptr) {
    return test::Call(app_->port(), method, target, body.is_null() ? "" : body.dump());
  }
  // The doubled "resources" is the real place: the picture test puts files here and gets them
  // served, and stored avatars are written below it.
  static fs::path Images() { return app_->dir() / "resources" / "resources" / "images"; }

  static inline test::RunningApp* app_ = nullptr;
  static inline std::shared_ptr<CaptureSink> sink_;
};

// An error answer: its status, code and "field" detail (empty: none).
void ExpectError(const Answer& a, int status, const std::string& code, const std::string& field = "") {
  EXPECT_EQ(a.status, status) << a.body;
  // value() gives "" when there is no code, so a missing code fails the comparison with its body
  // printed.
  json j = a.Json();
  EXPECT_EQ(j.value("code", ""), code) << a.body;
  // With a field expected the answer must have a "details" object: indexing a missing one gives
  // null, and value() on null throws, which fails the test.
  if (!field.empty()) EXPECT_EQ(j["details"].value("field", ""), field) << a.body;
}

TEST_F(CoreApiTest, TemplatesAreAddedListedChangedCopiedAndDeleted) {
  // No body: the broker type's skeleton.
  Answer add = Do("POST", "/core/templates/local/orders?brokerType=KAFKA&templateName=Greeting");
  // ASSERT, because the lines below read fields of this answer and need its id for the later
  // requests.
  ASSERT_EQ(add.status, 200) << add.body;
  int64_t id = add.Json()["id"];
  EXPECT_EQ(add.Json()["isShared"], false);
  EXPECT_EQ(add.Json()["name"], "Greeting");
  Answer got = Do("GET", "/core/templates/" + std::to_string(id));
  ASSERT_EQ(got.status, 200) << got.body;
  // Comparing parsed JSON leaves key order and spacing out of it, but the set of fields has to
  // match exactly.
  EXPECT_EQ(got.Json()["template"], json::parse(R"({"content":"","headers":{},"key":"","keySerde":"String",
                                                   "partition":0,"type":"KAFKA","valueSerde":"String"})"));
  EXPECT_EQ(got.Json()["queue"], json::parse(R"({"brokerName":"local","brokerType":"KAFKA","isActive":false,
                                                "name":"orders","type":"TOPIC"})"));

  // A body is merged into the skeleton; the same name is numbered.
  Answer second = Do("POST", "/core/templates/local/orders?brokerType=KAFKA&templateName=greeting",
                     {{"type", "KAFKA"}, {"content", "hello"}, {"headers", nullptr}});
  ASSERT_EQ(second.status, 200) << second.body;
  // Names clash without regard to case: "greeting" meets the stored "Greeting" and gets " (1)",
  // keeping its own spelling.
  EXPECT_EQ(second.Json()["name"], "greeting (1)");
  int64_t id2 = second.Json()["id"];
  EXPECT_EQ(Do("GET", "/core/templates/" + std::to_string(id2)).Json()["template"]["content"], "hello");

  Answer list = Do("GET", "/core/templates/local/orders?brokerType=KAFKA");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.Json().size(), 2u);
  // A queue without templates is an empty list, not a 404.
  EXPECT_EQ(Do("GET", "/core/templates/local/nothing?brokerType=KAFKA").body, "[]\n");

  // The search ignores case too, and "(1)" occurs in the second name alone, so exactly one
  // template may come back.
  Answer found = Do("GET", "/core/templates?search=" + Encoded("GREETING (1)"));
  ASSERT_EQ(found.status, 200);
  ASSERT_EQ(found.Json().size(), 1u) << found.body;
  EXPECT_EQ(found.Json()[0]["id"], id2);

  Answer upd = Do("PUT", "/core/templates/" + std::to_string(id),
                  {{"name", "Приветствие"}, {"template", {{"type", "KAFKA"}, {"key", "k1"}}}});
  ASSERT_EQ(upd.status, 200) << upd.body;
  EXPECT_EQ(upd.Json()["name"], "Приветствие");
  // A change replaces the template as a whole, unlike the add, which merges into the skeleton:
  // "content", "partition" and the other skeleton fields are gone.
  EXPECT_EQ(upd.Json()["template"], json::parse(R"({"type":"KAFKA","key":"k1"})"));
  // Ignoring case has to work beyond ASCII: the upper-case search text matches the start of the
  // mixed-case Cyrillic name stored above.
  Answer cyr = Do("GET", "/core/templates?search=" + Encoded("ПРИВЕТ"));
  ASSERT_EQ(cyr.Json().size(), 1u) << cyr.body;
  EXPECT_EQ(cyr.Json()[0]["id"], id);

  Answer copy = Do("POST", "/core/templates/copy/" + std::to_string(id) +
                               "?templateName=Copy&brokerName=cache&queueName=jobs&brokerType=REDIS");
  ASSERT_EQ(copy.status, 200) << copy.body;
  int64_t copied = copy.Json()["id"];
  // The copy goes to a queue of another broker type but takes over the template's content, here
  // the key set by the change above.
  EXPECT_EQ(Do("GET", "/core/templates/" + std::to_string(copied)).Json()["template"]["key"], "k1");

  Answer queues = Do("GET", "/core/templates/queues");
  ASSERT_EQ(queues.status, 200);
  // The two queues are local/orders and cache/jobs. The number holds as long as no other queue in
  // the shared store has templates, so a test that leaves some behind has to run after this one.
  EXPECT_EQ(queues.Json()["count"], 2);
  EXPECT_EQ(queues.Json()["inactiveCount"], 2);
  EXPECT_EQ(queues.Json()["active"], json::array());

  // Sharing with oneself changes nothing.
  Answer share = Do("POST", "/core/templates/share/" + std::to_string(id), {{"userDtos", {{{"id", 1}}}}});
  ASSERT_EQ(share.status, 200) << share.body;
  EXPECT_EQ(share.Json()["isShared"], false);

  ASSERT_EQ(Do("DELETE", "/core/templates/" + std::to_string(copied)).status, 200);
  ExpectError(Do("GET", "/core/templates/" + std::to_string(copied)), 404, "TEMPLATE_HEADER_NOT_FOUND");
  // Both actions must be on the first page; other requests of the suite may add entries, hence the
  // larger page.
  Answer audit = Do("GET", "/core/actions?perPage=50");
  EXPECT_NE(audit.body.find("COPY_TEMPLATE"), std::string::npos) << audit.body;
  EXPECT_NE(audit.body.find("DELETE_TEMPLATE"), std::string::npos) << audit.body;
}

TEST_F(CoreApiTest, TemplateErrors) {
  // A null body is sent as no body by Do, and an empty field means that ExpectError does not look
  // at the details.
  struct Case {
    std::string method, target;
    json body;
    int status;
    std::string code, field;
  };
  // The first two rows fix the order of the checks: with both values empty the answer names
  // templateName, and brokerType is named once there is a name. The unknown id 987 runs through
  // read, change, share, copy and delete.
  const Case cases[] = {
      {"POST", "/core/templates/local/q?brokerType=&templateName=", nullptr, 400, "VALIDATION_ERROR", "templateName"},
      {"POST", "/core/templates/local/q?brokerType=&templateName=t", nullptr, 400, "VALIDATION_ERROR", "brokerType"},
      {"GET", "/core/templates/local/q?brokerType=", nullptr, 400, "VALIDATION_ERROR", "brokerType"},
      {"POST", "/core/templates/copy/1?templateName=t&brokerName=b&queueName=q&brokerType=", nullptr, 400,
       "VALIDATION_ERROR", "brokerType"},
      {"POST", "/core/templates/copy/1?templateName=&brokerName=b&queueName=q&brokerType=KAFKA", nullptr, 400,
       "VALIDATION_ERROR", ""},
      {"POST", "/core/templates/copy/987?templateName=t&brokerName=b&queueName=q&brokerType=KAFKA", nullptr, 404,
       "TEMPLATE_HEADER_NOT_FOUND", ""},
      {"GET", "/core/templates/987", nullptr, 404, "TEMPLATE_HEADER_NOT_FOUND", ""},
      {"GET", "/core/templates/0", nullptr, 404, "TEMPLATE_NOT_FOUND", ""},
      {"DELETE", "/core/templates/987", nullptr, 404, "TEMPLATE_HEADER_NOT_FOUND", ""},
      {"PUT", "/core/templates/987", {{"name", "x"}}, 404, "TEMPLATE_HEADER_NOT_FOUND", ""},
      {"POST", "/core/templates/share/987", {{"userDtos", json::array()}}, 404, "TEMPLATE_HEADER_NOT_FOUND", ""},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output, since the assertions of the whole table share one line.
    SCOPED_TRACE(c.method + " " + c.target);
    ExpectError(Do(c.method, c.target, c.body), c.status, c.code, c.field);
  }
  Answer nothing = Do("GET", "/core/templates/0");
  // Id 0 differs from an unknown id: it has its own code in the table above and no "id" among the
  // details, while 987 is repeated back.
  EXPECT_FALSE(nothing.Json()["details"].contains("id")) << nothing.body;
  EXPECT_EQ(Do("GET", "/core/templates/987").Json()["details"]["id"], 987);
  // Nothing half-written by the refused adds.
  EXPECT_EQ(Do("GET", "/core/templates/local/q?brokerType=KAFKA").body, "[]\n");
}

TEST_F(CoreApiTest, ProfileAndSettings) {
  Answer me = Do("GET", "/core/user");
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(me.Json()["login"], "zevu-user");
  // Adding 100 to the own id gives the id of somebody else for the checks further down.
  int64_t my_id = me.Json()["id"];

  // Settings live in the shared store and other tests change them, so the defaults can be checked
  // after a reset only.
  Answer reset = Do("DELETE", "/core/user/settings");
  ASSERT_EQ(reset.status, 200);
  EXPECT_EQ(reset.Json(), json::parse(R"({"brokersOrder":[],"lang":"SYSTEM","lock":false,"searchSettings":{},
                                         "tableSettings":[],"theme":"SYSTEM"})"));
  Answer dark = Do("PUT", "/core/user/settings", {{"theme", "DARK"}});
  ASSERT_EQ(dark.status, 200) << dark.body;
  EXPECT_EQ(dark.Json()["theme"], "DARK");
  // A change touches just the fields it names: the language keeps its default.
  EXPECT_EQ(dark.Json()["lang"], "SYSTEM");
  EXPECT_EQ(Do("GET", "/core/user/settings/theme").Json(), json({{"theme", "DARK"}}));
  EXPECT_EQ(Do("GET", "/core/user/settings/lang").Json(), json({{"lang", "SYSTEM"}}));
  // The lock is answered under "response", while theme and language come under their own names.
  EXPECT_EQ(Do("GET", "/core/user/settings/lock").Json(), json({{"response", false}}));
  EXPECT_EQ(Do("GET", "/core/user/settings/search").Json(), json::object());
  EXPECT_EQ(Do("GET", "/core/user/settings/table").Json(), json::array());
  EXPECT_EQ(Do("PUT", "/core/user/settings/brokers", json::array({"b", "a"})).status, 200);
  // The order is the content here: "b" before "a" must come back as it was sent.
  EXPECT_EQ(Do("GET", "/core/user/settings/brokers").Json(), json::array({"b", "a"}));
  EXPECT_EQ(Do("GET", "/core/release-notes").Json(), json({{"showReleaseNotesFrom", "0.0.0"}}));
  Answer users = Do("GET", "/core/user/all?search=ZEVU");
  ASSERT_EQ(users.status, 200);
  // The upper-case search finds the lower-case login. The whole array is compared, so neither a
  // second user nor a further field may show up.
  EXPECT_EQ(users.Json(), json::parse(R"([{"id":)" + std::to_string(my_id) + R"(,"login":"zevu-user"}])"));

  // A theme the window does not know is refused, and the stored one stays.
  ASSERT_EQ(Do("PUT", "/core/user/settings", {{"theme", "DARK"}}).status, 200);
  // The match is exact: "dark" is not "DARK", and an empty theme is an error rather than a request
  // to leave it alone.
  for (const char* theme : {"AAA", "", "dark"}) {
    ExpectError(Do("PUT", "/core/user/settings", {{"theme", theme}}), 400, "VALIDATION_ERROR", "theme");
  }
  EXPECT_EQ(Do("GET", "/core/user/settings/theme").Json().value("theme", ""), "DARK");

  // Charts of another user's runs are not allowed (was a 500).
  for (const char* chart : {"chart1", "chart2"}) {
    ExpectError(Do("POST", std::string("/core/scenarios/monitoring/") + chart, {{"initiator", my_id + 100}}), 403,
                "NOT_ALLOWED");
  }

  Answer other = Do("PUT", "/core/user/profile/" + std::to_string(my_id + 100), {{"name", "x"}});
  ExpectError(other, 403, "NOT_ALLOWED");
  EXPECT_EQ(other.Json()["details"]["userId"], my_id + 100);
  // The same id answers 404 on a read but 403 on a change, so the change is refused for its owner
  // before it is told whether the user exists.
  Answer nobody = Do("GET", "/core/user/profile/" + std::to_string(my_id + 100));
  ExpectError(nobody, 404, "USER_NOT_FOUND");
  // A store made by this program holds no profile tables: the own profile
  // is not found for a change either, as for a read.
  ExpectError(Do("GET", "/core/user/profile/" + std::to_string(my_id)), 404, "PROFILE_NOT_FOUND");
  ExpectError(Do("PUT", "/core/user/profile/" + std::to_string(my_id), json::object()), 404, "PROFILE_NOT_FOUND");
}

// A request that lacks what the operation needs, or names a value it does
// not take, is refused before any peer is asked (none is registered here):
// 400 with the reason, never a 500.
TEST_F(CoreApiTest, IncompleteKafkaRequestsAnswer400WithTheReason) {
  struct Case {
    const char* method;
    const char* path;
    json body;
    const char* reason;
  } cases[] = {
      {"PUT", "/core/kafka/connect/k/connectors/c/state", json::object(), "connector state is required"},
      {"PUT", "/core/kafka/connect/k/connectors/c/state", {{"state", "AAA"}}, "unsupported connector state"},
      {"PUT", "/core/kafka/nodes/k/1/configs/retention.ms", json::object(), "config value is required"},
      {"PUT", "/core/kafka/sr/k/subjects/s/config", json::object(), "compatibility is required"},
  };
  // The name "k" in these paths is not registered, so an answer other than the 400 would mean that
  // the request got past its checks.
  for (const Case& c : cases) {
    Answer a = Do(c.method, c.path, c.body);
    ExpectError(a, 400, "VALIDATION_ERROR");
    // The reason is searched for in the body because the error text may carry a general prefix in
    // front of it.
    EXPECT_NE(a.body.find(c.reason), std::string::npos) << c.path << ": " << a.body;
  }
}

TEST_F(CoreApiTest, Favorites) {
  // These four values together identify a favourite; the same string is used to add it, ask for it
  // and delete it.
  const std::string q = "?resourceName=orders&type=TOPIC&brokerName=local&brokerType=KAFKA";
  Answer add = Do("POST", "/core/favorites" + q);
  ASSERT_EQ(add.status, 200) << add.body;
  // An add answers with the list of favourites, the new one at its end.
  EXPECT_EQ(add.Json().back()["resourceName"], "orders");
  Answer dup = Do("POST", "/core/favorites" + q);
  ExpectError(dup, 409, "FAVORITE_ALREADY_EXIST");
  EXPECT_EQ(dup.Json()["details"]["brokerName"], "local");
  EXPECT_EQ(Do("GET", "/core/favorites/isFavorite" + q).Json(), json({{"response", true}}));
  // Without the broker name it is another favourite.
  EXPECT_EQ(Do("GET", "/core/favorites/isFavorite?resourceName=orders&type=TOPIC&brokerType=KAFKA").Json(),
            json({{"response", false}}));
  ExpectError(Do("POST", "/core/favorites?resourceName=&type=TOPIC"), 400, "VALIDATION_ERROR", "resourceName");
  // The type is matched with its case: "topic" is refused where "TOPIC" was taken.
  ExpectError(Do("POST", "/core/favorites?resourceName=x&type=topic"), 400, "VALIDATION_ERROR", "type");
  EXPECT_EQ(Do("DELETE", "/core/favorites" + q).status, 200);
  // A second delete finds nothing and says so, rather than passing quietly.
  ExpectError(Do("DELETE", "/core/favorites" + q), 404, "FAVORITE_NOT_FOUND");
  EXPECT_EQ(Do("GET", "/core/favorites").status, 200);
}

TEST_F(CoreApiTest, Notifications) {
  int64_t me = Do("GET", "/core/user").Json()["id"];
  for (int i = 0; i < 25; ++i) {
    // The rows go straight into the table, unread and for the current user. The page numbers below
    // count on these 25 being the user's only notifications.
    ASSERT_TRUE(app_->db().Exec(Context::Background(),
                                "INSERT INTO notifications (user_id, sender, unread, type, sub_type) "
                                "VALUES (?, 'zevu', 1, 'BROKERS', 'BROKER_STATUS_CHANGED')",
                                {me}));
  }
  Answer page3 = Do("GET", "/core/notifications?page=3&perPage=10");
  ASSERT_EQ(page3.status, 200) << page3.body;
  // 25 rows at 10 to a page make pages of 10, 10 and 5, so the third page holds 5 and the page
  // count is 3.
  EXPECT_EQ(page3.Json()["notifications"].size(), 5u);
  EXPECT_EQ(page3.Json()["pageCount"], 3);
  // A page past the end is an empty list, not an error.
  EXPECT_EQ(Do("GET", "/core/notifications?page=4&perPage=10").Json()["notifications"], json::array());
  Answer unread = Do("GET", "/core/notifications/unread");
  // This list is cut at 10, although 25 are unread at this point.
  ASSERT_EQ(unread.Json().size(), 10u);
  int64_t one = unread.Json()[0]["id"];
  EXPECT_EQ(Do("PUT", "/core/notifications/read/" + std::to_string(one)).status, 200);
  // Marking is not repeatable: the second time is a conflict that names the id, and the same holds
  // below for the way back to unread.
  Answer again = Do("PUT", "/core/notifications/read/" + std::to_string(one));
  ExpectError(again, 409, "NOTIFICATION_ALREADY_READ");
  EXPECT_EQ(again.Json()["details"]["id"], one);
  EXPECT_EQ(Do("PUT", "/core/notifications/unread/" + std::to_string(one)).status, 200);
  ExpectError(Do("PUT", "/core/notifications/unread/" + std::to_string(one)), 409, "NOTIFICATION_ALREADY_UNREAD");
  // Without an id the request marks every notification of the user, beyond the 10 that the unread
  // list showed. The empty list after it proves that no further ones move up.
  EXPECT_EQ(Do("PUT", "/core/notifications/read").status, 200);
  EXPECT_EQ(Do("GET", "/core/notifications/unread").Json(), json::array());
  EXPECT_EQ(Do("DELETE", "/core/notifications/" + std::to_string(one)).status, 200);
  ExpectError(Do("DELETE", "/core/notifications/" + std::to_string(one)), 404, "NOTIFICATION_NOT_FOUND");
}

TEST_F(CoreApiTest, Onboarding) {
  // The reset gives the test a known start whatever was completed before in the shared store.
  ASSERT_EQ(Do("POST", "/core/onboarding/reset").status, 204);
  Answer state = Do("GET", "/core/onboarding/state");
  ASSERT_EQ(state.status, 200) << state.body;
  EXPECT_EQ(state.Json()["tours"]["brokers"], false);
  EXPECT_EQ(Do("POST", "/core/onboarding/complete", {{"section", "brokers"}}).status, 204);
  EXPECT_EQ(Do("GET", "/core/onboarding/state").Json()["tours"]["brokers"], true);
  // Section names are matched with their case: "Brokers" is not "brokers".
  ExpectError(Do("POST", "/core/onboarding/complete", {{"section", "Brokers"}}), 400, "VALIDATION_ERROR", "section");
}

TEST_F(CoreApiTest, GlobalParameters) {
  // Needs a store without parameters, so a test that saves some has to empty the list again or run
  // later.
  EXPECT_EQ(Do("GET", "/core/parameters").body, "[]\n");
  Answer set = Do("POST", "/core/parameters",
                  json::parse(R"([{"key":"host","value":{"type":"STRING","value":"example.org"}},{"key":"bare"}])"));
  ASSERT_EQ(set.status, 200) << set.body;
  Answer got = Do("GET", "/core/parameters");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.Json(), set.Json());
  // A parameter without a value stays that way; no empty "value" is added on the way through the
  // store.
  EXPECT_EQ(got.Json()[1], json({{"key", "bare"}}));
  // Keys are compared without regard to case, so "Host" and "hOST" are the same key twice.
  ExpectError(Do("POST", "/core/parameters", json::parse(R"([{"key":"Host"},{"key":"hOST"}])")), 400,
              "PARAMETERS_CONTAIN_DUPLICATED_KEYS");
  // The refused list replaced nothing: the one stored before is still there whole.
  EXPECT_EQ(Do("GET", "/core/parameters").Json(), set.Json());

  // A stored value the interface cannot read fails without its text in the log.
  ASSERT_TRUE(app_->db().Exec(Context::Background(),
                              R"(UPDATE user_parameters SET parameters = '[{"key":"token","value":"s3cr3t-value"}]')"));
  Answer broken = Do("GET", "/core/parameters");
  // Either outcome of the read is accepted, but a failure must be the general 500. What is fixed
  // is the log: the stored text must not appear in it.
  if (broken.status != 200) ExpectError(broken, 500, "SOMETHING_WENT_WRONG");
  // Goes through every line captured so far in the suite, which is warnings and above.
  for (const auto& line : sink_->lines()) EXPECT_EQ(line.find("s3cr3t-value"), std::string::npos) << line;
}

// Values outside the enumerations the window and the parameter service
// switch on are refused with the field they came in, and nothing is stored:
// a language, a favourite's broker type, the kind of a parameter's value
// (global parameters, a template's parameters on adding and on changing).
TEST_F(CoreApiTest, ValuesOutsideTheirEnumerationsAreRefused) {
  // A value other than the default is stored first, so the check after the refusals can tell
  // "kept" from "reset".
  ASSERT_EQ(Do("PUT", "/core/user/settings", {{"lang", "EN"}}).status, 200);
  for (const char* lang : {"__not_in_enum__", "", "en"}) {
    ExpectError(Do("PUT", "/core/user/settings", {{"lang", lang}}), 400, "VALIDATION_ERROR", "lang");
  }
  EXPECT_EQ(Do("GET", "/core/user/settings/lang").Json().value("lang", ""), "EN");

  ExpectError(Do("POST", "/core/favorites?resourceName=enum%20check&type=SCENARIO&brokerType=error"), 400,
              "VALIDATION_ERROR", "brokerType");
  // The answer holds the decoded name, so the search is for a space and not for "%20".
  EXPECT_EQ(Do("GET", "/core/favorites").body.find("enum check"), std::string::npos);

  const json kept = json::array({{{"key", "kept"}, {"value", {{"type", "STRING"}, {"value", "v"}}}}});
  ASSERT_EQ(Do("POST", "/core/parameters", kept).status, 200);
  // The first entry is valid and the second, index 1, has an empty type, so the path reads
  // body[1].value.type. The list is refused as a whole: "a" is not stored either, as the
  // comparison with the kept list shows.
  Answer bad_global = Do("POST", "/core/parameters",
                         json::array({{{"key", "a"}, {"value", {{"type", "STRING"}, {"value", "v"}}}},
                                      {{"key", "b"}, {"value", {{"type", ""}}}}}));
  ExpectError(bad_global, 400, "VALIDATION_ERROR", "body[1].value.type");
  EXPECT_EQ(bad_global.Json().value("error", ""), R"(Exception thrown due to validation. unknown parameter type "")");
  EXPECT_EQ(Do("GET", "/core/parameters").Json(), kept);
  // Leaves no parameters behind for tests that expect an empty list.
  ASSERT_EQ(Do("POST", "/core/parameters", json::array()).status, 200);

  const std::string add = "/core/templates/local/enums?brokerType=KAFKA&templateName=";
  ExpectError(Do("POST", add + "a", {{"type", "KAFKA"}, {"paramsV1", {{{"key", "k"}, {"value", {{"type", "AAA"}}}}}}}),
              400, "VALIDATION_ERROR", "paramsV1[0].value.type");
  // In "params" the type is a member of the entry itself. The first entry has none and passes, the
  // second has an empty one and is refused: absent and empty are not the same here.
  ExpectError(Do("POST", add + "b", {{"type", "KAFKA"}, {"params", {{{"key", "k"}}, {{"key", "j"}, {"type", ""}}}}}),
              400, "VALIDATION_ERROR", "params[1].type");
  EXPECT_EQ(Do("GET", "/core/templates/local/enums?brokerType=KAFKA").Json(), json::array())
      << "no refused template is stored";
  // A known kind is taken even without a value of its own, so the refusals above are about the
  // kind alone.
  Answer made = Do("POST", add + "c", {{"type", "KAFKA"}, {"paramsV1", {{{"key", "k"}, {"value", {{"type", "RANDOM_UUID"}}}}}}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string one = "/core/templates/" + std::to_string(made.Json().value("id", std::int64_t{0}));
  // Taken before the refused change, to compare with afterwards.
  const json stored = Do("GET", one).Json()["template"];
  // In a change the template is a member of the body, so the path starts with "template.", which
  // the path on adding does not have.
  ExpectError(Do("PUT", one, {{"template", {{"type", "KAFKA"}, {"paramsV1", {{{"value", {{"type", "x"}}}}}}}}}), 400,
              "VALIDATION_ERROR", "template.paramsV1[0].value.type");
  EXPECT_EQ(Do("GET", one).Json()["template"], stored);
  // The queue's broker and queue types likewise, on adding and on changing.
  ExpectError(Do("POST", "/core/templates/local/enums?brokerType=kafka&templateName=d"), 400, "VALIDATION_ERROR",
              "brokerType");
  // The text behind the last '/' of the path is the template's id.
  ExpectError(Do("POST", "/core/templates/copy/" + one.substr(one.rfind('/') + 1) +
                             "?templateName=e&brokerName=local&queueName=enums&brokerType=x"),
              400, "VALIDATION_ERROR", "brokerType");
  // The one template is "c"; neither the lower-case broker type nor the refused copy left another.
  EXPECT_EQ(Do("GET", "/core/templates/local/enums?brokerType=KAFKA").Json().size(), 1u);
  const json queue = Do("GET", one).Json()["queue"];
  // One wrong value at a time: here the broker type is known and the queue type is not, in the
  // next request it is the broker type that is unknown.
  ExpectError(Do("PUT", one, {{"queue", {{"brokerType", "NATS"}, {"type", "__not_in_enum__"}}}}), 400,
              "VALIDATION_ERROR", "queue.type");
  ExpectError(Do("PUT", one, {{"queue", {{"brokerType", "error"}, {"name", "q"}}}}), 400, "VALIDATION_ERROR",
              "queue.brokerType");
  EXPECT_EQ(Do("GET", one).Json()["queue"], queue);
}

// A Kafka message upload whose body does not read as a form is the
// client's mistake, answered before any broker is asked.
TEST_F(CoreApiTest, AnUploadThatIsNoFormIsRefused) {
  // With the boundary "b", the first body opens a part whose header never reaches a blank line,
  // and the second has other text behind the boundary on its line.
  for (const char* body : {"--b\r\n[]--b--\r\n", "--b junk\r\n\r\nx\r\n--b--"}) {
    SCOPED_TRACE(body);
    Answer a = test::Call(app_->port(), "POST", "/core/kafka/messages/nowhere/t/all", body,
                          "multipart/form-data; boundary=b");
    ExpectError(a, 400, "VALIDATION_ERROR", "body");
  }
}

// A scenario status the engine and the window do not know is refused on a
// save and on an import, and nothing is stored.
TEST_F(CoreApiTest, AnUnknownScenarioStatusIsRefused) {
  Answer added = Do("POST", "/core/scenarios/status%20check");
  ASSERT_EQ(added.status, 200) << added.body;
  json scenario = added.Json();
  const std::string id = std::to_string(scenario.value("id", std::int64_t{0}));
  // Kept as the server reports it, so the test does not depend on which status a new scenario
  // gets.
  const std::string stored = Do("GET", "/core/scenarios/" + id).Json().value("status", "");
  for (const char* status : {"AAA", "", "done"}) {
    // The scenario goes back as it came apart from its status, so nothing else in it can cause the
    // refusal. The import below is refused for the same three values.
    scenario["status"] = status;
    ExpectError(Do("PUT", "/core/scenarios", scenario), 400, "VALIDATION_ERROR", "status");
    ExpectError(Do("POST", "/core/scenarios/status%20import/import",
                   json{{"scenario", {{"name", "status import"}, {"status", status}}}}),
                400, "VALIDATION_ERROR", "status");
  }
  // The requests an import brings along are held to the same kinds of
  // parameter value as stored requests.
  const json good = {{"type", "REQUEST"},
                     {"protocol", "HTTP"},
                     {"name", "r"},
                     {"params", {{{"key", "k"}, {"value", {{"type", "STRING"}, {"value", "v"}}}}}}};
  // The same request with a second parameter of an unknown kind, so good and bad differ in that
  // one entry.
  json bad = good;
  bad["params"].push_back({{"key", "j"}, {"value", {{"type", "AAA"}}}});
  // The bad request is second in the list and its bad parameter is second too, hence
  // requests[1].params[1] in the path.
  ExpectError(Do("POST", "/core/scenarios/status%20import/import",
                 json{{"scenario", {{"name", "status import"}}}, {"resources", {{"requests", {good, bad}}}}}),
              400, "VALIDATION_ERROR", "resources.requests[1].params[1].value.type");
  // The good request alone is accepted, which shows that the refusal above came from the unknown
  // kind. Another scenario name keeps this import out of the search for "status import" below.
  Answer taken = Do("POST", "/core/scenarios/kinds%20import/import",
                    json{{"scenario", {{"name", "kinds import"}}}, {"resources", {{"requests", {good}}}}});
  EXPECT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(Do("GET", "/core/scenarios/" + id).Json().value("status", ""), stored);
  Answer list = Do("GET", "/core/scenarios?search=status%20import");
  EXPECT_EQ(list.body.find("status import"), std::string::npos) << list.body;
}

// A large scenario as the editor saves and exports it: 10,000 timer nodes
// in a chain (about 2.5 MB), saved and imported whole; a body of the same
// size made of empty records, which would cost hundreds of times its size
// once decoded, stays refused.
TEST_F(CoreApiTest, ALargeScenarioSavesAndImportsWhileDecodingBombsStayRefused) {
  constexpr int kNodes = 10000;
  json nodes = json::array(), edges = json::array();
  for (int i = 0; i < kNodes; ++i) {
    // Node i comes after edge-i and before edge-(i+1): node-1 has edge-1 in and edge-2 out.
    const std::string n = "node-" + std::to_string(i), in = "edge-" + std::to_string(i),
                      out = "edge-" + std::to_string(i + 1);
    // The nodes are laid out 40 to a row: node 85 is at x = 120 * 5 = 600 and y = 90 * 2 = 180.
    nodes.push_back({{"uuid", n},
                     {"name", "Wait " + std::to_string(i)},
                     {"type", "TIMER"},
                     {"position", {{"x", 120 * (i % 40)}, {"y", 90 * (i / 40)}}},
                     {"dimension", {{"width", 100}, {"height", 80}}},
                     {"properties", {{"type", "TIMER"}, {"duration", "PT1S"}}},
                     {"sourceRefs", json::array({in})},
                     {"targetRefs", json::array({out})}});
    // Edge i joins node i-1 to node i, so there are 9,999 edges for 10,000 nodes. The first node
    // has no edge record for edge-0, nor the last one for edge-10000.
    if (i > 0) edges.push_back({{"id", in}, {"sourceRef", "node-" + std::to_string(i - 1)}, {"targetRef", n}});
  }
  const json graph = {{"nodes", nodes}, {"edges", edges}};

  Answer added = Do("POST", "/core/scenarios/large");
  ASSERT_EQ(added.status, 200) << added.body;
  json scenario = added.Json();
  // The stored scenario is sent back with just its schema exchanged, so it keeps the id the save
  // needs.
  scenario["schema"] = graph;
  const std::string body = scenario.dump();
  // Makes sure that the body really is above 2 MiB; with shorter nodes the test would pass without
  // covering a large request.
  ASSERT_GT(body.size(), 2u << 20);
  Answer saved = Do("PUT", "/core/scenarios", scenario);
  // The answer may be megabytes long, so a failure prints its first 300 characters.
  ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 300);
  Answer read = Do("GET", "/core/scenarios/" + std::to_string(scenario.value("id", std::int64_t{0})));
  ASSERT_EQ(read.status, 200) << read.body.substr(0, 300);
  EXPECT_EQ(read.Json()["schema"]["nodes"].size(), static_cast<size_t>(kNodes));

  Answer imported = Do("POST", "/core/scenarios/large%20copy/import",
                       json{{"scenario", {{"name", "large copy"}, {"schema", graph}}}});
  ASSERT_EQ(imported.status, 200) << imported.body.substr(0, 300);

  // The same size of empty nodes: each two bytes of text would become a
  // whole node record.
  std::string bomb = R"({"name":"bomb","schema":{"nodes":[{})";
  while (bomb.size() < body.size()) bomb += ",{}";
  bomb += "]}}";
  Answer refused = test::Call(app_->port(), "PUT", "/core/scenarios", bomb);
  // A body of about this size was accepted before, so it is not the length of the text alone that
  // is refused.
  EXPECT_EQ(refused.status, 413) << refused.body.substr(0, 300);
}

// A start of a scenario whose run is under way: the engine refuses a second
// run, and the start answers the catalogue's SOMETHING_WENT_WRONG (500,
// "Something went wrong", no details) and logs it as a handler error, with
// and without "fresh". The running run goes on alone; once it is stopped a
// start is taken again.
TEST_F(CoreApiTest, AStartOfARunningScenarioIsRefused) {
  const Context bg = Context::Background();
  Answer added = Do("POST", "/core/scenarios/long%20wait");
  ASSERT_EQ(added.status, 200) << added.body;
  const std::int64_t id = added.Json().value("id", std::int64_t{0});
  // value() falls back to 0, so 0 means that the answer had no id.
  ASSERT_NE(id, 0) << added.body;
  const std::string runs = "/core/scenarios/runs/" + std::to_string(id);
  // One timer that outlasts the test: the run stays under way until stopped.
  ASSERT_TRUE(app_->db().Exec(
      bg, "UPDATE scenarios SET bpmn_process = ? WHERE id = ?",
      {R"({"nodes":[{"uuid":"t","type":"TIMER","properties":{"type":"TIMER","duration":"PT1H"}}],"edges":[]})", id}));
  // A failed query or a missing row gives "(none)". That matches no awaited status, so the wait
  // goes on and the text shows up if it runs out.
  auto status = [&] {
    auto row = app_->db().QueryRow(bg, "SELECT status FROM scenarios WHERE id = ?", {id});
    return row && *row ? (*row)->Text(0) : std::string("(none)");
  };
  auto history = [&] { return Do("GET", "/core/scenarios/history/" + std::to_string(id)).Json()["items"]; };

  Answer first = Do("POST", runs);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"scenarioId":)" + std::to_string(id) + "}\n");
  // The second start has to come while the first run is under way, so the test waits for the
  // status instead of going by the answer to the start.
  ASSERT_TRUE(test::WaitFor([&] { return status() == "RUNNING"; }, 60s)) << status();

  for (const std::string& again : {runs, runs + "?fresh=true", runs + "?fresh=false"}) {
    SCOPED_TRACE(again);
    Answer refused = Do("POST", again);
    EXPECT_EQ(refused.status, 500) << refused.body;
    // The whole object is compared, so a "details" member would fail the test.
    EXPECT_EQ(refused.Json(), json({{"error", "Something went wrong"}, {"code", "SOMETHING_WENT_WRONG"}}))
        << refused.body;
  }
  bool logged = false;
  // The sink holds the lines of the whole suite, so the id in the instance name ties the entry to
  // this scenario. For an id of 12 the text is "workflow instance scenario-12 is still active".
  for (const std::string& line : sink_->lines()) {
    logged = logged || (line.starts_with("scenario handler error ") &&
                        line.find("workflow instance scenario-" + std::to_string(id) + " is still active") !=
                            std::string::npos);
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(sink_->lines());
  EXPECT_EQ(status(), "RUNNING");
  json items = history();
  // The three refused starts added no row to the history.
  ASSERT_EQ(items.size(), 1u) << items.dump();
  // The history has its own word for a run under way: STARTED, where the scenario's status is
  // RUNNING.
  EXPECT_EQ(items[0]["state"], "STARTED");

  ASSERT_EQ(Do("POST", "/core/scenarios/stop/" + std::to_string(id)).status, 200);
  // The next start must wait for this: as long as the run is active it would be refused like the
  // ones above.
  ASSERT_TRUE(test::WaitFor([&] { return status() == "CANCELED"; }, 60s)) << status();
  Answer next = Do("POST", runs + "?fresh=true");
  ASSERT_EQ(next.status, 200) << next.body;
  ASSERT_TRUE(test::WaitFor([&] { return status() == "RUNNING"; }, 60s)) << status();
  // The second run has the same one-hour timer, so it is stopped too and does not stay active in
  // the shared backend.
  ASSERT_EQ(Do("POST", "/core/scenarios/stop/" + std::to_string(id)).status, 200);
  ASSERT_TRUE(test::WaitFor([&] { return status() == "CANCELED"; }, 60s)) << status();
  items = history();
  // Two starts were taken, so there are two rows, and both runs ended by a stop.
  ASSERT_EQ(items.size(), 2u) << items.dump();
  EXPECT_EQ(items[0]["state"], "CANCELED");
  EXPECT_EQ(items[1]["state"], "CANCELED");
}

TEST_F(CoreApiTest, ApplicationInformation) {
  Answer info = Do("GET", "/core/info");
  ASSERT_EQ(info.status, 200);
  // The release time is the text given at the start of the suite, unchanged; the version was left
  // empty there and is answered as "0.0.0-dev".
  EXPECT_EQ(info.Json(), json({{"released", "2026-09-18T09:37:37Z"}, {"version", "0.0.0-dev"}}));
}

TEST_F(CoreApiTest, Pictures) {
  fs::create_directories(Images() / "icons");
  // The stream is a temporary, so the file is written and closed by the end of the statement,
  // before it is asked for.
  std::ofstream(Images() / "icons" / "logo.PNG", std::ios::binary) << "png-bytes";
  std::ofstream(Images() / "empty.gif", std::ios::binary).flush();
  fs::path outside = app_->dir() / "secret.png";
  std::ofstream(outside, std::ios::binary) << "not for you";
  // Two links lead out of the images directory, one to a file and one to a directory. Both targets
  // exist, so a refusal cannot be mistaken for a missing file.
  fs::create_symlink(outside, Images() / "link.png");
  fs::create_directory_symlink(app_->dir(), Images() / "up");

  Answer logo = Do("GET", "/core/resources/images/icons/logo.PNG");
  ASSERT_EQ(logo.status, 200) << logo.body;
  EXPECT_EQ(logo.body, "png-bytes");
  // The upper-case extension ".PNG" is recognised as well.
  EXPECT_EQ(logo.headers["content-type"], "image/png");
  EXPECT_EQ(logo.headers["content-length"], "9");
  Answer empty = Do("GET", "/core/resources/images/empty.gif");
  EXPECT_EQ(empty.status, 200);
  // An empty file is served with 200 and without a content length, rather than with a length of 0.
  EXPECT_FALSE(empty.headers.contains("content-length")) << empty.body;

  struct Case {
    std::string target;
    int status;
    std::string error;
  };
  // The errors tell the stages apart. An empty path or "..", plain or percent-encoded, is an
  // invalid path; a link is refused for where it leads; a missing file is a 404; a directory gets
  // as far as being read and fails there.
  const Case refused[] = {
      {"/core/resources/images/", 400, "invalid image path"},
      {"/core/resources/images/a/../../secret.png", 400, "invalid image path"},
      {"/core/resources/images/%2e%2e/secret.png", 400, "invalid image path"},
      {"/core/resources/images/link.png", 400, "path escapes images directory"},
      {"/core/resources/images/up/secret.png", 400, "path escapes images directory"},
      {"/core/resources/images/nothing.png", 404, "file not found"},
      {"/core/resources/images/icons", 500, "failed to read file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.target);
    Answer a = Do("GET", c.target);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.Json().value("error", ""), c.error) << a.body;
  }

  // A stored picture is served and kept as a file, with no stray files.
  Answer avatar = Do("GET", "/core/resources/images/large/me.png");
  // "me.png" is the title of the stored row, "large" picks the large picture, and the stored type
  // "png" is answered as "image/png".
  ASSERT_EQ(avatar.status, 200) << avatar.body;
  EXPECT_EQ(avatar.body, "lg!");
  EXPECT_EQ(avatar.headers["content-type"], "image/png");
  std::ifstream kept(Images() / "large" / "me.png", std::ios::binary);
  // Reads the file the request left behind: it must hold the bytes that were served.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "lg!");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(Images() / "large")) {
    ++files;
    EXPECT_EQ(e.path().filename(), "me.png");
  }
  EXPECT_EQ(files, 1u);
  struct stat st {};
  ASSERT_EQ(::stat((Images() / "large" / "me.png").c_str(), &st), 0);
  // The mask drops the file type bits. 0644 lets others read the kept file, which a temporary file
  // made for its owner alone would not.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Now the file is in place as well, and the answer must stay the same.
  EXPECT_EQ(Do("GET", "/core/resources/images/large/me.png").body, "lg!");
}

// Request collections and their folders are served by the wired backend;
// the stored requests and responses of the same area are not yet.
TEST_F(CoreApiTest, RequestCollectionsAndFolders) {
  Answer made = Do("POST", "/core/api/collections", {{"name", "Orders"}, {"description", "shop"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string id = std::to_string(made.Json()["id"].get<int64_t>());
  EXPECT_EQ(made.Json()["shared"], false);
  EXPECT_EQ(made.Json()["users"], json::array());
  Answer folder = Do("POST", "/core/api/folders/" + id);
  ASSERT_EQ(folder.status, 200) << folder.body;
  // No name was sent, so the folder gets a default one.
  EXPECT_EQ(folder.Json()["name"], "New Folder");
  const std::string folder_id = std::to_string(folder.Json()["id"].get<int64_t>());
  // The new name is a segment of the path, so its space has to be encoded.
  Answer renamed = Do("PUT", "/core/api/folders/" + id + "/" + folder_id + "/rename/" + Encoded("Api v1"));
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.Json()["name"], "Api v1");

  Answer listed = Do("GET", "/core/api/collections");
  ASSERT_EQ(listed.status, 200) << listed.body;
  // Stays null when no collection of that name is listed; the check after the loop tells. The list
  // is searched by name because it may hold collections of other tests.
  json mine;
  for (const auto& c : listed.Json()) {
    if (c.value("name", "") == "Orders") mine = c;
  }
  ASSERT_TRUE(mine.is_object()) << listed.body;
  ASSERT_EQ(mine["content"].size(), 1u) << listed.body;
  EXPECT_EQ(mine["content"][0]["type"], "FOLDER");

  // A name of blanks counts as missing.
  ExpectError(Do("POST", "/core/api/collections", {{"name", " "}}), 400, "VALIDATION_ERROR", "name");
  // The folder made above is what holds the collection: without forceDelete it is kept and
  // answered with a conflict.
  ExpectError(Do("DELETE", "/core/api/collections/" + id), 409, "COLLECTION_HAS_BINDINGS");
  Answer deleted = Do("DELETE", "/core/api/collections/" + id + "?forceDelete=true");
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  ExpectError(Do("GET", "/core/api/folders/" + id + "?folderId=0"), 404, "COLLECTION_NOT_FOUND");

  // The stored requests are wired: those of a deleted collection and an
  // unknown one are not found.
  ExpectError(Do("GET", "/core/api/requests/list/" + id), 404, "COLLECTION_NOT_FOUND");
  ExpectError(Do("GET", "/core/api/requests/7"), 404, "REQUEST_NOT_FOUND");
}

// The table of members names a member for every route; the operations no
// handler serves yet answer 500 "unimplemented" in the wired backend.
TEST_F(CoreApiTest, EveryOperationHasItsMemberAndStubsAnswerUnimplemented) {
  std::map<std::string_view, std::string_view> member;
  // emplace reports false for an operation listed twice. Together with the equal sizes and the
  // lookup of every route below, this makes the two tables match one to one.
  for (const auto& m : FacadeMembers()) EXPECT_TRUE(member.emplace(m.operation, m.member).second) << m.operation;
  auto table = api::RouteTable();
  EXPECT_EQ(member.size(), table.size());
  int stubs = 0, answered = 0;
  for (const auto& m : FacadeMembers()) stubs += m.member == kUnimplemented;
  // Changes with each operation that gets a handler or loses it, and has to be adjusted along with
  // the table of members.
  EXPECT_EQ(stubs, 28);
  for (const auto& r : table) {
    auto it = member.find(r.operation);
    ASSERT_NE(it, member.end()) << r.operation;
    // Served operations are skipped, and so are shadowed routes, whose path would be answered by
    // another route.
    if (it->second != kUnimplemented || !r.shadowed_by.empty()) continue;
    std::string path;
    std::string_view p = r.path;
    while (!p.empty()) {
      // The search starts at 1 to step over the slash that begins the segment, so the slash stays
      // part of it.
      size_t slash = p.find('/', 1);
      std::string_view seg = p.substr(0, slash);
      // A parameter segment such as "/:id" becomes "/7", the others are copied: "/a/:id/b" turns
      // into "/a/7/b".
      path += seg.size() > 1 && seg[1] == ':' ? "/7" : std::string(seg);
      p = slash == std::string_view::npos ? std::string_view() : p.substr(slash);
    }
    if (!r.sample_query.empty()) path += "?" + std::string(r.sample_query);
    // Each kind of body gets the least that fits it: a closing boundary for a form, nothing where
    // none is taken, an empty object otherwise.
    std::string body = r.body_kind == "multipart" ? "--b--\r\n" : r.body_kind == "none" ? "" : "{}";
    std::string type = r.body_kind == "multipart" ? "multipart/form-data; boundary=b" : "application/json";
    Answer a = test::Call(app_->port(), std::string(r.method), path, body, type);
    EXPECT_EQ(a.status, 500) << r.operation << " " << a.body;
    EXPECT_EQ(a.Json().value("error", ""), "unimplemented") << r.operation;
    ++answered;
  }
  // Without this the test would also pass if the loop had skipped every route.
  EXPECT_GT(answered, 0);
}

// The "/context/" interface is served on the same server under the same
// rules: bound like the core's operations, answered by the scenario context
// (compose/context_api_test.cc has the rest), and refused for a foreign Host
// or Origin.
TEST_F(CoreApiTest, ContextInterfaceIsServedBesideTheCore) {
  struct Case {
    const char* name;
    const char* target;
    std::string headers;  // header lines in place of the Host line
    int status;
    std::string error;  // the answer's "error"; "" when not checked
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  // Most rows add one thing to the plain Host line, so the difference in the answer comes from
  // that one header or from the target. The text for "seven" is compared in full, including the
  // parser's own words.
  const Case cases[] = {
      {"a scenario's context", "/context/7", host, 200, ""},
      {"with the Authorization header", "/context/7", host + "Authorization: Bearer t\r\n", 200, ""},
      {"a task", "/context/scenarios/7/task/t1", host, 404, "task not found"},
      {"an id that is no number", "/context/seven", host, 400,
       "Invalid format for parameter scenarioId: error binding string parameter: strconv.ParseInt: parsing "
       "\"seven\": invalid syntax"},
      {"Authorization twice", "/context/7", host + "Authorization: a\r\nAuthorization: b\r\n", 400,
       "Expected one value for Authorization, got 2"},
      {"a loopback origin", "/context/7", host + "Origin: http://localhost:5173\r\n", 200, ""},
      {"a foreign origin", "/context/7", host + "Origin: http://evil.example\r\n", 403, ""},
      {"a foreign host", "/context/7", "Host: evil.example\r\n", 403, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = test::CallWithHeaders(app_->port(), "GET", c.target, c.headers);
    EXPECT_EQ(a.status, c.status) << a.body;
    // The rows with an empty error check the status alone, so their bodies are not read as JSON.
    if (!c.error.empty()) {
      EXPECT_EQ(a.Json().value("error", ""), c.error) << a.body;
    }
  }
}

}  // namespace
}  // namespace zevu::compose
