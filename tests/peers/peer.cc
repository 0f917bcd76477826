// The handle, the folders, the ports, the start-up loop and the test CA.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/peers/internal.h"

namespace fs = std::filesystem;

namespace zevu::peers {
namespace internal {
namespace {

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Signal 0 delivers nothing and only tests for existence. A process of another user fails with
// EPERM yet is alive, so only ESRCH means gone. Zero and negative values are refused because
// kill() takes them as process groups.
bool PidAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

// Removes <root>/<name>-<pid>-<n> folders whose test program is gone.
void Prune(const std::string& root) {
  // With the error code, a root that cannot be read gives an empty loop instead of an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    std::string n = e.path().filename().string();
    auto b = n.rfind('-');
    // The test for 0 matters: b - 1 would wrap around and the next search would cover the whole
    // name.
    if (b == std::string::npos || b == 0) continue;
    auto a = n.rfind('-', b - 1);
    if (a == std::string::npos) continue;
    // Searching from the right lets the name itself contain dashes: in "tool-archive-4711-3", a
    // and b are the dashes around 4711, and that is the pid taken.
    std::string pid = n.substr(a + 1, b - a - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!PidAlive(std::stol(pid))) fs::remove_all(e.path(), ec);
  }
}

// The supervisor passes on its server's fate in its own exit status: 127 for a failed start, 128
// plus the number for a signal. So 137 reads as killed by signal 9. Other codes are reported as
// they are.
std::string DescribeSupervisorExit(int st) {
  if (WIFEXITED(st)) {
    int code = WEXITSTATUS(st);
    if (code == 127) return "could not be started";
    if (code > 128 && code < 128 + 65) return std::string("was killed by signal ") + strsignal(code - 128);
    return "exited with status " + std::to_string(code);
  }
  return DescribeStatus(st);
}

}  // namespace

// Words servers write when a port they were given was taken meanwhile
// (RabbitMQ's Erlang names its distribution port so).
bool LooksLikePortClash(std::string text) {
  // The cast to unsigned char is needed because tolower() is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("address already in use") != std::string::npos || text.find("eaddrinuse") != std::string::npos ||
         text.find("dist_port_already_used") != std::string::npos;
}

namespace {

std::string LastLines(const std::string& path, int lines) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  // Reads at most the last 64 KiB, so a huge log stays cheap. The first line kept may then be cut,
  // and fewer than `lines` lines may come back.
  f.seekg(std::max<std::streamoff>(0, size - 64 * 1024));
  std::vector<std::string> all;
  for (std::string line; std::getline(f, line);) all.push_back(std::move(line));
  std::string out;
  // The comparison comes first because the sizes are unsigned: 100 lines with 40 wanted start at
  // 60, while 10 lines start at 0 instead of wrapping around.
  for (size_t i = all.size() > static_cast<size_t>(lines) ? all.size() - lines : 0; i < all.size(); ++i) {
    out += all[i] + "\n";
  }
  return out;
}

}  // namespace

const std::string& Root() {
  // The static makes the folder and prunes it once per program, even with several threads calling.
  // If the lambda throws, the next call tries again.
  static const std::string kRoot = [] {
#ifdef ZEVU_PEERS_TMPDIR
    std::string r = Env("ZEVU_PEERS_TMPDIR", ZEVU_PEERS_TMPDIR);
#else
    std::string r = Env("ZEVU_PEERS_TMPDIR", "/tmp/zevu-peers");
#endif
    std::error_code ec;
    fs::create_directories(r, ec);
    if (ec) throw StartError("cannot make the peers' folder " + r + ": " + ec.message());
    Prune(r);
    return r;
  }();
  return kRoot;
}

// The <name>-<pid>-<n> layout is what Prune() parses, so both must change together. The counter is
// shared by all names and roots, which keeps folders of one program apart.
std::string MakeDir(const std::string& name, const std::string& root) {
  static std::atomic<int> seq{0};
  static std::mutex mu;
  static std::set<std::string> pruned;
  std::string base = root.empty() ? Root() : root;
  if (!root.empty()) {
    std::lock_guard lock(mu);
    // insert() reports true only for a root not seen before, so each root passed in is pruned once
    // per program.
    if (pruned.insert(root).second) Prune(root);
  }
  std::string dir = base + "/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++seq);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw StartError("cannot make " + dir + ": " + ec.message());
  // Set explicitly, since the umask may have narrowed the mode the folder was created with.
  fs::permissions(dir, fs::perms(0755), ec);
  return dir;
}

namespace {

// The lowest port the kernel hands out for outgoing connections; 32768 when
// it cannot be read.
int EphemeralLow() {
  std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  // A limit of 1024 or less would leave no room for unprivileged ports below it, so it is treated
  // like an unreadable one.
  if (f >> low >> high && low > 1024) return low;
  return 32768;
}

// Binds a loopback TCP socket to `port` (0: the kernel's pick); the socket,
// or -1, and the port it holds.
std::pair<int, int> BindLoopback(int port) {
  // Close-on-exec keeps a server started by another thread meanwhile from inheriting the socket
  // and holding the port.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return {-1, 0};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  // getsockname() is what reveals the port when the kernel picked it.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return {-1, 0};
  }
  return {s, ntohs(a.sin_port)};
}

}  // namespace

// Ports come from below the kernel's range for outgoing connections: a port
// released here and bound by the server a moment later can then only be
// taken by another program binding it on purpose, never by a connection
// that happens to get it as its source port (RabbitMQ's distribution port
// was lost that way when many tests ran at once).
std::vector<int> FreePorts(int n) {
  // The lock guards both the generator and `given`, which remembers each port handed out during
  // the program's life, so two peers of one program do not get the same port from here.
  static std::mutex mu;
  static std::set<int> given;
  static std::mt19937 pick{std::random_device{}()};
  std::lock_guard lock(mu);
  // With the usual 32768 the range is 10000 to 32767. If the outgoing range starts at 10500, only
  // 500 ports remain, too few for the test below, and the kernel picks.
  const int low = 10000, high = EphemeralLow() - 1;
  std::vector<int> socks, ports;
  int tries = 0;
  while (static_cast<int>(ports.size()) < n) {
    // Tries 1 to 3999 draw random ports and later ones ask the kernel. Successful binds count too,
    // so the limit covers the whole call.
    if (++tries > 5000) {
      for (int s : socks) close(s);
      throw StartError("cannot find free loopback ports");
    }
    // Below the outgoing range while there is room there, else the kernel's pick.
    int want = high - low > 1000 && tries < 4000 ? std::uniform_int_distribution<int>(low, high)(pick) : 0;
    auto [s, port] = BindLoopback(want);
    if (s < 0) {
      if (want != 0) continue;  // taken: another
      for (int held : socks) close(held);
      throw StartError(std::string("cannot find a free loopback port: ") + std::strerror(errno));
    }
    socks.push_back(s);  // held until all are chosen, so they differ
    // A port given out by an earlier call is skipped, but its socket stays held, so it cannot come
    // up again in this call.
    if (given.insert(port).second) ports.push_back(port);
  }
  // From here until the server binds, another program can take a port; StartPeer() retries when
  // that shows in the logs.
  for (int s : socks) close(s);
  return ports;
}

// An entry may be a file or a folder. A folder stands for the .log files anywhere below it, sorted
// because directory order is unspecified, and a file reached twice is printed once.
std::string Tails(const std::vector<std::string>& logs, int lines) {
  std::vector<std::string> files;
  for (const auto& l : logs) {
    std::error_code ec;
    if (fs::is_directory(l, ec)) {
      std::vector<std::string> inside;
      for (const auto& e : fs::recursive_directory_iterator(l, ec)) {
        if (e.is_regular_file(ec) && e.path().extension() == ".log") inside.push_back(e.path().string());
      }
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(l);
    }
  }
  std::string out;
  std::set<std::string> seen;
  for (const auto& f : files) {
    if (!seen.insert(f).second) continue;
    std::string tail = LastLines(f, lines);
    out += "--- " + f + (tail.empty() ? " (empty or missing)\n" : " (last lines)\n") + tail;
    if (!tail.empty() && tail.back() != '\n') out += '\n';
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  // A missing file is no error here: it reads as empty, which lets probes poll for files not yet
  // written.
  std::ifstream f(path, std::ios::binary);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A /proc file of a process that ended while it was read ("No such
    // process"): it reads as nothing, like a file that is not there.
    text.clear();
  }
  return text;
}

void WriteFile(const std::string& path, std::string_view text, int mode) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing flushes the buffer, so a write that fails late, as on a full disk, still shows in the
  // check that follows.
  f.close();
  if (!f) throw StartError("cannot write " + path);
  std::error_code ec;
  fs::permissions(path, fs::perms(mode), ec);
}

std::string RandomToken(int length) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string s;
  // The array's size includes its terminating NUL, which the subtraction keeps out of the token.
  for (int i = 0; i < length; ++i) s += kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return s;
}

std::string SupervisorPath() {
#ifdef ZEVU_PEERS_SUPERVISOR
  return Env("ZEVU_PEERS_SUPERVISOR", ZEVU_PEERS_SUPERVISOR);
#else
  return Env("ZEVU_PEERS_SUPERVISOR", "zevu_peer_supervisor");
#endif
}

std::string KafkaMockPath() {
#ifdef ZEVU_PEERS_KAFKA_MOCK
  return Env("ZEVU_PEERS_KAFKA_MOCK", ZEVU_PEERS_KAFKA_MOCK);
#else
  return Env("ZEVU_PEERS_KAFKA_MOCK", "zevu_kafka_mock");
#endif
}

std::string HttpbinScriptPath() {
#ifdef ZEVU_PEERS_SOURCE_DIR
  return Env("ZEVU_PEERS_HTTPBIN_SCRIPT", ZEVU_PEERS_SOURCE_DIR "/httpbin_serve.py");
#else
  return Env("ZEVU_PEERS_HTTPBIN_SCRIPT", "httpbin_serve.py");
#endif
}

// ---- Launch

Launch::Launch(std::string name, Clock::time_point deadline, std::chrono::milliseconds limit, bool may_retry,
               const std::string& root)
    : state_(std::make_unique<State>()), deadline_(deadline), limit_(limit), may_retry_(may_retry) {
  state_->name = std::move(name);
  // Uses state_->name because `name` has just been moved from.
  state_->dir = MakeDir(state_->name, root);
}

Launch::~Launch() {
  // Finish() has moved the state out after a successful start, so nothing is torn down. In every
  // other case the servers are stopped, and the folder goes unless Fail() chose to keep it.
  if (!state_) return;
  StopAll();
  std::error_code ec;
  if (state_->remove_dir) fs::remove_all(state_->dir, ec);
}

void Launch::StopAll() {
  // Last started goes first, as a later process may depend on an earlier one.
  for (auto it = state_->processes.rbegin(); it != state_->processes.rend(); ++it) StopProcess(*it);
}

pid_t Launch::Start(ProcessSpec spec) {
  std::string log = state_->dir + "/" + spec.name + ".log";
  Process p = Spawn(spec, log);
  state_->processes.push_back(std::move(p));
  state_->logs.push_back(log);
  return state_->processes.back().pid;
}

void Launch::AddPorts(const std::vector<int>& ports) {
  state_->ports.insert(state_->ports.end(), ports.begin(), ports.end());
}

// Called before each probe, so a server that died is reported at once instead of after the full
// wait.
void Launch::CheckAlive(std::string_view what) {
  for (auto& p : state_->processes) {
    if (!Exited(p)) continue;
    // Stopping comes before reading the logs, so that they are complete when searched for a port
    // clash. On the last attempt may_retry_ is false and a clash ends in Fail() with its log
    // lines.
    StopAll();
    if (may_retry_ && LooksLikePortClash(Tails(state_->logs, 200))) throw PortClash{};
    Fail(p.name + " " + DescribeSupervisorExit(p.status) + " before " + std::string(what));
  }
}

// The pause doubles from 10 ms to a cap of 200: 10, 20, 40, 80, 160, 200. The deadline is tested
// after a failed probe, so even a wait that begins late gets one probe.
void Launch::WaitUntil(std::string_view what, const std::function<ProbeResult()>& probe) {
  int pause = 10;
  for (;;) {
    CheckAlive(what);
    ProbeResult r = probe();
    if (r) return;
    if (Clock::now() > deadline_) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%.1f", static_cast<double>(limit_.count()) / 1000.0);
      Fail("waited " + std::string(limit) + " s for " + std::string(what) + " (last check: " + r.error() + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    pause = std::min(pause * 2, 200);
  }
}

std::string Launch::WaitForFile(std::string_view what, const std::string& path) {
  WaitUntil(what, [&]() -> ProbeResult {
    std::error_code ec;
    // An empty file counts as not written. On an error file_size() returns the largest value,
    // which is above 0, so the error code must be tested as well.
    if (fs::file_size(path, ec) > 0 && !ec) return {};
    return std::unexpected(path + " not written yet");
  });
  return ReadFile(path);
}

void Launch::Fail(std::string_view reason) {
  StopAll();  // the servers write their last words while stopping
  // Keeps the destructor, which runs as the exception leaves StartPeer(), from deleting the logs
  // the message points to.
  state_->remove_dir = false;
  throw StartError(state_->name + " did not start: " + std::string(reason) + "\n(its folder is kept: " + state_->dir +
                   ")\n" + Tails(state_->logs, 40));
}

std::unique_ptr<State> Launch::Finish(Clock::time_point started) {
  // Counted from the first attempt, so time lost to port clashes is included.
  state_->startup = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return std::move(state_);
}

std::unique_ptr<State> StartPeer(const std::string& name, std::chrono::milliseconds limit,
                                 const std::function<void(Launch&)>& body, const std::string& root) {
  // Taken once, so all attempts share one deadline: with a limit of 30 s, a clash after 12 s
  // leaves 18 s for the rest.
  auto started = Clock::now();
  const int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    // Each attempt has its own folder and processes, and the failed launch is destroyed before the
    // next begins. The body must therefore be able to run up to three times and choose its ports
    // anew.
    Launch launch(name, started + limit, limit, attempt < kAttempts, root);
    try {
      body(launch);
      return launch.Finish(started);
    } catch (const PortClash&) {
      // another program took a port between our choice and the server's bind
    }
  }
}

void Access::Attach(Peer& peer, std::unique_ptr<State> state) { peer.state_ = std::move(state); }
const State* Access::Get(const Peer& peer) { return peer.state_.get(); }

}  // namespace internal

// ---- Peer

namespace {
// The accessors return references, so a peer without state needs objects that outlive the call.
const std::string kEmpty;
const std::vector<int> kNoPorts;
}  // namespace

Peer::Peer() = default;
// The source is left with a null state_, which makes its later Stop() do nothing.
Peer::Peer(Peer&&) noexcept = default;
Peer& Peer::operator=(Peer&& other) noexcept {
  // Without this test, assigning a peer to itself would stop its servers. Otherwise they are
  // stopped before their state is replaced.
  if (this != &other) {
    Stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
Peer::~Peer() { Stop(); }

// Safe to call repeatedly: the flag is set before any work. The state itself stays, so name(),
// ports() and data_dir() still answer afterwards, though the folder is normally gone.
void Peer::Stop() {
  if (!state_ || state_->stopped) return;
  state_->stopped = true;
  for (auto it = state_->processes.rbegin(); it != state_->processes.rend(); ++it) internal::StopProcess(*it);
  // These run once the processes are stopped but while the folder still exists.
  for (auto& f : state_->after_stop) f();
  // Any value that is not empty keeps the folder, even "0".
  const char* keep = std::getenv("ZEVU_PEERS_KEEP");
  std::error_code ec;
  if (state_->remove_dir && !(keep && *keep)) fs::remove_all(state_->dir, ec);
}

bool Peer::running() const { return state_ && !state_->stopped; }
const std::string& Peer::name() const { return state_ ? state_->name : kEmpty; }
const std::string& Peer::data_dir() const { return state_ ? state_->dir : kEmpty; }
const std::vector<int>& Peer::ports() const { return state_ ? state_->ports : kNoPorts; }
Duration Peer::startup_time() const { return state_ ? state_->startup : Duration{0}; }

std::vector<int> Peer::Pids() const {
  std::vector<int> out;
  // A stopped peer gives an empty list, since its old pids may belong to other processes by now.
  if (!running()) return out;
  for (const auto& p : state_->processes) {
    auto sub = internal::Subtree(p.supervisor);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

std::string Peer::LogTail(int lines) const { return state_ ? internal::Tails(state_->logs, lines) : ""; }

// ---- the test CA

namespace {

struct TlsHolder {
  TlsFiles files;
  std::string dir;
  // The one holder is a static in TestTls(), so the certificates vanish when the program exits
  // normally.
  ~TlsHolder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

void Openssl(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Running in the folder lets the arguments name files relatively.
  RunResult r = RunCommand(argv, {.cwd = dir});
  if (r.exit_code != 0) throw StartError("cannot make the test certificates: " + r.Describe());
}

// Makes a self-signed CA, then for each leaf a key with a request, which the CA signs. The CA must
// come first, as its certificate and key are inputs to the signing.
std::unique_ptr<TlsHolder> MakeTls() {
  auto h = std::make_unique<TlsHolder>();
  h->dir = internal::MakeDir("tls");
  const std::string& d = h->dir;
  // Shared by all three requests: a new P-256 key, left unencrypted so that no step asks for a
  // passphrase.
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-noenc"};
  std::vector<std::string> ca = {"req", "-x509", "-new"};
  ca.insert(ca.end(), key.begin(), key.end());
  ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                       "/O=zevu tests/CN=zevu test CA " + std::to_string(getpid()), "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  Openssl(ca, d);
  struct Leaf {
    std::string name, subject, ext;
  };
  const Leaf leaves[] = {
      {"server", "/O=zevu tests/CN=localhost",
       // clientAuth too: etcd's gateway calls its own listener with it.
       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
       "extendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"},
      {"client", "/O=zevu tests/CN=zevu-test-client",
       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
       "extendedKeyUsage=clientAuth\n"},
  };
  std::random_device rd;
  for (const auto& l : leaves) {
    std::vector<std::string> req = {"req", "-new"};
    req.insert(req.end(), key.begin(), key.end());
    req.insert(req.end(), {"-keyout", l.name + ".key", "-out", l.name + ".csr", "-subj", l.subject});
    Openssl(req, d);
    internal::WriteFile(d + "/" + l.name + ".ext", l.ext);
    char serial_hex[32];
    // Two 32-bit values padded to eight digits each give a 64-bit serial. It is random because
    // certificates of one CA must differ in serial number. The text takes 18 characters and a NUL,
    // which fits the buffer.
    std::snprintf(serial_hex, sizeof serial_hex, "0x%08x%08x", rd(), rd());
    Openssl({"x509", "-req", "-in", l.name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", serial_hex,
             "-days", "30", "-extfile", l.name + ".ext", "-out", l.name + ".pem"},
            d);
  }
  for (const char* k : {"ca.key", "server.key", "client.key"}) {
    std::error_code ec;
    fs::permissions(d + "/" + k, fs::perms(0600), ec);
  }
  // Filled by position, so the order must match the fields of TlsFiles; since these are all paths,
  // a swap would still compile.
  h->files = {d + "/ca.pem", d + "/ca.key", d + "/server.pem", d + "/server.key", d + "/client.pem", d + "/client.key"};
  return h;
}

}  // namespace

const TlsFiles& TestTls() {
  static std::mutex mu;
  static std::unique_ptr<TlsHolder> holder;
  std::lock_guard lock(mu);
  // Made on first use, under the lock, and shared by all peers of the program. If making it
  // throws, the holder stays null and the next call starts over.
  if (!holder) holder = MakeTls();
  return holder->files;
}

}  // namespace zevu::peers
