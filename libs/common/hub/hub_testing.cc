/*
 * Runs a hub behind a real HTTP server on loopback and drives it from the client side, over
 * WebSocket or as raw HTTP text. Outgoing STOMP frames are built as text and written as WebSocket
 * messages; incoming messages are split into frames and queued, and Next hands them out one at a
 * time. A read failure is remembered by the client and ends all further reading, and the close
 * details come from it. HubServer owns the server side and captures the hub's log for tests to
 * search.
 */
#include "libs/common/hub/hub_testing.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <iterator>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace zevu::hub::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Each entry becomes one line, the fields appended as key=json: message "closed" with a field code
// of 1000 is kept as "closed code=1000".
void CaptureSink::Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
                        const std::source_location&) {
  std::lock_guard<std::mutex> g(mu_);
  std::string line(msg);
  for (const auto& f : fields) line += " " + f.key + "=" + f.json;
  lines_.push_back({level, std::move(line)});
}

std::vector<std::string> CaptureSink::Lines() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> out;
  for (const auto& [l, s] : lines_) out.push_back(s);
  return out;
}

// Searches the copy from Lines and takes no lock itself: mu_ is not recursive, so holding it here
// would deadlock.
bool CaptureSink::Has(std::string_view part) const {
  for (const auto& l : Lines()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// The first header of that name wins. A missing header and an empty one both give ""; Has tells
// them apart.
std::string Got::Get(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return "";
}

bool Got::Has(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return true;
  }
  return false;
}

// Line ends between frames are skipped, so a message of nothing else yields no frames. A frame cut
// short ends the parse and is dropped; the complete ones before it are returned.
std::vector<Got> SplitFrames(std::string_view data) {
  std::vector<Got> out;
  while (!data.empty()) {
    while (!data.empty() && (data.front() == '\n' || data.front() == '\r')) data.remove_prefix(1);
    if (data.empty()) break;
    Got g;
    size_t eol = data.find('\n');
    if (eol == std::string_view::npos) break;
    g.command = std::string(data.substr(0, eol));
    data.remove_prefix(eol + 1);
    std::optional<size_t> length;
    for (;;) {
      eol = data.find('\n');
      if (eol == std::string_view::npos) return out;
      std::string_view line = data.substr(0, eol);
      data.remove_prefix(eol + 1);
      if (line.empty()) break;
      size_t colon = line.find(':');
      std::string k(line.substr(0, colon));
      // A line without a colon becomes a name with an empty value.
      std::string v(colon == std::string_view::npos ? "" : line.substr(colon + 1));
      // Only the first content-length counts, matching Got::Get.
      if (k == "content-length" && !length) length = std::stoul(v);
      g.headers.emplace_back(std::move(k), std::move(v));
    }
    // A declared length lets the body hold NUL bytes: with content-length 3, the bytes a, NUL, b,
    // NUL give a three-byte body and the last NUL ends the frame. Without one, the body stops at
    // the first NUL.
    size_t end = length ? *length : data.find('\0');
    if (end == std::string_view::npos || end >= data.size()) break;
    g.body = std::string(data.substr(0, end));
    data.remove_prefix(end + 1);
    out.push_back(std::move(g));
  }
  return out;
}

// Nothing is escaped and no content-length is added, so a caller whose body holds a NUL must pass
// that header itself.
std::string FrameText(std::string_view command, const std::vector<std::pair<std::string, std::string>>& h,
                      std::string_view body) {
  std::string out(command);
  out += "\n";
  for (const auto& [k, v] : h) out += k + ":" + v + "\n";
  out += "\n";
  out += body;
  out.push_back('\0');
  return out;
}

struct WsClient::Impl {
  // Declared before ws, which is built on it and must be destroyed first.
  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  std::string protocol;
  std::vector<Got> pending;
  std::vector<Got> skipped;
  // The first read failure; once set, Next starts no more reads.
  beast::error_code error;
  websocket::close_reason close;
};

// Connecting and the handshake throw on failure, so a refused upgrade surfaces as an exception
// from this constructor.
WsClient::WsClient(uint16_t port, Handshake hs) : impl_(std::make_unique<Impl>()) {
  auto& ws = impl_->ws;
  // Opened apart from connect so that the receive buffer is set before the TCP handshake, when the
  // window scale is settled.
  ws.next_layer().open(tcp::v4());
  if (hs.rcvbuf > 0) {
    setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVBUF, &hs.rcvbuf, sizeof hs.rcvbuf);
  }
  ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  ws.set_option(websocket::stream_base::decorator([hs](websocket::request_type& req) {
    if (!hs.origin.empty()) req.set(beast::http::field::origin, hs.origin);
    std::string list;
    for (const auto& p : hs.protocols) list += (list.empty() ? "" : ", ") + p;
    if (!list.empty()) req.set(beast::http::field::sec_websocket_protocol, list);
    if (!hs.user.empty()) req.set("X-Test-User", hs.user);
  }));
  websocket::response_type res;
  ws.handshake(res, hs.host, "/core/streams");
  impl_->protocol = std::string(res[beast::http::field::sec_websocket_protocol]);
  ws.text(true);
}

WsClient::~WsClient() {
  auto& ws = impl_->ws;
  if (ws.is_open()) {
    ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
    impl_->io.restart();
    // Bounds the wait for the server's answering close frame; a silent server cannot hang the
    // test.
    impl_->io.run_for(5s);
  }
  beast::error_code ignored;
  ws.next_layer().close(ignored);
}

const std::string& WsClient::protocol() const { return impl_->protocol; }

void WsClient::Raw(std::string_view text) { impl_->ws.write(net::buffer(text)); }

// Ten bytes with a fragment of 4 go out as 4, 4 and 2, only the last marked final. The fragment
// size must be above zero, or the loop makes no progress.
void WsClient::RawFragments(std::string_view text, size_t fragment) {
  auto& ws = impl_->ws;
  // Otherwise Beast could split the pieces further. The setting stays off for later writes.
  ws.auto_fragment(false);
  while (text.size() > fragment) {
    ws.write_some(false, net::buffer(text.substr(0, fragment)));
    text.remove_prefix(fragment);
  }
  ws.write_some(true, net::buffer(text));
}

void WsClient::Send(std::string_view command, const std::vector<std::pair<std::string, std::string>>& h,
                    std::string_view body) {
  Raw(FrameText(command, h, body));
}

void WsClient::Binary(bool binary) { impl_->ws.binary(binary); }

// ASSERT_EQ returns from this function only; the calling test goes on unless it checks for a fatal
// failure.
void WsClient::Connect(std::string_view versions) {
  Send("CONNECT", {{"accept-version", std::string(versions)}, {"host", "localhost"}});
  Got c = Next();
  ASSERT_EQ(c.command, "CONNECTED");
}

void WsClient::Subscribe(std::string_view dest, std::string_view id, std::string_view ack) {
  std::vector<std::pair<std::string, std::string>> h{
      {"destination", std::string(dest)}, {"id", std::string(id)}, {"receipt", "sub-" + std::string(id)}};
  if (!ack.empty()) h.emplace_back("ack", std::string(ack));
  Send("SUBSCRIBE", h);
  // The subscription's first messages may come before its receipt: they stay
  // to be read, as if the receipt had come first.
  std::vector<Got> early;
  Got r = Next();
  for (; r.command == "MESSAGE"; r = Next()) early.push_back(std::move(r));
  // They go in front because pending may already hold frames that followed the receipt: M1,
  // RECEIPT, M2 in one message leaves M1, M2.
  impl_->pending.insert(impl_->pending.begin(), std::make_move_iterator(early.begin()),
                        std::make_move_iterator(early.end()));
  ASSERT_EQ(r.command, "RECEIPT");
  ASSERT_EQ(r.Get("receipt-id"), "sub-" + std::string(id));
}

// Frames already queued are returned even after an error. A message without frames starts another
// read with a fresh time limit.
Got WsClient::Next() {
  Impl& s = *impl_;
  while (s.pending.empty()) {
    if (s.error) return {};
    beast::flat_buffer buf;
    std::optional<beast::error_code> result;
    s.ws.async_read(buf, [&](beast::error_code ec, size_t) { result = ec; });
    // A run that finished its work leaves the context stopped, and run_for would then return at
    // once.
    s.io.restart();
    s.io.run_for(60s);  // a frame on its way, even on a busy machine
    if (!result) {
      ADD_FAILURE() << "no frame within 60 s";
      beast::error_code ignored;
      s.ws.next_layer().close(ignored);
      // The aborted read's handler must run before returning, since it refers to the local buf and
      // result.
      s.io.restart();
      s.io.run_for(1s);
      s.error = net::error::timed_out;
      return {};
    }
    if (*result) {
      s.error = *result;
      if (*result == websocket::error::closed) s.close = s.ws.reason();
      return {};
    }
    for (auto& f : SplitFrames(beast::buffers_to_string(buf.data()))) s.pending.push_back(std::move(f));
  }
  Got g = std::move(s.pending.front());
  s.pending.erase(s.pending.begin());
  return g;
}

// A failed read gives an empty command, which ends the loop as long as skip is not empty.
Got WsClient::NextSkipping(std::string_view skip) {
  for (;;) {
    Got g = Next();
    if (g.command != skip) return g;
    impl_->skipped.push_back(std::move(g));
  }
}

// Leaves the list empty, so a later call returns only frames skipped since.
std::vector<Got> WsClient::TakeSkipped() { return std::exchange(impl_->skipped, {}); }

bool WsClient::closed() const { return impl_->error == websocket::error::closed; }

// Stays 0 unless a read ended with the server's close frame.
uint16_t WsClient::close_code() const { return static_cast<uint16_t>(impl_->close.code); }

std::string WsClient::close_text() const { return std::string(impl_->close.reason.c_str()); }

RawReply RawRequest(uint16_t port, const std::string& text) {
  net::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  timeval tv{5, 0};
  setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  net::write(s, net::buffer(text));
  std::string all;
  char buf[4096];
  for (;;) {
    beast::error_code ec;
    size_t n = s.read_some(net::buffer(buf), ec);
    all.append(buf, n);
    if (ec) break;
    size_t hdr = all.find("\r\n\r\n");
    if (hdr == std::string::npos) continue;
    // Enough once the declared body is there.
    std::string head = all.substr(0, hdr);
    size_t cl = head.find("Content-Length: ");
    if (cl == std::string::npos) cl = head.find("content-length: ");
    // With the blank line found at 100 and a length of 20, reading stops at 124 bytes; the 16 is
    // the length of the header name, colon and space.
    if (cl != std::string::npos && all.size() >= hdr + 4 + std::stoul(head.substr(cl + 16))) break;
    // After a 101 the connection stays open for WebSocket traffic, so there is no end of stream to
    // wait for.
    if (head.starts_with("HTTP/1.1 101")) break;
  }
  RawReply r;
  // In "HTTP/1.1 200 OK" the code sits at offset 9. A shorter reply leaves status at 0.
  if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
  size_t hdr = all.find("\r\n\r\n");
  r.head = all.substr(0, hdr);
  if (hdr != std::string::npos) r.body = all.substr(hdr + 4);
  return r;
}

// An empty version or key leaves its header out, for malformed handshakes. Each line in extra must
// bring its own CRLF, as the blank line follows directly.
std::string UpgradeRequest(std::string_view host, std::string_view extra, std::string_view key,
                           std::string_view version, bool upgrade) {
  std::string r = "GET /core/streams HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  if (upgrade) r += "Connection: Upgrade\r\nUpgrade: websocket\r\n";
  if (!version.empty()) r += "Sec-WebSocket-Version: " + std::string(version) + "\r\n";
  if (!key.empty()) r += "Sec-WebSocket-Key: " + std::string(key) + "\r\n";
  r += std::string(extra);
  r += "\r\n";
  return r;
}

HubServer::HubServer(hub::ServerOptions opts, bool loopback_host) {
  sink_ = std::make_shared<CaptureSink>();
  opts.logger = log::Logger(sink_);
  opts.cors.require_loopback_host = loopback_host;
  hub_ = std::make_unique<hub::Server>(std::move(opts));
  http::ServerOptions o;
  // Port 0 lets the system pick a free port; port() reports it.
  o.port = 0;
  o.workers = 2;
  o.io_threads = 2;
  server_ = std::make_unique<http::Server>(o);
  http::CORSOptions cors;
  cors.require_loopback_host = loopback_host;
  server_->Use(http::CORS(cors));
  server_->Use([](http::HandlerFunc next) -> http::HandlerFunc {
    return [next = std::move(next)](http::Exchange& x) -> Status {
      std::string_view u = x.request().headers().Get("X-Test-User");
      // "7" gives user 7, no header gives user 1, and "none" leaves the context without a user.
      // Other text that is not a number makes stoll throw.
      if (u != "none") x.set_context(auth::WithUserID(x.context(), u.empty() ? 1 : std::stoll(std::string(u))));
      return next(x);
    };
  });
  hub_->Mount(*server_);
  auto st = server_->Start();
  // The error is read only when the check fails, as the streamed part is not evaluated on success.
  EXPECT_TRUE(st.has_value()) << st.error().message();
}

HubServer::~HubServer() {
  (void)server_->Shutdown();
  // Done after the shutdown and while the server object still exists; member order alone would
  // destroy the server first.
  hub_.reset();
}

}  // namespace zevu::hub::testing
