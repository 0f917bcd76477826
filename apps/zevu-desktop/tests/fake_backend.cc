// A stand-in for the backend in the shell's tests (the real one is used when
// the build has it).
//
// Writes its arguments to standard error and two lines to standard output
// (one ending in "\r\n", the last one without an end), then serves HTTP on
// 127.0.0.1:$FAKE_BACKEND_PORT (21820 when unset). FAKE_BACKEND_MODE:
//   ok (default)  /health answers 200; a WebSocket upgrade is accepted
//   unavailable   /health answers 503
//   never         connections are accepted and never answered
//   exit          ends with status 3 after half a second, serving nothing
// FAKE_BACKEND_DELAY_MS waits that long before listening;
// FAKE_BACKEND_LISTEN_AFTER=path waits until that file exists.
// FAKE_BACKEND_CHILD=1 starts a helper process in the same process group.
// FAKE_BACKEND_IGNORE_TERM=1 ignores SIGTERM. FAKE_BACKEND_TERM_FILE=path
// writes "SIGTERM" there when asked to stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char* term_file = nullptr;

void OnTerm(int) {
  if (term_file) {
    FILE* f = std::fopen(term_file, "w");
    if (f) {
      std::fputs("SIGTERM\n", f);
      std::fclose(f);
    }
  }
  _exit(0);
}

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string Header(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t start = at + 3 + name.size();
  size_t end = head.find("\r\n", start);
  std::string v = head.substr(start, end - start);
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  return v;
}

std::string WsAccept(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha1(), nullptr);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(out), n);
}

void Serve(int c, const std::string& mode) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) {
      close(c);
      return;
    }
    head.append(buf, static_cast<size_t>(n));
  }
  std::fprintf(stderr, "request: %s origin=%s\n", head.substr(0, head.find("\r\n")).c_str(),
               Header(head, "origin").c_str());
  std::fflush(stderr);
  if (mode == "never") {
    for (;;) pause();
  }
  std::string reply;
  if (!Header(head, "sec-websocket-key").empty()) {
    reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            WsAccept(Header(head, "sec-websocket-key")) + "\r\n\r\n";
    ssize_t w = write(c, reply.data(), reply.size());
    (void)w;
    for (;;) {
      if (read(c, buf, sizeof buf) <= 0) break;
    }
    close(c);
    return;
  }
  std::string status = mode == "unavailable" ? "503 Service Unavailable" : "200 OK";
  std::string origin = Header(head, "origin");
  reply = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: 15\r\n" +
          (origin.empty() ? "" : "Access-Control-Allow-Origin: " + origin + "\r\n") +
          "Connection: close\r\n\r\n{\"status\":\"up\"}";
  ssize_t w = write(c, reply.data(), reply.size());
  (void)w;
  close(c);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = Env("FAKE_BACKEND_MODE", "ok");
  int port = std::atoi(Env("FAKE_BACKEND_PORT", "21820").c_str());
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  std::fprintf(stderr, "fake backend args: %s\n", args.c_str());
  std::fflush(stderr);
  std::fputs("fake backend stdout line\r\nlast line without end", stdout);
  std::fflush(stdout);
  if (!Env("FAKE_BACKEND_TERM_FILE", "").empty()) {
    static std::string path = Env("FAKE_BACKEND_TERM_FILE", "");
    term_file = path.c_str();
    signal(SIGTERM, OnTerm);
  }
  if (!Env("FAKE_BACKEND_IGNORE_TERM", "").empty()) signal(SIGTERM, SIG_IGN);
  if (!Env("FAKE_BACKEND_CHILD", "").empty()) {
    pid_t p = fork();
    if (p == 0) {
      // Stays in our process group, as a backend's helpers would.
      for (;;) pause();
    }
  }
  if (mode == "exit") {
    usleep(500000);
    return 3;
  }
  if (int delay = std::atoi(Env("FAKE_BACKEND_DELAY_MS", "0").c_str()); delay > 0) usleep(delay * 1000);
  if (std::string gate = Env("FAKE_BACKEND_LISTEN_AFTER", ""); !gate.empty()) {
    while (access(gate.c_str(), F_OK) != 0) usleep(50000);
  }
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0) {
    std::fprintf(stderr, "fake backend: cannot listen on %d: %s\n", port, std::strerror(errno));
    return 1;
  }
  for (;;) {
    int c = accept(s, nullptr, nullptr);
    if (c < 0) continue;
    std::thread(Serve, c, mode).detach();
  }
}
