/*
 * Starts a Jolokia fake, a Python script on a random loopback address, with TLS on request, and
 * talks to it through libcurl. StartJolokiaFake fills in the address, credentials and certificate
 * files first, because the script's arguments and each later Call are built from them. The control
 * methods go to /_fake paths without credentials and insist on status 200; Post goes to the
 * console's own path with them.
 */
#include "tests/fakes/jolokia.h"

#include <curl/curl.h>
#include <unistd.h>

#include <mutex>
#include <random>

#include "tests/peers/internal.h"

namespace zevu::fakes {

namespace {

size_t Collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// Draws the last three parts of a 127.x.y.z address from 1 to 254, avoiding 0 and 255. The launch
// step passes the same port for every fake, so the address is what keeps fakes running side by
// side apart.
std::string RandomLoopback() {
  static std::mutex mu;
  static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  // The generator is shared by all threads and changes with each draw.
  std::lock_guard lock(mu);
  std::uniform_int_distribution<int> b(1, 254);
  return "127." + std::to_string(b(rng)) + "." + std::to_string(b(rng)) + "." + std::to_string(b(rng));
}

void Openssl(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  peers::RunResult r = peers::RunCommand(argv, {.cwd = dir});
  if (r.exit_code != 0) throw peers::StartError("cannot make the fake's certificate: " + r.Describe());
}

// A server certificate for `ip`, issued by the test CA, in `dir`.
void IssueCertificate(const std::string& dir, const std::string& ip, const peers::TlsFiles& ca) {
  // The key is written without a passphrase, so it can be loaded with nobody there to type one.
  // The relative names land in `dir`, the command's working folder.
  Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-noenc", "-keyout", "server.key",
           "-out", "server.csr", "-subj", "/O=zevu tests/CN=" + ip},
          dir);
  // Clients check the address they connect to against subjectAltName, so it has to carry the very
  // IP the fake listens on.
  peers::internal::WriteFile(dir + "/server.ext",
                             "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                             "extendedKeyUsage=serverAuth\nsubjectAltName=IP:" +
                                 ip + "\n");
  std::random_device rd;
  char serial[32];
  // Two 32-bit draws make 16 hex digits: 0xab and 0x1 give 0x000000ab00000001. That keeps
  // certificates of the one CA from sharing a serial, and with its prefix and end mark it takes 19
  // of the 32 bytes.
  std::snprintf(serial, sizeof serial, "0x%08x%08x", rd(), rd());
  Openssl({"x509", "-req", "-in", "server.csr", "-CA", ca.ca_file, "-CAkey", ca.ca_key_file, "-set_serial", serial,
           "-days", "2", "-extfile", "server.ext", "-out", "server.pem"},
          dir);
}

std::string ScriptPath() {
  if (const char* p = std::getenv("ZEVU_JOLOKIA_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/jolokia_fake.py";
}

}  // namespace

std::string JolokiaFake::BrokerUrl() const { return "tcp://" + host + ":61616"; }

std::string JolokiaFake::EndpointUrl() const {
  return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port) + "/console/jolokia";
}

// With a null `status`, an answer other than 200 throws with its body in the message. With a
// pointer, the caller gets the code and the body, so a 401 can be examined. A failed transfer
// throws either way and leaves `status` unset.
std::string JolokiaFake::Call(const std::string& method, const std::string& path, std::string_view body, long* status,
                              bool auth) const {
  static std::once_flag once;
  // Global setup has to come before the first handle and run once, even when several threads make
  // their first call together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  std::string url = std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(port) + path;
  std::string out;
  std::string payload(body);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  // An empty proxy turns off proxies named in the environment, which could not reach this
  // machine's loopback.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer here, so `payload` must live until the transfer is done.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  if (auth) {
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
  }
  if (tls) {
    curl_easy_setopt(h, CURLOPT_CAINFO, tls_files.ca_file.c_str());
    // Set on every TLS call, whether or not the fake was started with client_auth; the certificate
    // is sent only if the server asks for one.
    curl_easy_setopt(h, CURLOPT_SSLCERT, tls_files.client_cert_file.c_str());
    curl_easy_setopt(h, CURLOPT_SSLKEY, tls_files.client_key_file.c_str());
  }
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw peers::StartError("jolokia fake " + url + ": " + curl_easy_strerror(rc));
  if (status != nullptr) {
    *status = code;
  } else if (code != 200) {
    throw peers::StartError("jolokia fake " + url + " answered " + std::to_string(code) + ": " + out);
  }
  return out;
}

std::string JolokiaFake::Log() const { return Call("GET", "/_fake/log", "", nullptr, false); }
void JolokiaFake::ClearLog() const { Call("POST", "/_fake/log/clear", "", nullptr, false); }
void JolokiaFake::SetState(std::string_view json) const { Call("POST", "/_fake/state", json, nullptr, false); }
std::string JolokiaFake::State() const { return Call("GET", "/_fake/state", "", nullptr, false); }
void JolokiaFake::Faults(std::string_view json) const { Call("POST", "/_fake/faults", json, nullptr, false); }
void JolokiaFake::ClearFaults() const { Call("POST", "/_fake/faults/clear", "", nullptr, false); }
std::string JolokiaFake::AddMessages(std::string_view json) const {
  return Call("POST", "/_fake/messages", json, nullptr, false);
}
std::string JolokiaFake::Post(std::string_view body, long* status) const {
  return Call("POST", "/console/jolokia", body, status, true);
}

JolokiaFake StartJolokiaFake(const JolokiaFakeOptions& o) {
  JolokiaFake f;
  f.tls = o.tls;
  f.user = o.user;
  // An empty password in the options means a random one, which callers read back from the returned
  // fake.
  f.password = o.password.empty() ? peers::internal::RandomToken(20) : o.password;
  f.broker = o.broker;
  if (o.tls) f.tls_files = peers::TestTls();
  auto state = peers::internal::StartPeer("jolokia", o.timeout, [&](peers::internal::Launch& l) {
    // Drawn inside the launch step, so each run of it gets a new address, and before the
    // certificate, which is issued for that address.
    f.host = RandomLoopback();
    std::vector<std::string> argv = {"/usr/bin/python3", ScriptPath(),       "--host", f.host, "--port",   "8161",
                                     "--ready",          l.dir() + "/ready", "--user", f.user, "--broker", f.broker,
                                     "--password",       f.password};
    if (o.tls) {
      IssueCertificate(l.dir(), f.host, f.tls_files);
      argv.insert(argv.end(), {"--cert", l.dir() + "/server.pem", "--key", l.dir() + "/server.key"});
      // Client certificates are asked for only under TLS; without it client_auth has no effect.
      if (o.client_auth) argv.insert(argv.end(), {"--client-ca", f.tls_files.ca_file});
    }
    l.Start(
        {.name = "jolokia", .argv = argv, .env = {"PYTHONDONTWRITEBYTECODE=1", "PYTHONUNBUFFERED=1"}, .cwd = l.dir()});
    l.WaitForFile("its address", l.dir() + "/ready");
    l.WaitUntil("the control answer", [&]() -> peers::internal::ProbeResult {
      try {
        long status = 0;
        // Passing `status` turns an answer such as 503 into the probe's own "status 503", while a
        // refused connection arrives as an exception and becomes the reason below.
        f.Call("GET", "/_fake/state", "", &status, false);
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
