#include "tests/peers/httpbin.h"

#include "tests/peers/internal.h"

namespace zevu::peers {

std::string Httpbin::Url(std::string_view path) const {
  return "http://" + host + ":" + std::to_string(port) + std::string(path);
}

Httpbin StartHttpbin(const HttpbinOptions& o) {
  Httpbin h;
  h.host = "127.0.0.1";
  auto state = internal::StartPeer("httpbin", o.timeout, [&](internal::Launch& l) {
    // Debian's python, not one on PATH that cannot see python3-httpbin.
    l.Start({.name = "httpbin",
             .argv = {"/usr/bin/python3", internal::HttpbinScriptPath(), l.dir() + "/port"},
             .env = {"PYTHONDONTWRITEBYTECODE=1", "PYTHONUNBUFFERED=1"},
             .cwd = l.dir()});
    h.port = std::stoi(l.WaitForFile("its port", l.dir() + "/port"));
    l.AddPorts({h.port});
    l.WaitUntil("200 from GET /get", [&] { return internal::HttpStatus(h.port, "/get", 200, "", nullptr); });
  });
  internal::Access::Attach(h, std::move(state));
  return h;
}

}  // namespace zevu::peers
