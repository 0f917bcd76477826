// The reference of bench/redis/run: the least a client can do to list every
// key name of a Redis server with the backend's own SCAN step. It sends
// "SCAN cursor COUNT n" (with "MATCH pattern" when given), one step after
// the other on one blocking connection, as the key browser does, reads each
// reply's names and counts them; it builds no tree.
//
//   zevu_bench_redis_scan --port P --count N [--pattern GLOB]   -> "<names>"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "zevu_bench_redis_scan: %s\n", what.c_str());
  std::exit(1);
}

// A buffered reader of RESP replies on a blocking socket.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // The next line, without its CRLF.
  std::string_view Line() {
    for (;;) {
      size_t at = buf_.find("\r\n", pos_);
      if (at != std::string::npos) {
        std::string_view line(buf_.data() + pos_, at - pos_);
        pos_ = at + 2;
        return line;
      }
      Fill();
    }
  }
  // `n` bytes and their CRLF.
  std::string_view Bytes(size_t n) {
    while (buf_.size() - pos_ < n + 2) Fill();
    std::string_view out(buf_.data() + pos_, n);
    pos_ += n + 2;
    return out;
  }
  // A bulk string ("$n").
  std::string_view Bulk() {
    std::string_view head = Line();
    if (head.empty() || head[0] != '$') Die("bulk string expected, got " + std::string(head));
    return Bytes(std::strtoul(std::string(head.substr(1)).c_str(), nullptr, 10));
  }
  // An array header ("*n"): n.
  size_t Array() {
    std::string_view head = Line();
    if (head.empty() || head[0] != '*') Die("array expected, got " + std::string(head));
    return std::strtoul(std::string(head.substr(1)).c_str(), nullptr, 10);
  }

 private:
  void Fill() {
    if (pos_ > 0 && pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    } else if (pos_ > (1u << 20)) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[1 << 16];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) Die("connection closed");
    buf_.append(chunk, static_cast<size_t>(n));
  }

  int fd_;
  std::string buf_;
  size_t pos_ = 0;
};

std::string Command(const std::vector<std::string>& args) {
  std::string out = "*" + std::to_string(args.size()) + "\r\n";
  for (const auto& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string count, pattern;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port") port = std::atoi(argv[i + 1]);
    else if (flag == "--count") count = argv[i + 1];
    else if (flag == "--pattern") pattern = argv[i + 1];
    else Die("unknown flag " + flag);
  }
  if (port <= 0 || count.empty()) Die("usage: --port P --count N [--pattern GLOB]");

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Die(std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::vector<std::string> args{"SCAN", "0"};
  if (!pattern.empty()) {
    args.emplace_back("MATCH");
    args.emplace_back(pattern);
  }
  args.emplace_back("COUNT");
  args.emplace_back(count);
  Reader in(fd);
  size_t names = 0;
  for (;;) {
    std::string cmd = Command(args);
    if (::send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(cmd.size())) Die("send failed");
    if (in.Array() != 2) Die("SCAN reply of two elements expected");
    std::string cursor(in.Bulk());
    size_t n = in.Array();
    for (size_t i = 0; i < n; ++i) (void)in.Bulk();
    names += n;
    if (cursor == "0") break;
    args[1] = std::move(cursor);
  }
  ::close(fd);
  std::printf("%zu\n", names);
  return 0;
}
