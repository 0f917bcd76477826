/*
 * Gives the starters of the fakes their common steps: reading the ports from the ready file,
 * making one HTTP call to a control endpoint, and turning such a call into a readiness probe.
 * ControlCall reports each failure by throwing, and ProbeByCall catches it, so a fake that is not
 * up yet reads as "not ready" with a reason.
 */
#include "tests/fakes/control.h"

#include <curl/curl.h>

#include <sstream>

namespace zevu::fakes::internal {
namespace {

// libcurl takes any count other than size * n as a write error and ends the transfer.
size_t CollectControlBody(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

}  // namespace

std::vector<int> WaitForReadyPorts(peers::internal::Launch& l, bool npm) {
  std::istringstream ready(l.WaitForFile(
      npm ? "its address (npm packages missing? run scripts/install-fake-deps)" : "its address", l.dir() + "/ready"));
  std::string host;
  ready >> host;
  std::vector<int> ports;
  for (int port = 0; ready >> port;) ports.push_back(port);
  if (ports.empty()) l.Fail("its ready file names no port");
  return ports;
}

std::string NpmNodePath() { return "NODE_PATH=" ZEVU_FAKES_SOURCE_DIR "/node_modules"; }

std::string ControlCall(std::string_view who, const std::string& url, std::string_view method,
                        std::string_view body) {
  CURL* h = curl_easy_init();
  std::string out;
  const std::string verb(method);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectControlBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_slist* headers = nullptr;
  if (verb == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // The size has to be set before the body, since COPYPOSTFIELDS copies that many bytes at once;
    // the copy is needed because the temporary string dies with the statement.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str());
  }
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  // The list must outlive the transfer that uses it; for a GET it is null, which libcurl accepts.
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) throw peers::StartError(std::string(who) + " fake " + url + ": " + curl_easy_strerror(rc));
  if (code != 200) throw peers::StartError(std::string(who) + " fake " + url + " answered " + std::to_string(code));
  return out;
}

peers::internal::ProbeResult ProbeByCall(const std::function<void()>& call) {
  try {
    call();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zevu::fakes::internal
