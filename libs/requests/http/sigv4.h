// AWS Signature Version 4 in its header form (AWS4-HMAC-SHA256), over the
// request as it stands: method, path, query, headers and body.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/requests/http/outgoing.h"

namespace zevu::http_run {

struct AwsSigning {
  std::string access_key;
  std::string secret_key;
  std::string session_token;  // empty: none
  std::string region;
  std::string service;
};

// Adds X-Amz-Date, X-Amz-Security-Token (with a session token),
// X-Amz-Content-Sha256 (service "s3") and Authorization, and writes the
// query back in its canonical form (names sorted, a blank as %20).
// Every header is signed but Authorization, User-Agent, Expect,
// X-Amzn-Trace-Id and the connection's own (Connection, Keep-Alive,
// Proxy-Connection, Transfer-Encoding, Upgrade, Te, Content-Length); the
// host is the Host header when one is set, else the URL's. For "s3" the
// path is signed as it is sent; for other services it is escaped once more.
Status SignV4(OutgoingRequest& out, const AwsSigning& signing, std::chrono::system_clock::time_point now);

// Lower-case hex of SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);

}  // namespace zevu::http_run
