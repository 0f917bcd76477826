// Every operation of the interface that takes a page, a page size or a
// limit, with the numbers a hostile or careless client sends: 0, -1, 2^31,
// 2^62+1, the 64-bit limits and the first numbers past them. The backend
// runs wired as the program wires it, with a broker of every family on the
// real peers of tests/peers (our fakes where no real server exists: the
// Jolokia agent of Artemis, the Kafka companions, the Tarantool queue
// module), and a little of everything listed so that pages have rows.
//
// Each answer is 200 or 400, never a failure of the backend, and the
// backend stays up; a page past the end is an empty page, and the page
// count never goes negative. The operations come from the descriptions
// themselves: a paged operation without a case here fails the test.
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "tests/fakes/jolokia.h"
#include "tests/fakes/kafka_companions.h"
#include "tests/peers/etcd.h"
#include "tests/peers/kafka.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"
#include "tests/support/wait.h"

namespace zevu::paging_peers_test {
namespace {

using nlohmann::json;

// Builds one enabled broker row. The properties come as pairs, so one helper serves broker types
// whose keys differ, and they are set in the order given.
store::model::Broker Row(std::string name, std::string type, std::vector<std::pair<std::string, std::string>> props) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = std::move(type);
  b.Properties.map.emplace();
  for (auto& [k, v] : props) b.Properties.Set(k, v);
  b.Enabled = true;
  return b;
}

// Percent-encodes text for use as one path segment: "a b" becomes "a%20b". RabbitMQ names a
// connection by its two ends, with spaces and an arrow between them, which could not stand in a
// request line as they are. The buffer belongs to libcurl, so it is copied before curl_free
// releases it.
std::string Escaped(const std::string& text) {
  char* e = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out = e;
  curl_free(e);
  return out;
}

// The write callback libcurl calls for each piece of a body, so it must append and not assign. It
// has to return the number of bytes it was given: any other count makes libcurl abort the
// transfer.
size_t Keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// RabbitMQ's management interface as its administrator: the status.
long RabbitManagement(const std::string& method, const std::string& path, const std::string& body) {
  const peers::RabbitMq& mq = peers::SharedRabbitMq();
  std::string out;
  // Stays 0 when no response arrives, for instance when the transfer times out, so a caller
  // comparing with 201 or 200 fails then too.
  long status = 0;
  CURL* h = curl_easy_init();
  const std::string url = mq.ManagementUrl() + path;
  const std::string auth = mq.user + ":" + mq.password;
  // libcurl does not copy a header list, so it must live until the transfer has ended and is freed
  // only after it.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERPWD, auth.c_str());
  // Setting POSTFIELDS turns a request into a POST; the custom request puts the wanted word in its
  // place, so that a PUT can carry a body.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
  // Without a write function libcurl would print the answer's body on standard output, in the
  // middle of the test's own.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  // POSTFIELDS keeps the pointer and copies nothing. The caller's string outlives
  // curl_easy_perform, so that is enough here.
  if (!body.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return status;
}

// A client of the test's own: one AMQP connection, one channel consuming
// from a queue, for the lists of connections, channels and consumers.
class HeldConnection {
 public:
  // Opens the connection in four steps (socket, login, channel, consumer) and folds the result of
  // each into ok_, so one failed step leaves it false. A constructor returns nothing, so the
  // caller has to ask ok() before it relies on the lists having rows.
  HeldConnection(int port, const std::string& user, const std::string& password, const std::string& queue) {
    conn_ = amqp_new_connection();
    amqp_socket_t* s = amqp_tcp_socket_new(conn_);
    ok_ = amqp_socket_open(s, "127.0.0.1", port) == AMQP_STATUS_OK;
    // The 0 after the frame size of 131072 turns heartbeats off. Nothing reads from or writes to
    // this connection once the constructor is done, so with heartbeats agreed the server would
    // drop it as dead and the lists would lose their rows.
    ok_ = ok_ &&
          amqp_login(conn_, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, user.c_str(), password.c_str()).reply_type ==
              AMQP_RESPONSE_NORMAL;
    amqp_channel_open(conn_, 1);
    // librabbitmq reports the outcome of a synchronous call through amqp_get_rpc_reply, which
    // speaks of the latest one, so it is asked right after each call and before the next.
    ok_ = ok_ && amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
    // The three zeros are no-local, no-ack and exclusive. The consumer thus acknowledges by hand
    // and leaves the queue open to other consumers.
    amqp_basic_consume(conn_, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes("held-consumer"), 0, 0, 0,
                       amqp_empty_table);
    ok_ = ok_ && amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
  }
  ~HeldConnection() {
    // The close is a farewell to the server and still needs the connection state, which the next
    // call frees.
    amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn_);
  }
  bool ok() const { return ok_; }

 private:
  amqp_connection_state_t conn_;
  bool ok_ = false;
};

// A Redis client of the test's own subscribed to a few channels, for the
// list of channels (which names only channels with subscribers).
class Subscriber {
 public:
  // Connects and sends one SUBSCRIBE by hand in the Redis protocol: an array of the command and
  // its channels, each with its length in bytes before it. For ch1, ch2 and ch3 the array has 4
  // elements: "*4", "$9" SUBSCRIBE, "$3" ch1, "$3" ch2, "$3" ch3. ok() says that the whole command
  // was handed to the socket; no reply is read.
  Subscriber(int port, const std::vector<std::string>& channels) {
    // Close-on-exec keeps the socket out of programs the test starts later. One that inherited it
    // would hold the subscription open after this object has closed its own end.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    std::string cmd = "*" + std::to_string(channels.size() + 1) + "\r\n$9\r\nSUBSCRIBE\r\n";
    for (const std::string& c : channels) cmd += "$" + std::to_string(c.size()) + "\r\n" + c + "\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send; without it SIGPIPE
    // would end the whole test program.
    ok_ = send(fd_, cmd.data(), cmd.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(cmd.size());
  }
  ~Subscriber() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  // The socket lives as long as the object, and Redis drops the subscriptions of a connection that
  // closes. The object must therefore outlast the requests that list channels.
  int fd_ = -1;
  bool ok_ = false;
};

// A paged operation as a client calls it: the path with its names filled
// in (a query of its own after "?"), a body, and which of its query keys
// are the page and the size.
struct Op {
  std::string method;
  std::string path;
  std::string page_key = "page";
  // Empty for an operation that takes no size; the test then varies the page number alone.
  std::string size_key = "perPage";
  std::string body;
  // Each line ends with "\r\n", as Send joins them to a Host line unchanged. An operation with
  // headers is sent without its body.
  std::string headers;  // extra header lines
  // Whether the first page holds rows here (the list is seeded).
  bool filled = true;
  // An error the peer answers for this operation, whatever the page: the
  // answer then shows that the paging was not reached, and says so.
  std::string peer_lacks;
};

// The paged operations of both descriptions: "METHOD /template" -> the
// keys among page, perPage and limit that the operation takes.
std::map<std::string, std::set<std::string>> DescribedPagedOperations() {
  std::map<std::string, std::set<std::string>> out;
  // ZEVU_API_DIR has to be a string literal, since the compiler joins it to the file name. Both
  // files fill the same map, keyed by method and path.
  for (const char* file : {ZEVU_API_DIR "/core.yaml", ZEVU_API_DIR "/context.yaml"}) {
    YAML::Node doc = YAML::LoadFile(file);
    for (const auto& path : doc["paths"]) {
      for (const auto& op : path.second) {
        const std::string method = op.first.as<std::string>();
        // A path may hold a "parameters" list beside its methods, and that key is not an
        // operation.
        if (method == "parameters" || !op.second.IsMap()) continue;
        std::set<std::string> keys;
        // An operation without parameters gives an empty loop here, ends with no keys and is left
        // out below.
        for (const auto& p : op.second["parameters"]) {
          YAML::Node prm = p;
          if (prm["$ref"]) {
            // A shared parameter is looked up by the last part of its reference:
            // "#/components/parameters/Page" leads to "Page". Without this step a page key
            // declared once and referred to elsewhere would go unseen, and its operation would not
            // be required to have a case.
            std::string ref = prm["$ref"].as<std::string>();
            prm = doc["components"]["parameters"][ref.substr(ref.rfind('/') + 1)];
          }
          if (prm["in"].as<std::string>() != "query") continue;
          const std::string name = prm["name"].as<std::string>();
          if (name == "page" || name == "perPage" || name == "limit") keys.insert(name);
        }
        if (keys.empty()) continue;
        std::string upper;
        // The descriptions write methods in small letters, while the keys of Cases use capitals:
        // "get" becomes "GET". The cast matters because toupper is undefined for negative char
        // values.
        for (char c : method) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out[upper + " " + path.first.as<std::string>()] = keys;
      }
    }
  }
  return out;
}

// The peers, the backend and the seeded rows are made once for the suite and shared through static
// members, as starting them is slow. Tests reach the backend through Send, with the operations
// that Cases builds from the ids and names found during the set-up.
class Paging : public ::testing::Test {
 protected:
  // The order is fixed by what each step needs. The peers come first, because their ports and
  // addresses go into the broker rows; then the backend starts on those rows; then the rest is
  // created through its interface; last comes the wait for RabbitMQ's lists.
  static void SetUpTestSuite() {
    kafka_ = new peers::KafkaMock(peers::StartKafkaMock({.brokers = 1, .topics = {"events"}}));
    sr_ = new fakes::CompanionFake(fakes::StartCompanionFake({.kind = fakes::CompanionKind::kSchemaRegistry}));
    ksql_ = new fakes::CompanionFake(fakes::StartCompanionFake({.kind = fakes::CompanionKind::kKsqlDb}));
    connect_ = new fakes::CompanionFake(fakes::StartCompanionFake({.kind = fakes::CompanionKind::kConnect}));
    // The schema is itself JSON inside a JSON string, hence the doubled quoting. It becomes the
    // first version of "events-value", the version 1 that the structure case asks for.
    sr_->Call("POST", "/subjects/events-value/versions",
              R"({"schema": "{\"type\":\"record\",\"name\":\"E\",\"fields\":[{\"name\":\"id\",\"type\":\"int\"}]}"})");
    connect_->Call("POST", "/connectors",
                   R"({"name": "sink", "config": {"connector.class":
                       "org.apache.kafka.connect.file.FileStreamSinkConnector", "tasks.max": "3", "topics": "events"}})");
    // The statements build on each other: s2 selects from s1, so s1 comes first. In ksqlDB a
    // CREATE STREAM AS SELECT also starts a lasting query, which is what gives the list of queries
    // a row beside the streams and tables.
    ksql_->Call("POST", "/ksql",
                R"({"ksql": "CREATE STREAM s1 (id INT) WITH (kafka_topic='events', value_format='JSON'); )"
                R"(CREATE TABLE t1 (id INT PRIMARY KEY) WITH (kafka_topic='events', value_format='JSON'); )"
                R"(CREATE STREAM s2 AS SELECT * FROM s1;", "streamsProperties": {}})");

    const peers::RabbitMq& mq = peers::SharedRabbitMq();
    for (int i = 0; i < 3; ++i) {
      // "%2F" is the virtual host "/", escaped. 201 means that the queue was made now; RabbitMQ
      // answers 204 for one that was there already, and the set-up would stop.
      ASSERT_EQ(RabbitManagement("PUT", "/api/queues/%2F/paged" + std::to_string(i), R"({"durable":true})"), 201);
    }
    // The default exchange routes by queue name, so the message lands in paged0. The queue must
    // exist by then, or the message is dropped although the answer is still 200.
    ASSERT_EQ(RabbitManagement("POST", "/api/exchanges/%2F/amq.default/publish",
                               R"({"properties":{},"routing_key":"paged0","payload":"m","payload_encoding":"string"})"),
              200);
    artemis_ = new fakes::JolokiaFake(fakes::StartJolokiaFake({}));
    // The ids tie the records together and return in the paths of Cases: the session, the consumer
    // and the producer all belong to connection c01, and the consumer reads q1 of the address
    // orders. Changing an id in one place only would empty a list that is expected to hold rows.
    artemis_->SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}, {"Address": "orders", "Name": "q2"}],
        "connections": [{"connectionID": "c01", "clientAddress": "127.0.0.1:1", "creationTime": 1700000000000}],
        "sessions": [{"sessionID": "s-c01", "connectionID": "c01", "creationTime": 1700000000001}],
        "consumers": [{"consumerID": 7, "connectionID": "c01", "sessionID": "s-c01", "queueName": "q1",
                       "browseOnly": false, "creationTime": 1700000000002}],
        "producers": [{"id": "p1", "connectionID": "c01", "sessionID": "s-c01", "destination": "orders",
                       "creationTime": 1700000000003}]})");
    artemis_->AddMessages(R"({"address": "orders", "queue": "q1", "count": 3, "body": "m{n}"})");
    // The script's lines run in order. The search path must be widened before the first require,
    // or the queue module is not found, and the space needs its primary index before it can take
    // tuples. The result is one tube with two tasks and one space with two tuples.
    tarantool_ = new peers::Tarantool(peers::StartTarantool(
        {.init_lua = "package.path = '" ZEVU_TARANTOOL_FAKES "/?.lua;' .. package.path\n"
                     "require('queue').create_tube('tube', 'fifo')\n"
                     "require('queue').tube.tube:put('a')\n"
                     "require('queue').tube.tube:put('b')\n"
                     "local s = box.schema.space.create('things', {if_not_exists = true})\n"
                     "s:create_index('primary', {if_not_exists = true})\n"
                     "s:replace({1, 'a'})\n"
                     "s:replace({2, 'b'})\n"}));
    redis_ = new peers::Redis(peers::StartRedis());
    // The order matters. The group starts at "$", the end of the stream, so only entries added
    // after it count as new. XREADGROUP then hands the first of the two to c1, which creates that
    // consumer and leaves the entry pending. With the entries added before the group, it would
    // read nothing.
    for (const char* cmd : {"XGROUP CREATE stream_st g $ MKSTREAM", "XADD stream_st * a 1", "XADD stream_st * a 2",
                            "XREADGROUP GROUP g c1 COUNT 1 STREAMS stream_st >", "SET k1 v", "SET k2 v"}) {
      std::vector<std::string> argv = {"redis-cli", "-p", std::to_string(redis_->port)};
      // Splits the command at single spaces: "SET k1 v" gives SET, k1 and v. After the last word
      // no space is found, the rest becomes empty and the loop ends. There is no quoting, so an
      // argument with a space in it cannot be written here.
      for (std::string_view rest = cmd; !rest.empty();) {
        const size_t sp = rest.find(' ');
        argv.emplace_back(rest.substr(0, sp));
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      }
      peers::RunResult r = peers::RunCommand(argv);
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
    }
    etcd_ = new peers::Etcd(peers::StartEtcd());
    // Each list that the etcd cases read gets two or three entries. The leases last 600 seconds,
    // which must be longer than the run, since the lease case wants rows on its first page.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"put", "a", "v"}, {"put", "b", "v"}, {"put", "c", "v"},
                                               {"lease", "grant", "600"}, {"lease", "grant", "600"},
                                               {"role", "add", "r1"}, {"role", "add", "r2"},
                                               {"user", "add", "u1", "--new-user-password=p1"},
                                               {"user", "add", "u2", "--new-user-password=p2"}}) {
      peers::RunResult r = etcd_->Ctl(args);
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
    }
    nats_ = new peers::Nats(peers::StartNats());
    // A real broker for the consumer groups (librdkafka's mock cluster
    // lists none): three groups that read a topic and committed.
    const peers::Kafka& real = peers::SharedKafka();
    real_bootstrap_ = real.bootstrap;
    real.CreateTopic("paging-groups");
    real.Produce("paging-groups", {{.value = "a"}, {.value = "b"}});
    for (const char* group : {"paging-g1", "paging-g2", "paging-g3"}) {
      // A new group has no offset, so "earliest" makes it read the two messages from the start and
      // have something to commit. "-e" ends kcat at the end of the topic; otherwise it would wait
      // for more and the loop would never get past the first group.
      peers::RunResult r = real.Kcat({"-G", group, "-e", "-q", "-X", "auto.offset.reset=earliest", "-X",
                                      "auto.commit.interval.ms=100", "paging-groups"});
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
    }
    // The consumer sits on paged1, not on paged0: there it would be handed the one message that
    // the case listing paged0's messages has to find.
    held_ = new HeldConnection(mq.amqp_port, mq.user, mq.password, "paged1");
    ASSERT_TRUE(held_->ok());
    subscriber_ = new Subscriber(redis_->port, {"ch1", "ch2", "ch3"});
    ASSERT_TRUE(subscriber_->ok());

    app_ = new test::RunningApp("zevu-paging");
    // The short row names are the {brokerName} parts of the paths in Cases, so renaming one means
    // changing its paths too. There are two KAFKA rows: "k" uses the mock cluster and the
    // companions, "kr" the real broker whose groups are listed.
    Status up = app_->Start(
        {.settings = {{"statistic.interval", "1h"}, {"audit.enabled", "true"}},
         .brokers = {Row("k", "KAFKA",
                         {{"bootstrap.servers", kafka_->bootstrap},
                          {"schemaregistry.address", sr_->Url()},
                          {"ksqldb.address", ksql_->Url()},
                          {"kafkaconnect.address", connect_->Url()}}),
                     Row("mq", "RABBITMQ",
                         {{"rabbitmq.host", mq.host},
                          {"rabbitmq.port", std::to_string(mq.amqp_port)},
                          {"rabbitmq.management.plugin.url", mq.ManagementUrl()},
                          {"rabbitmq.username", mq.user},
                          {"rabbitmq.password", mq.password}}),
                     Row("art", "ARTEMIS",
                         {{"url", artemis_->BrokerUrl()},
                          {"artemis.username", artemis_->user},
                          {"artemis.password", artemis_->password},
                          {"artemis.management.address", "activemq.management"}}),
                     Row("tnt", "TARANTOOL",
                         {{"url", "tcp://" + tarantool_->host + ":" + std::to_string(tarantool_->port)},
                          {"tarantool.username", tarantool_->user},
                          {"tarantool.password", tarantool_->password}}),
                     Row("rd", "REDIS", {{"url", "127.0.0.1:" + std::to_string(redis_->port)}}),
                     Row("kv", "ETCD", {{"etcd.host", etcd_->Endpoint()}, {"etcd.timeout", "PT5S"}}),
                     Row("js", "NATS", {{"url", nats_->Url()}}),
                     Row("kr", "KAFKA", {{"bootstrap.servers", real_bootstrap_}})}});
    ASSERT_TRUE(up) << up.error().message();
    const uint16_t port = app_->port();

    // What the lists hold, made through the interface.
    auto must = [&](std::string_view method, std::string_view path, std::string_view body = "") {
      test::Answer a = test::Call(port, method, path, body);
      // ASSERT macros return from the function without a value, which a lambda that returns the
      // answer cannot do. So it throws, and the set-up ends at the first request that fails, with
      // its method, path and answer in the message.
      if (a.status < 200 || a.status >= 300) {
        throw std::runtime_error(std::string(method) + " " + std::string(path) + ": " + std::to_string(a.status) +
                                 " " + a.body);
      }
      return a;
    };
    // The stream has to exist before its messages and consumers. In NATS "*" stands for exactly
    // one part of a subject, so orders.a and orders.b are both kept by this stream and pass the
    // consumers' filter.
    must("POST", "/core/nats/streams/js", R"({"name":"orders","config":{"subjects":["orders.*"]}})");
    must("POST", "/core/nats/messages/js/orders/orders.a", R"({"type":"NATS","payload":"m1"})");
    must("POST", "/core/nats/messages/js/orders/orders.b", R"({"type":"NATS","payload":"m2"})");
    must("POST", "/core/nats/consumers/js",
         R"({"streamName":"orders","name":"c1","config":{"ackPolicy":"explicit","filterSubject":"orders.*"}})");
    must("POST", "/core/nats/consumers/js",
         R"({"streamName":"orders","name":"c2","config":{"ackPolicy":"explicit","filterSubject":"orders.*"}})");
    for (int i = 0; i < 3; ++i) {
      // The number is spliced between two raw strings, each ending at its own )" mark: for i = 0
      // the body is {"content":"m0","partition":0}.
      must("POST", "/core/kafka/messages/k/events", R"({"content":"m)" + std::to_string(i) + R"(","partition":0})");
      must("POST", "/core/etcd/watchers/kv", R"({"name":"w)" + std::to_string(i) +
                                                 R"(","key":"a","actions":[{"action":"PUT","event":"NOTIFICATION_CENTER"}]})");
    }
    for (int i = 0; i < 3; ++i) must("POST", "/core/scenarios/paged" + std::to_string(i));
    // Whichever scenario is listed first will do. It gets two versions and a run, so the cases for
    // versions and history must use this same id.
    scenario_ = must("GET", "/core/scenarios").Json()["items"][0]["id"].get<int64_t>();
    const std::string id = std::to_string(scenario_);
    must("POST", "/core/scenarios/versions/" + id + "?versionName=v1");
    must("POST", "/core/scenarios/versions/" + id + "?versionName=v2");
    must("POST", "/core/scenarios/runs/" + id);
    // The database is a file in the backend's own directory. The SQL case needs no table in it, as
    // its query makes its rows itself.
    must("POST", "/core/credentials/db",
         R"({"name":"lite","driver":"SQLITE","url":"file:)" + (app_->dir() / "lite.db").string() + R"("})");
    credential_ = must("GET", "/core/credentials/db").Json()["items"][0]["id"].get<int64_t>();

    // The management interface shows a connection, its channel and its
    // consumer once its statistics have gone round.
    json connections;
    ASSERT_TRUE(test::WaitFor(
        [&] {
          bool all = true;
          for (const char* list : {"connections", "consumers", "channels"}) {
            json got = test::Call(port, "GET", std::string("/core/rabbitmq/") + list + "/mq").Json();
            // The checks on shape come before empty(), so an error answer counts as "not yet" and
            // the wait goes on.
            all = all && got.contains(list) && got[list].is_array() && !got[list].empty();
            // The last answer is kept because it is needed twice: for the message if the wait runs
            // out, and for the connection's name after it.
            if (std::string_view(list) == "connections") connections = got;
          }
          return all;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(200)))
        << connections.dump();
    connection_ = connections["connections"][0].value("name", "");
  }

  static void TearDownTestSuite() {
    // The backend goes first, while its peers still answer, and the peers follow in the reverse of
    // their making. Deleting a null pointer does nothing, so this also holds when the set-up
    // stopped half-way.
    delete app_;
    delete subscriber_;
    delete held_;
    delete nats_;
    delete etcd_;
    delete redis_;
    delete tarantool_;
    delete artemis_;
    delete connect_;
    delete ksql_;
    delete sr_;
    delete kafka_;
  }

  // Every paged operation, named as the descriptions name it.
  static std::map<std::string, Op> Cases() {
    // scenario_, credential_ and connection_ are filled at the end of the set-up, so this map
    // makes sense only after it. Its keys must match the descriptions to the letter, parameter
    // names included, because the test compares both sets of names.
    const std::string sid = std::to_string(scenario_);
    // Three rows, so that at the usual size of 2 the answer needs a second page.
    const std::string sql = R"({"credentialId":)" + std::to_string(credential_) +
                            R"(,"query":"select 1 union all select 2 union all select 3"})";
    // Covers the common case, a GET whose keys are page and perPage. Operations that name their
    // size "limit", send a body or need headers spell out an Op of their own.
    auto get = [](std::string path) { return Op{.method = "GET", .path = std::move(path)}; };
    std::map<std::string, Op> c = {
        {"GET /core/actions", get("/core/actions")},
        {"POST /core/actions/all", Op{.method = "POST", .path = "/core/actions/all", .body = "[]"}},
        {"GET /core/artemis/addresses/{brokerName}", get("/core/artemis/addresses/art")},
        {"GET /core/artemis/connections/{brokerName}", get("/core/artemis/connections/art")},
        {"GET /core/artemis/consumers/{brokerName}", get("/core/artemis/consumers/art")},
        {"GET /core/artemis/consumers/{brokerName}/{addressName}", get("/core/artemis/consumers/art/orders")},
        {"GET /core/artemis/consumers/{brokerName}/{addressName}/{queueName}",
         get("/core/artemis/consumers/art/orders/q1")},
        {"GET /core/artemis/messages/{brokerName}/{addressName}/{queueName}",
         get("/core/artemis/messages/art/orders/q1")},
        {"GET /core/artemis/producers/{brokerName}", get("/core/artemis/producers/art")},
        {"GET /core/artemis/producers/{brokerName}/{addressName}", get("/core/artemis/producers/art/orders")},
        {"GET /core/artemis/queues/{brokerName}/{addressName}", get("/core/artemis/queues/art/orders")},
        {"GET /core/artemis/sessions/{brokerName}", get("/core/artemis/sessions/art")},
        {"GET /core/artemis/sessions/{brokerName}/{connectionId}", get("/core/artemis/sessions/art/c01")},
        {"GET /core/brokers/management", get("/core/brokers/management")},
        {"GET /core/credentials/db", get("/core/credentials/db")},
        {"GET /core/etcd/keys/{brokerName}", Op{.method = "GET", .path = "/core/etcd/keys/kv", .size_key = "limit"}},
        {"GET /core/etcd/leases/{brokerName}", get("/core/etcd/leases/kv")},
        {"GET /core/etcd/roles/{brokerName}", Op{.method = "GET", .path = "/core/etcd/roles/kv", .size_key = "limit"}},
        {"GET /core/etcd/users/{brokerName}", get("/core/etcd/users/kv")},
        {"GET /core/etcd/watchers/{brokerName}",
         Op{.method = "GET", .path = "/core/etcd/watchers/kv", .size_key = "limit"}},
        {"GET /core/kafka/connect/{brokerName}/connectors", get("/core/kafka/connect/k/connectors")},
        {"GET /core/kafka/connect/{brokerName}/connectors/{connectorName}/tasks",
         get("/core/kafka/connect/k/connectors/sink/tasks")},
        // On the real broker: librdkafka's mock cluster lists no groups.
        {"GET /core/kafka/consumer-groups/{brokerName}/paged", get("/core/kafka/consumer-groups/kr/paged")},
        {"GET /core/kafka/messages/{clusterName}/{topicName}",
         Op{.method = "GET", .path = "/core/kafka/messages/k/events", .size_key = "limit"}},
        {"GET /core/kafka/sr/{brokerName}/subjects", get("/core/kafka/sr/k/subjects")},
        {"GET /core/kafka/sr/{brokerName}/subjects/{subjectName}/versions",
         get("/core/kafka/sr/k/subjects/events-value/versions")},
        {"GET /core/kafka/sr/{brokerName}/subjects/{subjectName}/versions/{version}/structure",
         get("/core/kafka/sr/k/subjects/events-value/versions/1/structure")},
        {"GET /core/ksqldb/queries/{brokerName}", get("/core/ksqldb/queries/k")},
        {"GET /core/ksqldb/streams/{brokerName}", get("/core/ksqldb/streams/k")},
        {"GET /core/ksqldb/tables/{brokerName}", get("/core/ksqldb/tables/k")},
        {"GET /core/nats/consumers/{brokerName}", get("/core/nats/consumers/js")},
        {"GET /core/nats/consumers/{brokerName}/{streamName}", get("/core/nats/consumers/js/orders")},
        {"GET /core/nats/messages/{brokerName}/{streamName}", get("/core/nats/messages/js/orders")},
        {"GET /core/nats/streams/{brokerName}", get("/core/nats/streams/js")},
        {"GET /core/notifications", get("/core/notifications")},
        {"GET /core/rabbitmq/channels/{brokerName}", get("/core/rabbitmq/channels/mq")},
        {"GET /core/rabbitmq/channels/{brokerName}/{connectionName}", get("/core/rabbitmq/channels/mq/" + Escaped(connection_))},
        {"GET /core/rabbitmq/connections/{brokerName}", get("/core/rabbitmq/connections/mq")},
        {"GET /core/rabbitmq/consumers/{brokerName}", get("/core/rabbitmq/consumers/mq")},
        {"GET /core/rabbitmq/exchanges/{brokerName}", get("/core/rabbitmq/exchanges/mq")},
        {"GET /core/rabbitmq/messages/{brokerName}/{queueName}", get("/core/rabbitmq/messages/mq/paged0")},
        {"GET /core/rabbitmq/queues/{brokerName}", get("/core/rabbitmq/queues/mq")},
        {"GET /core/redis/channels/{brokerName}", get("/core/redis/channels/rd")},
        {"GET /core/redis/consumers/{brokerName}", get("/core/redis/consumers/rd")},
        {"GET /core/redis/consumers/{brokerName}/{streamName}/{groupName}", get("/core/redis/consumers/rd/stream_st/g")},
        {"GET /core/redis/groups/{brokerName}/{streamName}", get("/core/redis/groups/rd/stream_st")},
        {"GET /core/redis/keys/{brokerName}", get("/core/redis/keys/rd")},
        {"GET /core/redis/messages/{brokerName}/{streamName}/{groupName}", get("/core/redis/messages/rd/stream_st/g")},
        {"GET /core/redis/streams/{brokerName}", get("/core/redis/streams/rd")},
        {"GET /core/scenarios", get("/core/scenarios")},
        {"GET /core/scenarios/history/{scenarioId}", get("/core/scenarios/history/" + sid)},
        {"GET /core/scenarios/monitoring", get("/core/scenarios/monitoring")},
        {"GET /core/scenarios/versions/{scenarioId}", get("/core/scenarios/versions/" + sid)},
        {"POST /core/sql", Op{.method = "POST", .path = "/core/sql", .body = sql}},
        {"GET /core/tarantool/{brokerName}/queues", get("/core/tarantool/tnt/queues")},
        {"GET /core/tarantool/{brokerName}/spaces", get("/core/tarantool/tnt/spaces")},
        {"GET /core/tarantool/{brokerName}/spaces/{spaceName}/tuples", get("/core/tarantool/tnt/spaces/things/tuples")},
        {"GET /core/tarantool/{brokerName}/{queueName}/tasks", get("/core/tarantool/tnt/tube/tasks")},
        {"GET /core/topics/{clusterName}", get("/core/topics/k")},
        {"GET /context/messages/{brokerName}/{queueName}",
         Op{.method = "GET",
            .path = "/context/messages/rd/st?brokerType=REDIS",
            .size_key = "",
            .headers = "Authorization: x\r\n",
            .filled = false}},  // always an empty list
    };
    return c;
  }

  static test::Answer Send(const Op& op, const std::string& query) {
    // Adds the paging to whatever query the path already has: "/core/actions" gets
    // "?page=0&perPage=2", while "/context/messages/rd/st?brokerType=REDIS" gets "&page=0".
    std::string target = op.path + (op.path.find('?') == std::string::npos ? "?" : "&") + query;
    if (op.headers.empty()) return test::Call(app_->port(), op.method, target, op.body);
    return test::CallWithHeaders(app_->port(), op.method, target, "Host: 127.0.0.1\r\n" + op.headers);
  }

  static inline peers::KafkaMock* kafka_ = nullptr;
  static inline fakes::CompanionFake* sr_ = nullptr;
  static inline fakes::CompanionFake* ksql_ = nullptr;
  static inline fakes::CompanionFake* connect_ = nullptr;
  static inline fakes::JolokiaFake* artemis_ = nullptr;
  static inline peers::Tarantool* tarantool_ = nullptr;
  static inline peers::Redis* redis_ = nullptr;
  static inline peers::Etcd* etcd_ = nullptr;
  static inline peers::Nats* nats_ = nullptr;
  static inline HeldConnection* held_ = nullptr;
  static inline Subscriber* subscriber_ = nullptr;
  static inline test::RunningApp* app_ = nullptr;
  // Kept as RabbitMQ spells it; Cases escapes it when it goes into a path.
  static inline std::string connection_;
  static inline std::string real_bootstrap_;
  static inline int64_t scenario_ = 0;
  static inline int64_t credential_ = 0;
};

// The answer's list: the answer itself when it is an array, else its first
// member that is one, the columns of an SQL answer aside (null when it has
// none; absent lists count as empty).
const json* ListOf(const json& body) {
  // The result points into body and is valid only as long as body is. Null and an empty list are
  // told apart here, though the caller takes null as "no rows" too.
  if (body.is_array()) return &body;
  if (!body.is_object()) return nullptr;
  // nlohmann's json goes through an object's members by sorted key, not in the order sent. In
  // {"rows":[...],"meta":[...]} "meta" would come first, hence the test on its name.
  for (const auto& [k, v] : body.items()) {
    if (v.is_array() && k != "meta") return &v;
  }
  return nullptr;
}

TEST_F(Paging, EveryPagedOperationHoldsAtTheLimitsOfItsNumbers) {
  const std::map<std::string, Op> cases = Cases();
  const auto described = DescribedPagedOperations();
  // The two loops check both directions: a described operation without a case fails, and so does a
  // case whose operation was renamed or removed. They use EXPECT, so one run names every mismatch.
  // keys is never empty here, as operations without a paging key were left out.
  for (const auto& [name, keys] : described) {
    EXPECT_TRUE(cases.contains(name)) << name << " takes " << *keys.begin() << " but has no case here";
  }
  for (const auto& [name, op] : cases) {
    EXPECT_TRUE(described.contains(name)) << name << " is no paged operation of the descriptions";
  }

  // Numbers that bind, and what they mean: a page from 2^31 up lies past
  // every list here.
  struct Number {
    std::string text;
    bool past_end;  // as a page number
    bool huge;      // as a page size
  };
  // Zero and the negative numbers count as the first page: if they are answered with 200, rows
  // must come. 4611686018427387905 is chosen for its product: at size 2 the offset (page - 1) * 2
  // is 9223372036854775808, one more than a signed 64-bit number can hold, so plain arithmetic
  // would overflow.
  const std::vector<Number> numbers = {
      {"0", false, false},
      {"-1", false, false},
      {"2147483648", true, true},
      {"4611686018427387905", true, true},
      {std::to_string(std::numeric_limits<int64_t>::max()), true, true},
      {std::to_string(std::numeric_limits<int64_t>::min()), false, false},
  };
  // Numbers past the 64-bit range do not bind.
  const std::vector<std::string> unbound = {"9223372036854775808", "-9223372036854775809",
                                            "18446744073709551617"};

  // Guards failures and lacking, which all workers write to. The findings are gathered as text and
  // reported by the test's own thread at the end.
  std::mutex mu;
  std::vector<std::string> failures;
  std::set<std::string> lacking;
  auto fail = [&](std::string what) {
    std::lock_guard lock(mu);
    failures.push_back(std::move(what));
  };

  std::vector<std::pair<std::string, Op>> work(cases.begin(), cases.end());
  std::atomic<size_t> next = 0;
  auto worker = [&] {
    // next++ hands each index to exactly one worker, so no operation is tried twice or left out. A
    // worker stops at the first index past the end.
    for (size_t i; (i = next++) < work.size();) {
      const auto& [name, op] = work[i];
      // (query, the page is past the end, the size is huge, it must be refused)
      struct Query {
        std::string text;
        // With all flags false the query promises nothing about its rows: 200 and 400 are both
        // fine, and only the general checks apply.
        bool past_end = false, huge = false, refused = false, first_page = false;
      };
      std::vector<Query> queries;
      const std::string size_pair = op.size_key.empty() ? "" : "&" + op.size_key + "=";
      // An operation with a size gets four queries for each number. For 2147483648 they are that
      // page at size 2, page 1 and page 2 at that size, and the number as both. Page 2 of a huge
      // size is past the end, since page 1 already holds everything. With the unbound numbers that
      // makes 6 * 4 + 3 * 2 = 30 requests.
      for (const Number& n : numbers) {
        queries.push_back({op.page_key + "=" + n.text + (size_pair.empty() ? "" : size_pair + "2"), n.past_end, false,
                           false, !n.past_end});
        if (op.size_key.empty()) continue;
        queries.push_back({op.page_key + "=1" + size_pair + n.text, false, n.huge, false, true});
        queries.push_back({op.page_key + "=2" + size_pair + n.text, n.huge, n.huge});
        queries.push_back({op.page_key + "=" + n.text + size_pair + n.text, n.past_end || n.huge, n.huge});
      }
      // 18446744073709551617 is 2^64 + 1: cut down to 64 bits it would read as 1, a perfectly good
      // page. That is why these must be refused with 400, where the other numbers may be answered
      // either way.
      for (const std::string& u : unbound) {
        queries.push_back({op.page_key + "=" + u, false, false, true});
        if (!op.size_key.empty()) queries.push_back({op.size_key + "=" + u, false, false, true});
      }
      for (Query& q : queries) {
        const test::Answer a = Send(op, q.text);
        const std::string where = name + " ?" + q.text + ": ";
        if (a.status == 0) {
          fail(where + "no answer (is the backend alive?)");
          continue;
        }
        // Stands before the check on peer_lacks, because a number that cannot be read has to be
        // refused whatever the peer is able to do.
        if (q.refused) {
          if (a.status != 400) fail(where + "want 400 for a number past the 64-bit range, got " +
                                    std::to_string(a.status) + " " + a.body);
          continue;
        }
        // The test for empty is needed: searching for an empty string succeeds at position 0, and
        // every answer would count as one the peer lacks.
        if (!op.peer_lacks.empty() && a.body.find(op.peer_lacks) != std::string::npos) {
          std::lock_guard lock(mu);
          lacking.insert(name + ": " + op.peer_lacks);
          continue;
        }
        if (a.status != 200 && a.status != 400) {
          fail(where + "answered " + std::to_string(a.status) + " " + a.body);
          continue;
        }
        // A 400 is a full answer to these numbers and has no list to look at.
        if (a.status != 200) continue;
        json body = a.Json();
        if (body.is_discarded()) {
          fail(where + "no JSON: " + a.body);
          continue;
        }
        // A negative count is what an overflow in rounding up looks like. For 3 rows at size
        // 9223372036854775807, the sum 3 + size - 1 wraps round to -9223372036854775807, and
        // divided by the size that gives -1.
        if (body.is_object() && body.contains("pageCount") && body["pageCount"].is_number() &&
            body["pageCount"].get<int64_t>() < 0) {
          fail(where + "negative page count: " + a.body);
        }
        // With a size of 2^31 or more all rows fit on one page, so the count can be 0 or 1 and
        // nothing else.
        if (q.huge && body.is_object() && body.contains("pageCount") && body["pageCount"].is_number() &&
            body["pageCount"].get<int64_t>() > 1) {
          fail(where + "a page size past every list gives more than one page: " + a.body);
        }
        const json* list = ListOf(body);
        if (q.past_end && list != nullptr && !list->empty()) fail(where + "a page past the end holds rows: " + a.body);
        // Guards against a test that passes on nothing: on an empty list every page is empty and
        // the checks above would prove little. It also means that a size of 0 or below, if
        // accepted, may not give an empty page.
        if (q.first_page && op.filled && (list == nullptr || list->empty())) {
          fail(where + "the first page holds no rows, so the paging was not tried: " + a.body);
        }
      }
      // Asked once after all the queries of an operation. Four workers share the backend, so the
      // name in the message is a hint: another operation running at that time may be the cause.
      test::Answer health = test::Call(app_->port(), "GET", "/health");
      if (health.status != 200) fail(name + ": /health answered " + std::to_string(health.status) + " after it");
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  // Once all workers are joined nobody else touches the two lists, so they are read below without
  // the lock.
  for (auto& t : threads) t.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // These do not fail the test; they are printed so that a run shows which operations had their
  // paging left untried.
  for (const std::string& l : lacking) std::cout << "NOT REACHED, the peer lacks it: " << l << "\n";
}

}  // namespace
}  // namespace zevu::paging_peers_test
