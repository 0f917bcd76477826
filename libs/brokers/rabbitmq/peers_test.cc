// The whole backend against a real rabbitmq-server (management plugin, a
// TLS listener with certificates made for the run): verification and
// review, queues, exchanges and bindings, connections and channels of a
// connection the test holds, and a stopped server. The cases run in order
// in one process over one broker; the last one stops it.
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/rabbitmq/client.h"
#include "tests/peers/rabbitmq.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace zevu::rabbitmq {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One HTTP exchange as the cases see it. A status of 0 means no response arrived, so a check for
// 200 also catches a failed transfer.
struct Answer {
  long status = 0;
  std::string body;
  // With exceptions off, a body that is not JSON gives a discarded value instead of a throw.
  // `contains` and `is_array` are false on it, but `value` throws, so check the status or the
  // shape first when the body may be something else.
  json Json() const { return json::parse(body, nullptr, false); }
};

// libcurl may deliver a body in several pieces, so each is appended. Returning a number other than
// the bytes received would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Answer Call(int port, const std::string& method, const std::string& target, const std::string& body = "") {
  Answer a;
  CURL* h = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // This replaces only the method word, which lets one path serve GET, POST and DELETE. A POST
  // without a body is sent with the word alone, as the binding calls do.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  if (!body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer and does not copy the text, so `body` has to outlive the
    // transfer. The header list is likewise only borrowed, which is why it is freed after the
    // perform.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  }
  curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return a;
}

store::model::Broker Row(const std::string& name, store::model::StringMap props) {
  store::model::Broker b;
  b.Name = name;
  b.Type = "RABBITMQ";
  b.Properties.map = std::move(props);
  b.Enabled = true;
  return b;
}

// A self-signed certificate of a CA nobody trusts, for the chain check.
std::string UntrustedCa(const std::string& dir) {
  auto r = peers::RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                              "-nodes", "-keyout", dir + "/other.key", "-out", dir + "/other.pem", "-days", "1",
                              "-subj", "/CN=not-trusted"});
  // A function that returns a value cannot use ASSERT, so a failed openssl run is recorded here
  // and the path is still returned.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  return dir + "/other.pem";
}

// The server and the application are static, so they are started once and every case sees what
// earlier cases left behind. A case that counts queues or connections relies on the others
// cleaning up, and the case that stops the server has to stay last.
class RabbitPeers : public ::testing::Test {
 protected:
  // The order matters: the TLS port is chosen before the server configuration that names it, and
  // the server runs before the application, whose broker rows carry its ports and account. The
  // trusted roots are set before the application starts, so they are in place for its check of
  // `mq-tls`.
  static void SetUpTestSuite() {
    const peers::TlsFiles& tls = peers::TestTls();
    tls_port_ = test::FreePort();
    mq_ = new peers::RabbitMq(peers::StartRabbitMq(
        {.config = {"listeners.ssl.1 = 127.0.0.1:" + std::to_string(tls_port_),
                    // A loopback address the certificate does not name.
                    "listeners.ssl.2 = 127.0.0.2:" + std::to_string(tls_port_),
                    "ssl_options.cacertfile = " + tls.ca_file, "ssl_options.certfile = " + tls.server_cert_file,
                    "ssl_options.keyfile = " + tls.server_key_file, "ssl_options.verify = verify_none",
                    "ssl_options.fail_if_no_peer_cert = false", "collect_statistics_interval = 500"}}));
    // The system's trusted roots of this process are the test CA.
    setenv("SSL_CERT_FILE", tls.ca_file.c_str(), 1);
    const std::string mgmt = mq_->ManagementUrl();
    const std::string port = std::to_string(mq_->amqp_port);
    app_ = new test::RunningApp("zevu-rabbitmq");
    Status up = app_->Start(
        {.settings = {{"statistic.interval", "1h"}},
         .brokers = {
             Row("mq", {{"rabbitmq.host", mq_->host},
                        {"rabbitmq.port", port},
                        {"rabbitmq.management.plugin.url", mgmt},
                        {"rabbitmq.username", mq_->user},
                        {"rabbitmq.password", mq_->password}}),
             // The older form of the same settings: one AMQP address.
             Row("mq-legacy", {{"url", "amqp://" + mq_->user + ":" + mq_->password + "@127.0.0.1:" + port},
                               {"managementHost", mgmt}}),
             Row("mq-tls", {{"rabbitmq.scheme", "amqps"},
                            {"rabbitmq.host", "localhost"},
                            {"rabbitmq.port", std::to_string(tls_port_)},
                            {"rabbitmq.management.plugin.url", mgmt},
                            {"rabbitmq.username", mq_->user},
                            {"rabbitmq.password", mq_->password}}),
             Row("mq-no-account",
                 {{"rabbitmq.host", mq_->host}, {"rabbitmq.port", port}, {"rabbitmq.management.plugin.url", mgmt}})}});
    ASSERT_TRUE(up) << up.error().message();
  }
  static void TearDownTestSuite() {
    // The application goes first because its brokers point at the server.
    delete app_;
    app_ = nullptr;
    delete mq_;
    mq_ = nullptr;
  }

  static Answer Do(const std::string& method, const std::string& target, const std::string& body = "") {
    return Call(app_->port(), method, target, body);
  }

  // Same port, account and vhost each time; only the host and the name check vary, so a different
  // outcome comes from one of those two or from the trusted roots.
  static ConnectionParams Tls(std::string host, bool verify_hostname) {
    return ConnectionParams{.scheme = "amqps",
                            .host = std::move(host),
                            .port = tls_port_,
                            .vhost = "/",
                            .username = mq_->user,
                            .password = mq_->password,
                            .tls = true,
                            .verify_hostname = verify_hostname};
  }

  static inline peers::RabbitMq* mq_ = nullptr;
  static inline test::RunningApp* app_ = nullptr;
  static inline int tls_port_ = 0;
};

TEST_F(RabbitPeers, BrokersAreVerifiedAndReviewed) {
  Answer review = Do("GET", "/core/rabbitmq/brokers/mq/review");
  ASSERT_EQ(review.status, 200) << review.body;
  json r = review.Json();
  // The defaults given to `value` are chosen to fail the expectation, so a missing field is caught
  // like a wrong one.
  EXPECT_TRUE(r.value("rabbitmqVersion", "").starts_with("3.")) << review.body;
  EXPECT_EQ(r.value("node", ""), mq_->node);
  EXPECT_EQ(r.value("running", false), true);
  EXPECT_EQ(r.value("vhost", ""), "/");
  EXPECT_NE(r.value("listeners", "").find("amqp:" + std::to_string(mq_->amqp_port)), std::string::npos);
  // The node's own figures come with its first statistics, a moment after
  // the start.
  Answer config;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        config = Do("GET", "/core/rabbitmq/brokers/mq/config");
        // The status is tested first so that an error body is never searched for the plugin list.
        // `config` lives outside the lambda so the last answer can be printed if the wait runs
        // out.
        return config.status == 200 &&
               config.Json().value("enabledPlugins", "").find("rabbitmq_management") != std::string::npos;
      },
      60s))
      << config.body;
  // The legacy address and the TLS listener were verified as well.
  EXPECT_EQ(Do("GET", "/core/rabbitmq/brokers/mq-legacy/review").status, 200);
  EXPECT_EQ(Do("GET", "/core/rabbitmq/brokers/mq-tls/review").status, 200);
  // A broker without an account is not given one: its check failed.
  Answer none = Do("GET", "/core/rabbitmq/brokers/mq-no-account/review");
  EXPECT_EQ(none.Json().value("code", ""), "BROKER_NOT_FOUND") << none.body;
}

TEST_F(RabbitPeers, TlsChecksTheChainAlwaysAndTheNameUnlessTurnedOff) {
  auto amqp = NewRabbitAmqp();
  // One context, with one 30 s limit, is passed to every check in this case.
  const Context ctx = Context::Background().WithTimeout(30s);
  // The good case comes first: it shows that the listener, the account and the roots work, so the
  // refusals below can be put down to the name or the chain.
  EXPECT_TRUE(amqp->Check(ctx, Tls("localhost", true)));
  // The certificate names localhost and 127.0.0.1; "127.0.0.2" is neither.
  Status wrong_name = amqp->Check(ctx, Tls("127.0.0.2", true));
  ASSERT_FALSE(wrong_name);
  EXPECT_TRUE(wrong_name.error().message().starts_with("amqp dial: ")) << wrong_name.error().message();
  // The broker may still be tearing down the handshake refused just before
  // (on a busy machine its next accept can fail once): the check is that the
  // connection is made, so a socket error is tried again within the limit.
  Status name_unchecked;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        name_unchecked = amqp->Check(ctx, Tls("127.0.0.2", false));
        // The wait ends on success or on an error that is not a socket error. A TLS refusal
        // therefore stops it at once and is reported by the expectation after it, not hidden
        // behind retries.
        return name_unchecked || name_unchecked.error().message().find("socket error") == std::string::npos;
      },
      30s));
  EXPECT_TRUE(name_unchecked) << name_unchecked.error().message();
  // With the name check off the chain is still checked.
  const std::string trusted = std::getenv("SSL_CERT_FILE");
  // The same `amqp` object has already connected with the good roots, so this passes only if the
  // roots are read anew for a connection.
  setenv("SSL_CERT_FILE", UntrustedCa(app_->dir().string()).c_str(), 1);
  Status untrusted = amqp->Check(ctx, Tls("localhost", false));
  // Restored before the assertion, which leaves the function on failure; otherwise the later cases
  // would run with the wrong roots.
  setenv("SSL_CERT_FILE", trusted.c_str(), 1);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().message().starts_with("amqp dial: ")) << untrusted.error().message();
}

TEST_F(RabbitPeers, QueuesExchangesAndBindingsAreCreatedListedPagedAndDeleted) {
  ASSERT_EQ(Do("POST", "/core/rabbitmq/exchanges/mq/t-x/DIRECT").status, 200);
  for (int i = 0; i < 12; ++i) {
    const std::string q = "t-q-" + std::to_string(i);
    Answer a = Do("POST", "/core/rabbitmq/queues/mq/" + q + "?exchange=t-x&routingKey=k" + std::to_string(i),
                  R"({"type":"CLASSIC"})");
    ASSERT_EQ(a.status, 200) << q << ": " << a.body;
  }
  // The upper-case search has to match the lower-case names. Twelve matches at 5 a page make pages
  // of 5, 5 and 2, and pages count from 1.
  Answer page = Do("GET", "/core/rabbitmq/queues/mq?search=T-Q-&perPage=5&page=3");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.Json()["pageCount"], 3);
  EXPECT_EQ(page.Json()["queues"].size(), 2u);
  // Page 0 is answered as the first page, and without `perPage` a page holds 10.
  Answer first = Do("GET", "/core/rabbitmq/queues/mq?search=t-q-&page=0");
  EXPECT_EQ(first.Json()["queues"].size(), 10u);
  // Without a filter the management interface cuts the page itself.
  Answer unfiltered = Do("GET", "/core/rabbitmq/queues/mq?perPage=5&page=3");
  ASSERT_EQ(unfiltered.status, 200) << unfiltered.body;
  EXPECT_EQ(unfiltered.Json()["pageCount"], 3) << unfiltered.body;
  // Two rows on page 3 mean exactly 12 queues in the broker, so a queue left over from another
  // case would break this.
  ASSERT_EQ(unfiltered.Json()["queues"].size(), 2u) << unfiltered.body;
  // Names sort as text: t-q-0, 1, 10, 11, 2, then 3 to 7, then 8 and 9. The third page is t-q-8
  // and t-q-9, so index 1 is t-q-9.
  EXPECT_EQ(unfiltered.Json()["queues"][1]["name"], "t-q-9") << "in name order";
  EXPECT_EQ(Do("GET", "/core/rabbitmq/queues/mq?perPage=5&page=4").Json()["queues"].size(), 0u);
  Answer beyond = Do("GET", "/core/rabbitmq/queues/mq?search=t-q-&page=9");
  EXPECT_EQ(beyond.Json()["queues"].size(), 0u);
  // A page past the end is empty but still reports the real count: 12 matches at 10 a page make 2.
  EXPECT_EQ(beyond.Json()["pageCount"], 2);

  Answer exchanges = Do("GET", "/core/rabbitmq/exchanges/mq?search=t-x");
  ASSERT_EQ(exchanges.status, 200) << exchanges.body;
  ASSERT_EQ(exchanges.Json()["exchanges"].size(), 1u);
  EXPECT_EQ(exchanges.Json()["exchanges"][0]["type"], "direct");
  // Bindings with t-x as their source: one for each queue created above.
  Answer source = Do("GET", "/core/rabbitmq/exchanges/mq/t-x/SOURCE/bindings");
  EXPECT_EQ(source.Json().size(), 12u) << source.body;

  // Bindings over AMQP: one more routing key, then gone again.
  ASSERT_EQ(Do("POST", "/core/rabbitmq/bindings/mq/t-q-1/t-x/bindQueue?routingKey=extra").status, 200);
  Answer bound = Do("GET", "/core/rabbitmq/queues/mq/t-q-1/bindings");
  EXPECT_NE(bound.body.find("\"routingKey\":\"extra\""), std::string::npos) << bound.body;
  ASSERT_EQ(Do("POST", "/core/rabbitmq/bindings/mq/t-q-1/t-x/unbindQueue?routingKey=extra").status, 200);
  EXPECT_EQ(Do("GET", "/core/rabbitmq/queues/mq/t-q-1/bindings").body.find("extra"), std::string::npos);
  Answer missing = Do("POST", "/core/rabbitmq/bindings/mq/t-q-1/no-such-x/bindQueue");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.Json().value("code", ""), "RABBIT_INTERNAL_ERROR") << missing.body;
  // 404 is the AMQP reply code for something not found, here the exchange; it has to reach the
  // caller in the error text.
  EXPECT_NE(missing.body.find("404"), std::string::npos) << missing.body;

  // A queue that exists; a queue whose binding fails is not created.
  Answer again = Do("POST", "/core/rabbitmq/queues/mq/t-q-1", R"({"type":"CLASSIC"})");
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(again.Json().value("code", ""), "RABBIT_QUEUE_ALREADY_EXISTS");
  Answer unbindable =
      Do("POST", "/core/rabbitmq/queues/mq/t-lonely?exchange=no-such-x&routingKey=k", R"({"type":"CLASSIC"})");
  EXPECT_EQ(unbindable.status, 500) << unbindable.body;
  EXPECT_NE(Do("GET", "/core/rabbitmq/queues/mq/t-lonely/review").status, 200);

  Answer review = Do("GET", "/core/rabbitmq/queues/mq/t-q-%31/review");  // percent-decoded: t-q-1
  ASSERT_EQ(review.status, 200) << review.body;
  EXPECT_EQ(review.Json()["name"], "t-q-1");
  EXPECT_EQ(review.Json()["type"], "classic");

  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(Do("DELETE", "/core/rabbitmq/queues/mq/t-q-" + std::to_string(i)).status, 200);
  }
  ASSERT_EQ(Do("DELETE", "/core/rabbitmq/exchanges/mq/t-x").status, 200);
  // No matches give a page count of 0, not 1.
  EXPECT_EQ(Do("GET", "/core/rabbitmq/queues/mq?search=t-q-").Json()["pageCount"], 0);
  EXPECT_EQ(Do("GET", "/core/rabbitmq/exchanges/mq?search=t-x").Json()["exchanges"].size(), 0u);
}

// A client of the test's own: one connection, one channel consuming from
// a queue of its own.
class HeldConnection {
 public:
  HeldConnection(int port, const std::string& user, const std::string& password, const std::string& queue) {
    conn_ = amqp_new_connection();
    amqp_socket_t* s = amqp_tcp_socket_new(conn_);
    ok_ = amqp_socket_open(s, "127.0.0.1", port) == AMQP_STATUS_OK;
    // `ok_` gathers the result of every step, so one failure keeps it false. The login sets the
    // heartbeat to 0 because nothing services this connection while the test waits; with
    // heartbeats the server could drop it as dead.
    ok_ = ok_ &&
          amqp_login(conn_, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, user.c_str(), password.c_str()).reply_type ==
              AMQP_RESPONSE_NORMAL;
    amqp_channel_open(conn_, 1);
    // The reply belongs to the latest call on the connection, so it is read after each step before
    // the next one overwrites it.
    ok_ = ok_ && amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
    // The last flag is auto-delete: the queue goes away with its only consumer, so the case has
    // nothing to delete.
    amqp_queue_declare(conn_, 1, amqp_cstring_bytes(queue.c_str()), 0, 0, 0, 1, amqp_empty_table);
    ok_ = ok_ && amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
    amqp_basic_consume(conn_, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes("held-consumer"), 0, 0, 0,
                       amqp_empty_table);
    ok_ = ok_ && amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
  }
  ~HeldConnection() {
    amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
    // Also frees the socket, which belongs to the connection from the moment it is created.
    amqp_destroy_connection(conn_);
  }
  bool ok() const { return ok_; }

 private:
  amqp_connection_state_t conn_;
  bool ok_ = false;
};

// `held` stays open to the end of the case. The server publishes its figures at intervals, so each
// list is polled until the connection, channel or consumer shows up.
TEST_F(RabbitPeers, ConnectionsChannelsAndConsumersOfAHeldConnection) {
  HeldConnection held(mq_->amqp_port, mq_->user, mq_->password, "t-held");
  ASSERT_TRUE(held.ok());
  json connections;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        connections = Do("GET", "/core/rabbitmq/connections/mq").Json();
        return connections.contains("connections") && !connections["connections"].empty();
      },
      60s))
      << connections.dump();
  EXPECT_EQ(connections["pageCount"], 1);
  const std::string name = connections["connections"][0].value("name", "");
  EXPECT_EQ(connections["connections"][0].value("user", ""), mq_->user);

  json channels;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        channels = Do("GET", "/core/rabbitmq/channels/mq").Json();
        return channels.contains("channels") && !channels["channels"].empty();
      },
      60s))
      << channels.dump();
  // RabbitMQ builds a channel's name from its connection's name plus the channel number, which
  // ties this row to the connection found above.
  EXPECT_NE(channels["channels"][0].value("name", "").find(name), std::string::npos);
  // The connection name contains spaces and an arrow, so it must be escaped to fit in one path
  // segment.
  json of_connection =
      Do("GET", "/core/rabbitmq/channels/mq/" + std::string(curl_easy_escape(nullptr, name.c_str(), 0))).Json();
  EXPECT_EQ(of_connection["channels"].size(), 1u) << of_connection.dump();
  json of_other = Do("GET", "/core/rabbitmq/channels/mq/no-such-connection").Json();
  EXPECT_EQ(of_other["channels"].size(), 0u);
  EXPECT_EQ(of_other["pageCount"], 0);

  json consumers;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        consumers = Do("GET", "/core/rabbitmq/consumers/mq/t-held").Json();
        return consumers.is_array() && !consumers.empty();
      },
      60s))
      << consumers.dump();
  EXPECT_EQ(consumers[0].value("consumerTag", ""), "held-consumer");
  // The demo consumer never sits on the user's queue.
  Answer demo = Do("GET", "/core/rabbitmq/consumers/mq/t-held?stub=true");
  ASSERT_EQ(demo.status, 200) << demo.body;
  for (const json& c : demo.Json()) {
    if (c.value("consumerTag", "") == "zevu-stub-consumer") {
      EXPECT_NE(c["queueDetails"].value("name", ""), "t-held") << demo.body;
    }
  }
  // No broker called `any` is configured: the demo rows are served without one.
  Answer demo_rows = Do("GET", "/core/rabbitmq/connections/any?stub=true");
  EXPECT_EQ(demo_rows.Json()["connections"].size(), 6u);
}

// The server object outlives the stop, so its port, account and address can still be read to
// describe a broker that no longer answers.
TEST_F(RabbitPeers, AStoppedServerFailsVerificationWithTheCataloguesError) {
  mq_->Stop();
  json body = {{"type", "RABBITMQ"},
               {"name", "mq-stopped"},
               {"host", "127.0.0.1"},
               {"port", mq_->amqp_port},
               {"username", mq_->user},
               {"password", mq_->password},
               {"managementPluginUrl", mq_->ManagementUrl()}};
  Answer added = Do("POST", "/core/brokers/management", body.dump());
  ASSERT_EQ(added.status, 200) << added.body;
  // Adding the broker succeeds with 200 although its check failed; the failure is told in the
  // fields. The default of true makes a missing `verified` fail.
  EXPECT_EQ(added.Json().value("verified", true), false) << added.body;
  EXPECT_TRUE(added.Json().value("lastError", "").starts_with("failed to connect via AMQP: amqp dial: ")) << added.body;
  EXPECT_EQ(added.body.find(mq_->password), std::string::npos) << "the password stays out of every answer";
  Answer review = Do("GET", "/core/rabbitmq/brokers/mq/review");
  // `mq` passed its check at the start, so it is still known and the request itself fails, unlike
  // `mq-no-account`, which answers BROKER_NOT_FOUND.
  EXPECT_EQ(review.status, 500) << review.body;
  EXPECT_EQ(review.Json().value("code", ""), "RABBIT_INTERNAL_ERROR") << review.body;
  EXPECT_TRUE(review.Json().value("error", "").starts_with("Rabbit internal error: request failed: ")) << review.body;
}

}  // namespace
}  // namespace zevu::rabbitmq
