/*
 * Runs a Python fake of a Kafka companion service as a child process and talks to it over HTTP
 * with libcurl. Starting it launches the script, reads the port from its ready file and returns
 * once the control endpoint answers. The control methods are thin wrappers that all go through
 * Call, which builds its address from the host and port held in the fake, so they work only after
 * the port is known.
 */
#include "tests/fakes/kafka_companions.h"

#include <curl/curl.h>

#include <mutex>

#include "tests/fakes/control.h"
#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

// libcurl may hand over one body in several pieces, so each is appended. Returning any count other
// than the one received would abort the transfer.
size_t CollectCompanionBody(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

std::string CompanionScriptPath() {
  if (const char* p = std::getenv("ZEVU_COMPANIONS_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/kafka_companions_fake.py";
}

// The name is both the script's --kind argument and the name of the process.
const char* KindName(CompanionKind k) {
  switch (k) {
    case CompanionKind::kSchemaRegistry:
      return "schema-registry";
    case CompanionKind::kKsqlDb:
      return "ksqldb";
    case CompanionKind::kConnect:
      return "connect";
  }
  return "schema-registry";
}

}  // namespace

std::string CompanionFake::Url() const { return "http://" + host + ":" + std::to_string(port); }

std::string CompanionFake::Call(const std::string& method, const std::string& path, std::string_view body,
                                long* status) const {
  // Global setup runs once per process, even when several threads make their first call together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  std::string url = Url() + path;
  std::string out;
  // libcurl does not copy POSTFIELDS, so this string must live until the transfer has ended.
  std::string payload(body);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectCompanionBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  // POST and PUT set the fields even without a body, as ClearLog does, so that a length of 0 is
  // sent. CUSTOMREQUEST still decides the method name.
  if (!payload.empty() || method == "POST" || method == "PUT") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw peers::StartError("companion fake " + url + ": " + curl_easy_strerror(rc));
  // With `status` given, a 404 comes back as a code and body; without it, 404 throws and 204
  // passes. A transport failure throws either way.
  if (status != nullptr) {
    *status = code;
  } else if (code < 200 || code > 299) {
    throw peers::StartError("companion fake " + url + " answered " + std::to_string(code) + ": " + out);
  }
  return out;
}

std::string CompanionFake::Log() const { return Call("GET", "/_fake/log"); }
void CompanionFake::ClearLog() const { Call("POST", "/_fake/log/clear"); }
void CompanionFake::SetState(std::string_view json) const { Call("POST", "/_fake/state", json); }
std::string CompanionFake::State() const { return Call("GET", "/_fake/state"); }
void CompanionFake::Faults(std::string_view json) const { Call("POST", "/_fake/faults", json); }
void CompanionFake::ClearFaults() const { Call("POST", "/_fake/faults/clear"); }

CompanionFake StartCompanionFake(const CompanionFakeOptions& o) {
  CompanionFake f;
  f.kind = o.kind;
  auto state = peers::internal::StartPeer(KindName(o.kind), o.timeout, [&](peers::internal::Launch& l) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", CompanionScriptPath(), "--kind", KindName(o.kind), "--host", f.host, "--port", "0",
        "--ready",          l.dir() + "/ready"};
    if (!o.user.empty()) argv.insert(argv.end(), {"--user", o.user, "--password", o.password});
    l.Start({.name = KindName(o.kind),
             .argv = argv,
             .env = {"PYTHONDONTWRITEBYTECODE=1", "PYTHONUNBUFFERED=1"},
             .cwd = l.dir()});
    // Stored before the probe below, since Call reads f.port.
    f.port = internal::WaitForReadyPorts(l)[0];
    l.WaitUntil("the control answer", [&]() -> peers::internal::ProbeResult {
      try {
        long status = 0;
        // Passing `status` keeps an HTTP error from throwing, so the probe can report the code as
        // its reason.
        f.Call("GET", "/_fake/state", "", &status);
        if (status != 200) return std::unexpected("status " + std::to_string(status));
        return {};
      } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
      }
    });
  });
  peers::internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::fakes
