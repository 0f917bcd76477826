// The server in-process on a free loopback port, spoken to over real TCP.
#include "libs/common/http/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/health.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/upgrade.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"

#include <pthread.h>

namespace zevu::http {
namespace {

namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::vector<std::string> All(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) out.push_back(v);
    }
    return out;
  }
  std::string Get(std::string_view name) const {
    auto all = All(name);
    return all.empty() ? "" : all.front();
  }
  bool Has(std::string_view name) const { return !All(name).empty(); }
};

// A plain HTTP/1.1 client on one connection.
class Client {
 public:
  explicit Client(uint16_t port) : sock_(io_) {
    sock_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }
  void Send(std::string_view raw) { net::write(sock_, net::buffer(raw.data(), raw.size())); }
  Reply Read(bool head = false) {
    bhttp::response_parser<bhttp::string_body> p;
    p.body_limit(1ull << 30);
    p.skip(head);
    bhttp::read(sock_, buf_, p);
    Reply r;
    r.status = static_cast<int>(p.get().result_int());
    for (const auto& f : p.get()) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = p.get().body();
    return r;
  }
  Reply Do(std::string_view raw) {
    Send(raw);
    return Read();
  }
  // True when the server ends the connection (with nothing left unread)
  // within `limit`.
  bool EndedByServer(std::chrono::milliseconds limit) {
    if (buf_.size() != 0) return false;
    pollfd p{sock_.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    ssize_t n = ::recv(sock_.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  void Close() {
    boost::system::error_code ec;
    sock_.shutdown(tcp::socket::shutdown_both, ec);
    sock_.close(ec);
  }

 private:
  net::io_context io_;
  tcp::socket sock_;
  boost::beast::flat_buffer buf_;
};

std::string Get(std::string_view path, std::string_view extra = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost:21820\r\n" + std::string(extra) + "\r\n";
}

class FakeUsers : public UserLookup {
 public:
  Result<int64_t> GetUserID(const Context& ctx) override {
    const auth::CallContext* cc = auth::CallContextFrom(ctx);
    if (cc != nullptr && cc->Login == "zevu-user") return 42;
    return Fail("user doesn't found");
  }
};

class ServerTest : public ::testing::Test {
 protected:
  // Starts the server on a free port with the routes below and `more`.
  void Build(ServerOptions opts = {}, std::shared_ptr<UserLookup> users = std::make_shared<FakeUsers>(),
             std::function<void(Server&)> more = {}) {
    opts.port = 0;
    if (opts.workers == 0) opts.workers = 4;
    server_ = std::make_unique<Server>(opts);
    server_->Use(RequestLogger([this](std::string_view line) {
      std::lock_guard<std::mutex> g(mu_);
      log_.emplace_back(line);
    }));
    server_->Use(Recover([this](std::string_view line) {
      std::lock_guard<std::mutex> g(mu_);
      panics_.emplace_back(line);
    }));
    server_->Use(CORS());
    server_->Use(RequestContext());
    server_->Use(DefaultCallContext());
    server_->Use(UserID(std::move(users)));
    server_->SetErrorHandler(CentralErrorHandler);

    server_->GET("/ok", [](Exchange& x) -> Status {
      x.response().Send(200, "ok");
      return {};
    });
    server_->DELETE("/ok", [](Exchange& x) -> Status {
      x.response().NoContent(204);
      return {};
    });
    server_->GET("/throw", [](Exchange&) -> Status { throw std::runtime_error("boom"); });
    server_->GET("/api-error", [](Exchange&) -> Status {
      return Fail(apierror::ToHTTPError(apierror::New(apierror::kValidationError, {"bad"}, {}, 0,
                                                      apierror::Details{{"field", std::string("name")}})));
    });
    server_->POST("/echo", [](Exchange& x) -> Status {
      x.response().SendBlob(200, "application/octet-stream", x.request().body());
      return {};
    });
    server_->GET("/who", [](Exchange& x) -> Status {
      const auth::CallContext* cc = auth::CallContextFrom(x.context());
      const std::string* path = RequestPathFromContext(x.context());
      std::optional<int64_t> uid = auth::UserIDFromContext(x.context());
      x.response().Send(200, (cc ? cc->Login : "-") + "|" + (uid ? std::to_string(*uid) : "-") + "|" +
                                 (path ? *path : "-") + "|" + std::string(x.request().query().Get("q")));
      return {};
    });
    server_->GET("/slow", [this](Exchange& x) -> Status {
      slow_started_.set_value();
      std::this_thread::sleep_for(5s);
      x.response().Send(200, "slow done");
      return {};
    });
    server_->GET("/wait-cancel", [this](Exchange& x) -> Status {
      wait_cancel_entered_ = true;
      bool ended = !x.context().SleepFor(20s);
      cancelled_.set_value(ended);
      x.response().Send(200, "late");
      return {};
    });
    server_->GET("/stream", [](Exchange& x) -> Status {
      x.response().headers().Set("Content-Type", "text/plain");
      ZEVU_RETURN_IF_ERROR(x.response().BeginStream(200));
      for (const char* part : {"one,", "two,", "three"}) ZEVU_RETURN_IF_ERROR(x.response().WriteChunk(part));
      return x.response().EndStream();
    });
    // Takes the connection and speaks a line protocol of its own on it.
    server_->GET("/take", [](Exchange& x) -> Status {
      auto conn = TakeConnection(x);
      if (!conn) return Fail(conn.error());
      std::string greeting = "taken " + std::string(conn->request.target()) + "\n";
      net::write(conn->socket, net::buffer(greeting));
      // Bytes sent right after the request are handed over too.
      std::string early(static_cast<const char*>(conn->buffer.data().data()), conn->buffer.size());
      net::write(conn->socket, net::buffer("early:" + early + "\n"));
      boost::system::error_code ec;
      conn->socket.shutdown(tcp::socket::shutdown_both, ec);
      return {};
    });
    server_->Light().GET("/health", NewHealthHandler([this](const Context& ctx) -> Status {
      if (store_down_) {
        ctx.SleepFor(10s);
        return Fail("store down");
      }
      return {};
    }));
    if (more) more(*server_);
    ASSERT_TRUE(server_->Start().has_value());
    port_ = server_->port();
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    if (server_) {
      EXPECT_TRUE(server_->Shutdown().has_value());
    }
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }

  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<std::string> log_;
  std::vector<std::string> panics_;
  std::promise<void> slow_started_;
  std::promise<bool> cancelled_;
  std::atomic<bool> wait_cancel_entered_{false};
  std::atomic<bool> store_down_{false};
};

TEST_F(ServerTest, UnknownRouteAndWrongMethod) {
  Build();
  Client c(port_);
  Reply r = c.Do(Get("/nowhere"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "{\"error\":\"Not Found\"}\n");
  EXPECT_EQ(r.Get("Content-Type"), "application/json");

  r = c.Do("PUT /ok HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.Get("Allow"), "OPTIONS, DELETE, GET");
  EXPECT_EQ(r.body, "{\"error\":\"Method Not Allowed\"}\n");

  r = c.Do(Get("/api-error"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body,
            "{\"code\":\"VALIDATION_ERROR\",\"details\":{\"field\":\"name\"},"
            "\"error\":\"Exception thrown due to validation. bad\"}\n");
}

TEST_F(ServerTest, ThrowingHandlerAnswers500AndServerGoesOn) {
  Build();
  Client c(port_);
  Reply r = c.Do(Get("/throw"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"boom\"}\n");
  // The same connection and a new one are served normally.
  EXPECT_EQ(c.Do(Get("/ok")).body, "ok");
  Client c2(port_);
  EXPECT_EQ(c2.Do(Get("/ok")).status, 200);
  std::lock_guard<std::mutex> g(mu_);
  ASSERT_EQ(panics_.size(), 1u);
  EXPECT_EQ(panics_[0], "[PANIC RECOVER] boom\n");
}

TEST_F(ServerTest, CrossOriginHeaderForHeader) {
  Build();
  Client c(port_);
  // Preflight from an allowed origin: answered here, never by the route.
  Reply r = c.Do(
      "OPTIONS /ok HTTP/1.1\r\nHost: localhost:21820\r\nOrigin: http://localhost:5173\r\n"
      "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type,x-token\r\n\r\n");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Get("Allow"), "OPTIONS, DELETE, GET");
  EXPECT_EQ(r.All("Vary"), (std::vector<std::string>{"Origin", "Access-Control-Request-Method",
                                                      "Access-Control-Request-Headers"}));
  EXPECT_EQ(r.Get("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(r.Get("Access-Control-Allow-Methods"), "GET,HEAD,PUT,PATCH,POST,DELETE");
  EXPECT_EQ(r.Get("Access-Control-Allow-Headers"), "content-type,x-token");
  EXPECT_FALSE(r.Has("Access-Control-Allow-Credentials"));
  EXPECT_FALSE(r.Has("Access-Control-Max-Age"));
  EXPECT_FALSE(r.Has("Access-Control-Expose-Headers"));

  // Preflight from a refused origin: 204 without permission.
  r = c.Do("OPTIONS /ok HTTP/1.1\r\nHost: localhost\r\nOrigin: https://evil.example\r\n"
           "Access-Control-Request-Method: DELETE\r\n\r\n");
  EXPECT_EQ(r.status, 204);
  EXPECT_FALSE(r.Has("Access-Control-Allow-Origin"));
  EXPECT_FALSE(r.Has("Access-Control-Allow-Methods"));
  EXPECT_EQ(r.All("Vary").size(), 3u);

  // OPTIONS without Origin, and on a path without routes.
  r = c.Do("OPTIONS /ok HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.Get("Allow"), "OPTIONS, DELETE, GET");
  EXPECT_EQ(r.All("Vary"), std::vector<std::string>{"Origin"});
  r = c.Do("OPTIONS /nowhere HTTP/1.1\r\nHost: localhost\r\nOrigin: zevu://localhost\r\n\r\n");
  EXPECT_EQ(r.status, 204);
  EXPECT_FALSE(r.Has("Allow"));
  EXPECT_EQ(r.Get("Access-Control-Allow-Origin"), "zevu://localhost");

  // Simple request from the shell's own page.
  r = c.Do(Get("/ok", "Origin: zevu://localhost\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Get("Access-Control-Allow-Origin"), "zevu://localhost");
  EXPECT_EQ(r.All("Vary"), std::vector<std::string>{"Origin"});
  EXPECT_FALSE(r.Has("Access-Control-Allow-Methods"));

  // Simple request from a foreign page: refused before any route runs.
  r = c.Do("DELETE /ok HTTP/1.1\r\nHost: localhost\r\nOrigin: https://evil.example\r\n\r\n");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "{\"error\":\"origin not allowed\"}\n");
  EXPECT_FALSE(r.Has("Access-Control-Allow-Origin"));

  // A foreign page's image or form: no Origin, but its browser says it is
  // made for another site. Refused before any route runs.
  r = c.Do("DELETE /ok HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: image\r\n"
           "Referer: https://evil.example/\r\n\r\n");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "{\"error\":\"cross-site request not allowed\"}\n");
  r = c.Do(Get("/ok", "Sec-Fetch-Site: cross-site\r\nReferer: http://localhost:5173/\r\n"));
  EXPECT_EQ(r.status, 200) << "a loopback page's image";
  EXPECT_TRUE(CORSRefuses(CORSOptions{}, [] {
    Request head;
    head.mutable_headers().Add("Host", "localhost");
    head.mutable_headers().Add("Sec-Fetch-Site", "cross-site");
    return head;
  }()));

  // Plain request: nothing but Vary.
  r = c.Do(Get("/ok"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.All("Vary"), std::vector<std::string>{"Origin"});
  EXPECT_FALSE(r.Has("Access-Control-Allow-Origin"));
}

// What a browser's fetch headers say of the page that made a request.
TEST(MadeForAnotherSite, Table) {
  CORSOptions o;
  struct Case {
    std::string_view headers;  // "Name: value" lines
    bool refused;
  } cases[] = {
      {"", false},                                      // no browser's signs: a program of the user's own
      {"Sec-Fetch-Site: same-origin", false},
      {"Sec-Fetch-Site: same-site", false},
      {"Sec-Fetch-Site: none", false},                  // typed into the address bar
      {"Sec-Fetch-Site: cross-site", true},             // an image of a foreign page, or one without Referer
      {"Sec-Fetch-Site: CROSS-SITE", true},
      {"Sec-Fetch-Site: cross-site\nReferer: https://evil.example/page", true},
      {"Sec-Fetch-Site: cross-site\nReferer: http://evil.example:80", true},
      {"Sec-Fetch-Site: cross-site\nReferer: not a url", true},
      {"Sec-Fetch-Site: cross-site\nReferer: http://localhost:5173/brokers", false},  // a loopback page
      {"Sec-Fetch-Site: cross-site\nReferer: http://127.0.0.1:9/", false},
      {"Sec-Fetch-Site: cross-site\nReferer: zevu://localhost/", false},             // the shell's page
      {"Sec-Fetch-Site: cross-site\nOrigin: zevu://localhost", false},               // judged by its Origin
      {"Sec-Fetch-Site: cross-site\nOrigin: https://evil.example", false},           // (refused by it)
      {"Referer: https://evil.example/", true},          // a browser without fetch headers
      {"Referer: http://localhost:3000/", false},
      {"Sec-Fetch-Site: same-origin\nReferer: https://evil.example/", false},
  };
  for (const Case& c : cases) {
    Request r;
    r.mutable_headers().Add("Host", "localhost:21820");
    for (std::string_view rest = c.headers; !rest.empty();) {
      const size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      const size_t colon = line.find(": ");
      r.mutable_headers().Add(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    EXPECT_EQ(MadeForAnotherSite(r, o), c.refused) << c.headers;
  }
}

TEST(OriginAllowed, Table) {
  CORSOptions o;
  struct Case {
    std::string_view origin, host;
    bool want;
  } cases[] = {
      {"", "localhost:21820", true},
      {"zevu://localhost", "localhost:21820", true},
      {"http://zevu.localhost", "localhost:21820", true},
      {"http://localhost", "x", true},
      {"http://localhost:5173", "localhost:21820", true},
      {"http://127.0.0.1:9", "localhost:21820", true},
      {"http://[::1]:3000", "localhost:21820", true},
      {"HTTP://LOCALHOST:1", "localhost:21820", true},
      {"http://192.168.1.5:8080", "192.168.1.5:8080", true},  // the request's own origin
      {"http://192.168.1.5:8080", "localhost:21820", false},
      {"https://evil.example", "localhost:21820", false},
      {"http://localhost.evil.example", "localhost:21820", false},
      {"http://127.0.0.1.nip.io", "localhost:21820", false},
      {"null", "localhost:21820", false},
      {"file://", "localhost:21820", false},
      {"ftp://localhost", "localhost:21820", false},
      {"http://localhost:abc", "localhost:21820", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginAllowed(c.origin, c.host, o), c.want) << c.origin;
}

TEST_F(ServerTest, HostMustBeLoopbackWhileBoundToLoopback) {
  Build();
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"localhost:21820", 200}, {"127.0.0.1", 200},          {"[::1]:21820", 200},
      {"LOCALHOST", 200},       {"evil.example", 403},       {"127.0.0.1.evil.example:21820", 403},
      {"localhost.evil", 403},  {"[::1]x", 403},             {"192.168.0.10:21820", 403},
  };
  for (const Case& c : cases) {
    Client cl(port_);
    Reply r = cl.Do("GET /ok HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
    EXPECT_EQ(r.status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "{\"error\":\"host not allowed\"}\n");
    }
  }
  EXPECT_TRUE(IsLoopbackHost(""));
}

TEST(CORS, HostCheckOnlyForRequestsArrivingOnLoopback) {
  HandlerFunc h = CORS()([](Exchange& x) -> Status {
    x.response().Send(200, "in");
    return {};
  });
  for (bool loop : {true, false}) {
    ExchangeBuilder b;
    b.request().mutable_headers().Set("Host", "192.168.0.10:21820");
    b.request().set_arrived_on_loopback(loop);
    Status st = h(b.exchange());
    EXPECT_EQ(st.has_value(), !loop);
    if (!loop) {
      EXPECT_EQ(b.exchange().response().body(), "in");
    }
  }
}

TEST_F(ServerTest, ContextValuesAndUserId) {
  Build();
  Client c(port_);
  EXPECT_EQ(c.Do(Get("/who?q=a+b&q=c")).body, "zevu-user|42|/who|a b");
  server_->Shutdown();
  server_.reset();
  Build({}, NewStandInUserLookup());
  Client c2(port_);
  EXPECT_EQ(c2.Do(Get("/who")).body, "zevu-user|1|/who|");
}

TEST_F(ServerTest, RequestLogSkipsExactHealthOnly) {
  Build();
  Client c(port_);
  EXPECT_EQ(c.Do(Get("/health")).body, "OK");
  EXPECT_EQ(c.Do(Get("/health/")).status, 404);
  EXPECT_EQ(c.Do(Get("/Health")).status, 404);
  EXPECT_EQ(c.Do(Get("/ok?x=1", "User-Agent: t/1\r\n")).status, 200);
  auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("\"uri\":\"/health/\""), std::string::npos);
  const std::string& line = log[2];
  for (const char* key : {"time", "id", "remote_ip", "host", "method", "uri", "user_agent", "status", "error",
                          "latency", "latency_human", "bytes_in", "bytes_out"}) {
    EXPECT_NE(line.find("\"" + std::string(key) + "\":"), std::string::npos) << key;
  }
  EXPECT_NE(line.find("\"remote_ip\":\"127.0.0.1\",\"host\":\"localhost:21820\",\"method\":\"GET\","
                      "\"uri\":\"/ok?x=1\",\"user_agent\":\"t/1\",\"status\":200,\"error\":\"\""),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"bytes_in\":0,\"bytes_out\":2}\n"), std::string::npos) << line;
  EXPECT_NE(log[1].find("\"status\":404,\"error\":\"Not Found\""), std::string::npos) << log[1];
  // The time with its nanoseconds and offset, the latency in Go's duration
  // text: a fraction never ends in a zero, the unit follows the size.
  const std::regex time_form(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)")re");
  const std::regex latency_form(
      R"re("latency":(\d+),"latency_human":"(\d+ns|[1-9]\d{0,2}(\.\d{0,2}[1-9])?µs|[1-9]\d{0,2}(\.\d{0,5}[1-9])?ms|\d+(\.\d*[1-9])?s)")re");
  for (const std::string& l : log) {
    EXPECT_TRUE(std::regex_search(l, time_form)) << l;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(l, m, latency_form)) << l;
    // The text's digits are the leading digits of the nanoseconds.
    std::string digits;
    for (char ch : m[2].str()) {
      if (ch >= '0' && ch <= '9') digits.push_back(ch);
    }
    EXPECT_EQ(m[1].str().substr(0, digits.size()), digits) << l;
  }
}

TEST_F(ServerTest, HealthAnswersUnavailableWithinItsLimit) {
  Build();
  store_down_ = true;
  Client c(port_);
  auto t0 = std::chrono::steady_clock::now();
  Reply r = c.Do(Get("/health"));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "unavailable");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// The calling thread's name, as ps shows it.
std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST_F(ServerTest, LightRouteReadyNowIsAnsweredByTheIoThread) {
  std::atomic<bool> ready{true};
  Build({}, std::make_shared<FakeUsers>(), [&ready](Server& s) {
    s.AddLight(
        "GET", "/where",
        [](Exchange& x) -> Status {
          const std::string* seen = x.Get("seen");
          x.response().Send(200, ThreadName() + "|" + (seen ? *seen : "-") + "|" +
                                     std::string(x.request().query().Get("n")));
          return {};
        },
        [&ready](Exchange& x) {
          if (!ready) return false;
          x.Set("seen", "ready");
          return true;
        });
  });
  {
    Client c(port_);
    EXPECT_EQ(c.Do(Get("/where?n=0")).body, "http-io|ready|0");
    // Many requests sent at once, each answered there, in order, while the
    // client goes on sending.
    constexpr int kMany = 20000;
    std::thread sender([&c] {
      for (int i = 0; i < kMany; i += 100) {
        std::string batch;
        for (int k = i; k < i + 100; ++k) batch += Get("/where?n=" + std::to_string(k));
        c.Send(batch);
      }
    });
    int wrong = 0;
    std::string first_wrong;
    for (int i = 0; i < kMany; ++i) {
      std::string body = c.Read().body;
      if (body != "http-io|ready|" + std::to_string(i) && wrong++ == 0) first_wrong = body;
    }
    sender.join();
    EXPECT_EQ(wrong, 0) << first_wrong;
    EXPECT_EQ(c.Do(Get("/ok")).body, "ok");  // a pool route on the same connection
  }
  // Not ready: the light lane answers.
  ready = false;
  Client c(port_);
  EXPECT_EQ(c.Do(Get("/where?n=1")).body, "http-light|-|1");
}

// While one I/O thread is held up (here by a light route answered on it),
// new connections are still accepted and answered by the others.
TEST_F(ServerTest, ConnectionsAreAcceptedWhileAnIoThreadIsHeldUp) {
  ServerOptions o;
  o.io_threads = 2;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Build(o, std::make_shared<FakeUsers>(), [&](Server& s) {
    s.AddLight(
        "GET", "/hold",
        [&entered, released](Exchange& x) -> Status {
          entered.set_value();
          released.wait();
          x.response().Send(200, ThreadName() + "|held");
          return {};
        },
        [](Exchange&) { return true; });
  });
  Client holder(port_);
  holder.Send(Get("/hold"));
  ASSERT_EQ(entered.get_future().wait_for(60s), std::future_status::ready);
  std::future<Reply> other = std::async(std::launch::async, [this] {
    Client c(port_);
    return c.Do(Get("/ok"));
  });
  const bool answered = other.wait_for(60s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(answered) << "a new connection waited for the held-up I/O thread";
  EXPECT_EQ(other.get().body, "ok");
  EXPECT_EQ(holder.Read().body, "http-io|held");
}

// A pool route moved to the light lane, always ready, is answered by the
// I/O thread through the whole server-wide chain; the route beside it stays
// on the pool.
TEST_F(ServerTest, PoolRouteMadeLightIsAnsweredByTheIoThread) {
  Build({}, std::make_shared<FakeUsers>(), [](Server& s) {
    auto where = [](Exchange& x) -> Status {
      x.response().Send(200, ThreadName() + "|" + std::string(x.request().query().Get("n")));
      return {};
    };
    s.GET("/fast", where);
    s.GET("/slow", where);
    EXPECT_TRUE(s.MakeLight("GET", "/fast", AlwaysReady()));
    EXPECT_FALSE(s.MakeLight("GET", "/nowhere", AlwaysReady()));
  });
  Client c(port_);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(c.Do(Get("/fast?n=" + std::to_string(i))).body, "http-io|" + std::to_string(i));
  }
  EXPECT_EQ(c.Do(Get("/slow?n=1")).body, "http-handler|1");
  // Each went through the request log.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard<std::mutex> g(mu_);
        return std::count_if(log_.begin(), log_.end(), [](const std::string& l) {
                 return l.find("\"uri\":\"/fast?n=") != std::string::npos;
               }) == 50;
      },
      30s));
}

TEST_F(ServerTest, HealthAnswersAtOnceWhenTheStoreIsFreeAndWaitsWhileItIsHeld) {
  enum { kFree, kHeld, kFailed };
  std::atomic<int> store{kFree};
  std::atomic<int> waits{0};
  Build({}, std::make_shared<FakeUsers>(), [&](Server& s) {
    s.AddLight("GET", "/health",
               NewHealthHandler([&](const Context& ctx) -> Status {
                 ++waits;
                 while (store == kHeld) {
                   if (!ctx.SleepFor(5ms)) return Fail("timed out");
                 }
                 return {};
               }),
               NewHealthReady([&]() -> std::optional<Status> {
                 if (store == kHeld) return std::nullopt;
                 if (store == kFailed) return Status(Fail("store closed"));
                 return Status();
               }));
  });
  Client c(port_);
  Reply r = c.Do(Get("/health"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "OK");
  EXPECT_EQ(waits.load(), 0);  // answered from the check alone
  store = kFailed;
  r = c.Do(Get("/health"));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "unavailable");
  EXPECT_EQ(waits.load(), 0);
  // Held: the lane waits for the store, and answers once it is free.
  store = kHeld;
  std::thread release([&] {
    ASSERT_TRUE(test::WaitFor([&] { return waits.load() == 1; }, 30s));
    store = kFree;
  });
  r = c.Do(Get("/health"));
  release.join();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "OK");
  EXPECT_EQ(waits.load(), 1);
  // Held for longer than the probe's limit: unavailable within it.
  store = kHeld;
  auto t0 = std::chrono::steady_clock::now();
  r = c.Do(Get("/health"));
  EXPECT_EQ(r.status, 503);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST_F(ServerTest, BodyLimit) {
  ServerOptions o;
  o.body_limit = 1024;
  Build(o);
  {
    Client c(port_);
    Reply r = c.Do("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'a'));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), 1024u);
  }
  {
    Client c(port_);
    Reply r = c.Do("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1025\r\n\r\n" + std::string(1025, 'a'));
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "{\"error\":\"Request Entity Too Large\"}\n");
  }
  {
    // Chunked, so the size shows only while reading.
    Client c(port_);
    std::string chunk(800, 'b');
    Reply r = c.Do("POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n320\r\n" + chunk +
                   "\r\n320\r\n" + chunk + "\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 413);
  }
  EXPECT_EQ(ServerOptions{}.body_limit, 80ull << 20);
}

TEST_F(ServerTest, StreamedAnswerThenKeepAlive) {
  Build();
  Client c(port_);
  Reply r = c.Do(Get("/stream"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Get("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.body, "one,two,three");
  EXPECT_EQ(c.Do(Get("/ok")).body, "ok");
}

TEST_F(ServerTest, TakeConnectionHandsOverTheSocket) {
  Build();
  net::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
  std::string req = Get("/take?x=1") + "hello";
  net::write(s, net::buffer(req));
  std::string got;
  boost::system::error_code ec;
  char buf[256];
  while (true) {
    size_t n = s.read_some(net::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  EXPECT_EQ(got, "taken /take?x=1\nearly:hello\n");
  // Outside the server the connection cannot be taken.
  Exchange x;
  EXPECT_FALSE(TakeConnection(x).has_value());
  // The server goes on.
  Client c(port_);
  EXPECT_EQ(c.Do(Get("/ok")).status, 200);
}

TEST_F(ServerTest, SilentOrSlowClientsAreCutOffAtTheReadTimeout) {
  ServerOptions o;
  o.read_timeout = std::chrono::seconds(1);
  Build(o);
  for (std::string sent : {std::string(), std::string("GET /ok HTTP/1.1\r\nHost: loc")}) {
    net::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    if (!sent.empty()) net::write(s, net::buffer(sent));
    auto t0 = std::chrono::steady_clock::now();
    char buf[64];
    boost::system::error_code ec;
    s.read_some(net::buffer(buf), ec);  // returns when the server closes
    EXPECT_TRUE(ec);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GT(took, 800ms);
    EXPECT_LT(took, 5s);
  }
}

// The header block has a time limit of its own, shorter than the read
// time-out; a body that arrives slowly after a whole header is governed by
// the read time-out alone.
TEST_F(ServerTest, HeaderHasATimeLimitOfItsOwn) {
  ServerOptions o;
  o.read_timeout = std::chrono::seconds(30);
  o.header_timeout = std::chrono::seconds(1);
  Build(o);
  for (std::string sent : {std::string(), std::string("POST /echo HTTP/1.1\r\nHost: loc")}) {
    net::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    if (!sent.empty()) net::write(s, net::buffer(sent));
    auto t0 = std::chrono::steady_clock::now();
    char buf[64];
    boost::system::error_code ec;
    s.read_some(net::buffer(buf), ec);  // returns when the server closes
    EXPECT_TRUE(ec);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GT(took, 800ms);
    EXPECT_LT(took, 5s);
  }
  Client c(port_);
  c.Send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nab");
  std::this_thread::sleep_for(1500ms);
  Reply r = c.Do("cd");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "abcd");
  // A kept-alive connection waits for its next request up to the idle
  // limit, and its header's clock starts with that request's first byte.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(c.Do(Get("/ok")).status, 200);
}

// Past its cap a client's oldest connection that waits for a request makes
// room; connections in the middle of a request are never taken.
TEST_F(ServerTest, ConnectionsPerClientAreCapped) {
  ServerOptions o;
  o.connections_per_client = 4;
  Build(o);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<Client>(port_));
  // Sure to be accepted (and counted) before the next ones.
  ASSERT_TRUE(test::WaitFor([&] { return server_->connections() == 4; }, 5s));
  Client busy(port_);  // takes the place of the oldest idle one
  busy.Send(Get("/slow"));
  slow_started_.get_future().wait();  // busy now: never taken
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Client>(port_));
  ASSERT_TRUE(test::WaitFor([&] { return server_->connections() == 4; }, 5s));
  // The newest connection is served; the first four are closed (the count
  // drops as a connection is chosen, the close follows on its I/O thread:
  // a request sent in between could still be answered).
  EXPECT_EQ(idle.back()->Do(Get("/ok")).status, 200);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(idle[i]->EndedByServer(30s)) << i;
  for (int i = 4; i < 7; ++i) EXPECT_FALSE(idle[i]->EndedByServer(0ms)) << i;
  EXPECT_EQ(busy.Read().body, "slow done");
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  Build();
  Client c(port_);
  c.Send(Get("/ok") + Get("/nowhere") + Get("/ok"));
  EXPECT_EQ(c.Read().status, 200);
  EXPECT_EQ(c.Read().status, 404);
  EXPECT_EQ(c.Read().status, 200);
}

// More kept-alive clients than handler threads, over two I/O threads: the
// requests queue, the connections are spread over both I/O threads and
// part of the answers are written by them. Every client gets its own
// answers, whole and in order, also for two requests sent at once.
TEST_F(ServerTest, ManyKeptAliveClientsOverFewThreadsGetTheirOwnAnswersInOrder) {
  ServerOptions o;
  o.io_threads = 2;
  o.workers = 2;
  o.idle_workers = 1;
  Build(o);
  constexpr int kClients = 24;
  constexpr int kRounds = 40;
  // The first fault a client met ("" when none).
  auto run = [this](int i) -> std::string {
    Client c(port_);
    for (int k = 0; k < kRounds; ++k) {
      std::string q = std::to_string(i) + "-" + std::to_string(k);
      const std::string who = "zevu-user|42|/who|" + q;
      if (k % 10 == 5) {
        // Two requests at once, the second with a body.
        c.Send(Get("/who?q=" + q) + "POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
               std::to_string(q.size()) + "\r\n\r\n" + q);
        Reply a = c.Read();
        Reply b = c.Read();
        if (a.body != who || b.body != q) return "pair " + q + ": " + a.body + " / " + b.body;
        continue;
      }
      Reply r = c.Do(Get("/who?q=" + q));
      if (r.status != 200 || r.body != who) return "request " + q + ": " + std::to_string(r.status) + " " + r.body;
    }
    return "";
  };
  std::vector<std::string> faults(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      try {
        faults[i] = run(i);
      } catch (const std::exception& e) {
        faults[i] = e.what();
      }
    });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(faults[i], "") << "client " << i;
}

// Kept-alive clients of the light lane (and the pool) over two I/O threads
// and two lane threads, each in a rhythm of its own: one request at a time,
// several in one send (also for the other lane), the next request sent while
// a large answer is still being written, a pause before the next request (the
// connection waits for its bytes meanwhile), a request in two pieces, a large
// body with a request behind it. Every answer arrives, whole and in order;
// none waits for a time-out.
TEST_F(ServerTest, KeptAliveConnectionsGetEveryAnswerWhateverTheirRhythm) {
  ServerOptions o;
  o.io_threads = 2;
  o.workers = 2;
  o.idle_workers = 1;
  o.light_threads = 2;
  const std::string big(3 << 20, 'b');
  Build(o, std::make_shared<FakeUsers>(), [&big](Server& s) {
    s.Light().GET("/big", [&big](Exchange& x) -> Status {
      x.response().SendBlob(200, "application/octet-stream", big);
      return {};
    });
  });
  constexpr int kClients = 12;
  constexpr int kRounds = 36;
  const std::string body(256 << 10, 'e');
  // The first fault a client met ("" when none).
  auto run = [&](int i) -> std::string {
    Client c(port_);
    auto health = [&c](std::string_view what) -> std::string {
      Reply r = c.Read();
      return r.status == 200 && r.body == "OK" ? "" : std::string(what) + ": " + std::to_string(r.status) + " " + r.body;
    };
    for (int k = 0; k < kRounds; ++k) {
      const std::string q = std::to_string(i) + "-" + std::to_string(k);
      std::string fault;
      switch ((k + i) % 6) {
        case 0:
          c.Send(Get("/health"));
          fault = health("single " + q);
          break;
        case 1: {
          c.Send(Get("/health") + Get("/health") + Get("/who?q=" + q) + Get("/health"));
          fault = health("first of four " + q);
          if (fault.empty()) fault = health("second of four " + q);
          Reply r = c.Read();
          if (fault.empty() && r.body != "zevu-user|42|/who|" + q) fault = "third of four " + q + ": " + r.body;
          if (fault.empty()) fault = health("last of four " + q);
          break;
        }
        case 2: {
          c.Send(Get("/big"));
          c.Send(Get("/health"));  // while the large answer is on its way
          Reply r = c.Read();
          if (r.status != 200 || r.body.size() != big.size()) fault = "big " + q + ": " + std::to_string(r.body.size());
          if (fault.empty()) fault = health("after big " + q);
          break;
        }
        case 3:
          // The answer is out and nothing follows for a while (longer than
          // a lane thread watches the connection); the pause's length does
          // not matter to the outcome.
          std::this_thread::sleep_for(3ms);
          c.Send(Get("/health"));
          fault = health("after a pause " + q);
          break;
        case 4: {
          const std::string req = Get("/health");
          c.Send(req.substr(0, 7));
          std::this_thread::sleep_for(1ms);
          c.Send(req.substr(7));
          fault = health("in two pieces " + q);
          break;
        }
        case 5: {
          c.Send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body + Get("/health"));
          Reply r = c.Read();
          if (r.status != 200 || r.body != body) fault = "echo " + q + ": " + std::to_string(r.body.size());
          if (fault.empty()) fault = health("after echo " + q);
          break;
        }
      }
      if (!fault.empty()) return fault;
    }
    return "";
  };
  std::vector<std::future<std::string>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::async(std::launch::async, [&run, i] {
      try {
        return run(i);
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    }));
  }
  const auto until = std::chrono::steady_clock::now() + 120s;
  bool all = true;
  for (auto& f : clients) all = all && f.wait_until(until) == std::future_status::ready;
  EXPECT_TRUE(all) << "a client still waits for an answer";
  if (!all) {
    // Ends the connections, so that the clients stop waiting.
    EXPECT_TRUE(server_->Shutdown().has_value());
  }
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(clients[i].get(), "") << "client " << i;
}

// Requests that follow one another on a connection share nothing: each
// answer tells only its own request (method, target, path, query, route and
// its parameter, headers, body, the per-request values) and carries only
// the headers its own chain set, whatever came before it on the connection,
// one by one or several in one send, large or small, of any method.
TEST_F(ServerTest, RequestsOnOneConnectionShareNothing) {
  ServerOptions o;
  o.io_threads = 1;
  o.workers = 1;
  Build(o, std::make_shared<FakeUsers>(), [](Server& s) {
    auto mirror = [](Exchange& x) -> Status {
      const Request& r = x.request();
      const std::string* seen = x.Get("seen");
      std::string out = r.method() + " " + r.target() + " path=" + r.path() + " query=" + r.raw_query() +
                        " route=" + r.route_path() + " id=" + std::string(r.Param("id")) +
                        " q=" + std::string(r.query().Get("q")) + " seen=" + (seen ? *seen : "-") + "\n";
      for (const auto& [k, v] : r.headers().fields()) {
        if (k != "Host") out += k + ": " + v + "\n";
      }
      out += "body " + std::to_string(r.body().size()) + " " + r.body().substr(0, 8) + "\n";
      x.Set("seen", r.method());
      x.response().headers().Set("X-Mirror-" + r.method(), "1");
      x.response().Send(r.method() == "PUT" ? 201 : 200, std::move(out));
      return {};
    };
    for (const char* m : {"GET", "POST", "PUT", "DELETE"}) s.Add(m, "/mirror/:id", mirror);
  });
  struct Case {
    std::string method, target, path, id;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  const std::string large(100 << 10, 'p');
  const std::string long_value(300, 'v');
  const std::vector<Case> cases = {
      {"GET", "/mirror/a?q=one", "/mirror/a", "a", {{"X-One", "1"}, {"X-Long", long_value}}, ""},
      {"POST", "/mirror/bbbbbbbbbbbbbbbbbbbb", "/mirror/bbbbbbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbbbbbb",
       {{"Content-Type", "text/plain"}}, large},
      {"GET", "/mirror/c", "/mirror/c", "c", {}, ""},
      {"PUT", "/mirror/d?q=two&r=3", "/mirror/d", "d", {{"X-One", "other"}}, "small"},
      {"DELETE", "/mirror/%65", "/mirror/e", "%65", {}, ""},  // matched as sent
      {"GET", "/nowhere?q=three", "/nowhere", "", {{"X-Long", long_value}}, ""},
      {"GET", "/mirror/f", "/mirror/f", "f", {}, ""},
  };
  auto raw = [](const Case& c) {
    std::string out = c.method + " " + c.target + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [k, v] : c.headers) out += k + ": " + v + "\r\n";
    if (!c.body.empty()) out += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    return out + "\r\n" + c.body;
  };
  // The first fault of the answer `r` to `c` ("" when none).
  auto check = [](const Case& c, const Reply& r) -> std::string {
    const std::string what = c.method + " " + c.target + ": ";
    if (c.id.empty()) {
      if (r.status != 404 || r.body != "{\"error\":\"Not Found\"}\n") return what + r.body;
    } else {
      size_t q = c.target.find('?');
      std::string query = q == std::string::npos ? "" : c.target.substr(q + 1);
      std::string first = query.substr(0, query.find('&'));
      std::string want = c.method + " " + c.target + " path=" + c.path + " query=" + query +
                         " route=/mirror/:id id=" + c.id + " q=" + (first.empty() ? "" : first.substr(2)) +
                         " seen=-\n";
      for (const auto& [k, v] : c.headers) want += k + ": " + v + "\n";
      if (!c.body.empty()) want += "Content-Length: " + std::to_string(c.body.size()) + "\n";
      want += "body " + std::to_string(c.body.size()) + " " + c.body.substr(0, 8) + "\n";
      if (r.status != (c.method == "PUT" ? 201 : 200) || r.body != want) {
        return what + std::to_string(r.status) + " " + r.body;
      }
    }
    for (const auto& [k, v] : r.headers) {
      if (k.rfind("X-Mirror-", 0) == 0 && (c.id.empty() || k != "X-Mirror-" + c.method)) return what + "has " + k;
    }
    if (!c.id.empty() && r.All("X-Mirror-" + c.method).size() != 1) return what + "X-Mirror-" + c.method;
    if (r.All("Vary") != std::vector<std::string>{"Origin"}) return what + "Vary";
    if (r.All("Content-Type").size() != 1) return what + "Content-Type";
    return "";
  };
  Client c(port_);
  // One by one, then all in one send, then all in one send backwards.
  for (const Case& k : cases) EXPECT_EQ(check(k, c.Do(raw(k))), "");
  std::string all;
  for (const Case& k : cases) all += raw(k);
  c.Send(all);
  for (const Case& k : cases) EXPECT_EQ(check(k, c.Read()), "") << "in one send";
  all.clear();
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) all += raw(*it);
  c.Send(all);
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) EXPECT_EQ(check(*it, c.Read()), "") << "backwards";
}

TEST_F(ServerTest, ClientGoingAwayEndsTheRequestContext) {
  Build();
  auto fut = cancelled_.get_future();
  {
    Client c(port_);
    c.Send(Get("/wait-cancel"));
    ASSERT_TRUE(test::WaitFor([&] { return wait_cancel_entered_.load(); }, 10s));
    c.Close();
  }
  ASSERT_EQ(fut.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(fut.get());
}

TEST_F(ServerTest, GracefulShutdownLetsARunningRequestFinish) {
  Build();
  auto started = slow_started_.get_future();
  auto reply = std::async(std::launch::async, [this] {
    Client c(port_);
    return c.Do(Get("/slow"));
  });
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  auto stopped = std::async(std::launch::async, [this] { return server_->Shutdown(); });
  // New connections are refused while the request drains.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        try {
          Client c(port_);
          return false;
        } catch (const std::exception&) {
          return true;
        }
      },
      2s, 20ms));
  Reply r = reply.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "slow done");
  EXPECT_EQ(r.Get("Connection"), "close");
  EXPECT_TRUE(stopped.get().has_value());
}

}  // namespace
}  // namespace zevu::http

namespace zevu::http {
namespace {

// Thousands of requests whose handler makes a deadline (the health probe's
// 2 s) leave the process with the threads and descriptors it had.
TEST_F(ServerTest, RequestsWithDeadlinesLeaveNoThreadBehind) {
  Build();
  {
    Client warm(port_);
    ASSERT_EQ(warm.Do(Get("/health")).status, 200);  // the deadline timer runs from here on
  }
  // Let the warm connection's close reach the server.
  ASSERT_TRUE(test::WaitFor([&] { return server_->waiting() == 0; }, 5s));
  const size_t threads = test::ThreadCount();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      Client cl(port_);
      for (int i = 0; i < 2500; ++i) {
        if (cl.Do(Get("/health")).status == 200) ++ok;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), 10000);
  // The lanes may have grown under the load; their extra threads end once
  // idle.
  EXPECT_TRUE(test::WaitFor([&] { return test::ThreadCount() == threads; }, 20s))
      << test::ThreadCount() << " threads, " << threads << " before";
  EXPECT_TRUE(test::WaitFor([] { return internal::PendingDeadlines() == 0; }, 5s))
      << internal::PendingDeadlines() << " deadlines of finished requests still queued";
}

// A listener that accepts connections and never answers: the broker that
// does not reply.
class DeafPeer {
 public:
  DeafPeer() : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {}
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  net::io_context io_;
  tcp::acceptor acceptor_;  // the kernel completes the handshakes; nobody reads
};

// Waits for an answer from `port` on a connection to the peer until the
// context ends (a broker call that blocks its handler thread).
Status CallDeafPeer(const Context& ctx, uint16_t port) {
  net::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::write(s, net::buffer(std::string_view("PING\r\n")));
  pollfd p{s.native_handle(), POLLIN, 0};
  while (!ctx.Done()) {
    if (::poll(&p, 1, 20) > 0) return {};
  }
  return Fail(*ctx.Err());
}

// Every pool thread blocked on a peer that never answers and the queue
// full: pool routes are answered 503 at once, while "/health" and a
// WebSocket upgrade on the light lane are still served; once the clients
// give up, the pool serves again.
TEST_F(ServerTest, LightLaneIsServedWhileEveryPoolHandlerIsBlocked) {
  namespace ws = boost::beast::websocket;
  DeafPeer peer;
  std::atomic<int> blocked{0};
  std::atomic<int> returned{0};
  ServerOptions o;
  o.workers = 2;
  o.handler_queue = 2;
  Build(o, std::make_shared<FakeUsers>(), [&](Server& s) {
    s.GET("/broker", [&, port = peer.port()](Exchange& x) -> Status {
      ++blocked;
      Status st = CallDeafPeer(x.context(), port);
      ++returned;
      return st;
    });
    // An echo over WebSocket, as the live channel takes its connections.
    s.Light().GET("/ws", [](Exchange& x) -> Status {
      auto conn = TakeConnection(x);
      if (!conn) return Fail(conn.error());
      auto stream = std::make_shared<ws::stream<tcp::socket>>(std::move(conn->socket));
      auto req = std::make_shared<bhttp::request<bhttp::string_body>>(std::move(conn->request));
      auto buf = std::make_shared<boost::beast::flat_buffer>();
      stream->async_accept(*req, [stream, req, buf](boost::system::error_code ec) {
        if (ec) return;
        stream->async_read(*buf, [stream, buf](boost::system::error_code ec, size_t) {
          if (ec) return;
          stream->text(true);
          stream->async_write(buf->data(), [stream, buf](boost::system::error_code, size_t) {});
        });
      });
      return {};
    });
  });

  // Two handlers block the two pool threads, two more requests wait. The
  // waiting two are sent once the first two are taken: sent at once, a third
  // could find the queue still holding the first two and be refused.
  std::vector<std::unique_ptr<Client>> stuck;
  auto send = [&] {
    stuck.push_back(std::make_unique<Client>(port_));
    stuck.back()->Send(Get("/broker"));
  };
  send(), send();
  ASSERT_TRUE(test::WaitFor([&] { return blocked == 2; }, 10s)) << blocked << " blocked";
  send(), send();
  ASSERT_TRUE(test::WaitFor([&] { return blocked == 2 && server_->waiting() == 2; }, 10s))
      << blocked << " blocked, " << server_->waiting() << " waiting";

  // The queue is full: a pool route, also a router miss, is refused at once.
  for (const char* path : {"/ok", "/nowhere"}) {
    Client c(port_);
    Reply r = c.Do(Get(path));
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.body, "{\"error\":\"Service Unavailable\"}\n") << path;
    EXPECT_EQ(r.Get("Content-Type"), "application/json");
    EXPECT_EQ(r.Get("Retry-After"), "1");
    EXPECT_EQ(c.Do(Get("/health")).status, 200) << "the connection stays usable";
  }

  // The light lane: health and an upgrade.
  {
    Client c(port_);
    Reply r = c.Do(Get("/health"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "OK");
  }
  {
    net::io_context io;
    ws::stream<tcp::socket> client(io);
    client.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    client.handshake("localhost", "/ws");
    client.write(net::buffer(std::string_view("hello")));
    boost::beast::flat_buffer got;
    client.read(got);
    EXPECT_EQ(boost::beast::buffers_to_string(got.data()), "hello");
    boost::system::error_code ec;
    client.close(ws::close_code::normal, ec);
  }
  EXPECT_EQ(blocked.load(), 2) << "nothing else reached the pool";

  // The clients give up: their handlers' contexts end, the waiting ones are
  // never run, and the pool serves again.
  for (auto& c : stuck) c->Close();
  ASSERT_TRUE(test::WaitFor([&] { return returned == blocked && server_->waiting() == 0; }, 10s))
      << returned << " of " << blocked << " returned";
  EXPECT_TRUE(test::WaitFor(
      [&] {
        Client c(port_);
        return c.Do(Get("/ok")).status == 200;
      },
      10s, 20ms));
  EXPECT_EQ(blocked.load(), 2) << "the requests that waited never ran";
}

// At shut-down every request's context ends at once: a handler waiting on
// a peer that never answers stops waiting and its answer goes out, the
// requests waiting for a pool thread are answered 503 without running, and
// the shutdown returns without waiting out its drain time.
TEST_F(ServerTest, ShutdownEndsAHandlersWaitOnAPeerAtOnce) {
  DeafPeer peer;
  std::atomic<int> blocked{0};
  ServerOptions o;
  o.workers = 1;
  o.drain_timeout = std::chrono::seconds(300);
  Build(o, std::make_shared<FakeUsers>(), [&](Server& s) {
    s.GET("/broker", [&, port = peer.port()](Exchange& x) -> Status {
      ++blocked;
      if (Status st = CallDeafPeer(x.context(), port); !st) {
        x.response().SendBlob(504, "text/plain", "the wait ended");
      }
      return {};
    });
  });
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 3; ++i) {
    replies.push_back(std::async(std::launch::async, [this] {
      Client c(port_);
      return c.Do(Get("/broker"));
    }));
  }
  ASSERT_TRUE(test::WaitFor([&] { return blocked == 1 && server_->waiting() == 2; }, 10s));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(server_->Shutdown().has_value()) << "the handler returned within the drain time";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s) << "far below the drain time";
  EXPECT_EQ(blocked.load(), 1) << "the waiting requests never ran";
  std::multiset<int> statuses;
  for (auto& r : replies) statuses.insert(r.get().status);
  EXPECT_EQ(statuses, (std::multiset<int>{503, 503, 504}));
  server_.reset();
}

}  // namespace
}  // namespace zevu::http

namespace zevu::http {
namespace {

// One kept-alive connection whose later requests arrive in every shape: in
// pieces (the header, then the body, split), with "Expect: 100-continue", on
// the light lane and back, too large, and malformed.
TEST_F(ServerTest, LaterRequestsOnAConnectionInEveryShape) {
  ServerOptions o;
  o.body_limit = 1024;
  Build(o);
  // Pieces sent apart, so the server sees each one alone.
  auto pause = [] { std::this_thread::sleep_for(30ms); };
  Client c(port_);
  EXPECT_EQ(c.Do(Get("/ok")).status, 200);

  c.Send("GET /ok HTTP/1.1\r\nHo");
  pause();
  c.Send("st: localhost\r\n\r\n");
  Reply r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");

  c.Send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n0123");
  pause();
  c.Send("456789");
  r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "0123456789");

  c.Send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  r = c.Read();
  EXPECT_EQ(r.status, 100);
  c.Send("abc");
  r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "abc");

  EXPECT_EQ(c.Do(Get("/health")).body, "OK");
  EXPECT_EQ(c.Do(Get("/ok")).body, "ok");
  pause();  // the connection parked meanwhile
  EXPECT_EQ(c.Do(Get("/ok")).body, "ok");

  r = c.Do("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2000\r\n\r\n");
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.Get("Connection"), "close");

  Client bad(port_);
  EXPECT_EQ(bad.Do(Get("/ok")).status, 200);
  // A malformed escape is routed as sent: no route has this path.
  r = bad.Do("GET /%zz HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "{\"error\":\"Not Found\"}\n");
  EXPECT_EQ(bad.Do(Get("/ok")).status, 200) << "the connection goes on";
}

}  // namespace
}  // namespace zevu::http
