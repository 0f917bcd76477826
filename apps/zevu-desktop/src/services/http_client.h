// The HTTP client that the page uses for addresses outside its own origin
// (the AI assistant's calls to model providers). One worker thread drives a
// libcurl multi handle; the body reaches the caller piece by piece as it
// arrives, and a transfer whose reader falls behind is paused.
//
// Rules that hold for every transfer:
//  - only http and https, also for redirect targets;
//  - at most `max_redirects` redirects, followed by the client itself; a
//    redirect that leaves the origin drops Authorization, x-api-key and
//    x-goog-api-key;
//  - a connection must be made within `connect`, and a transfer that
//    receives nothing for `stall` (while its reader keeps up) fails;
//  - the log never sees headers or bodies: at most method, origin and
//    status.
//
// Callbacks run on the worker thread, never under the client's lock; they
// must not block. A cancelled transfer fails its pending callbacks with
// "request cancelled".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zevu::desktop {

struct HttpLimits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds stall{300'000};
  int max_redirects = 20;
  size_t buffer_limit = 1 << 20;  // bytes held for a slow reader before the transfer pauses
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;  // empty: none
};

struct HttpHead {
  int status = 0;
  std::string status_text;
  std::string url;  // the final address after redirects
  HeaderList headers;
};

struct BodyChunk {
  std::string data;
  bool done = false;  // no more data after this
};

// The headers a redirect to another origin must not carry.
bool IsCredentialHeader(std::string_view name);

class HttpClient {
 public:
  using Id = uint64_t;
  using HeadCallback = std::function<void(std::expected<HttpHead, std::string>)>;
  using BodyCallback = std::function<void(std::expected<BodyChunk, std::string>)>;

  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();  // cancels every transfer and joins the worker
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request; `on_head` is called once, with the final response's
  // head or the failure.
  Id Send(HttpRequest request, HeadCallback on_head);
  // The next piece of the body: called once with what has arrived (waiting
  // for at least one byte or the end), or the failure.
  void ReadBody(Id id, BodyCallback on_chunk);
  // Aborts the transfer (pending or with an unfinished body).
  void Cancel(Id id);
  // Forgets the transfer (cancelling it when still running).
  void Release(Id id);

  // Transfers still known (tests).
  size_t Count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zevu::desktop
