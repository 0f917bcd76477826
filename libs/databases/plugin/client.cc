// The host side of the plug-in conversation (see plugin.h).
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "libs/common/base/threads.h"
#include "libs/common/base/quote.h"
#include "libs/databases/plugin/plugin.h"

// Launch copies the host's environment from here. POSIX leaves the declaration to the program.
extern char** environ;

namespace zevu::plugin {
namespace {

using Clock = std::chrono::steady_clock;

// How long Kill waits for a voluntary exit after closing the child's standard input.
constexpr auto kGracefulExit = std::chrono::seconds(2);
// Checked between reads, so a line without an end can reach 4096 + 4096 bytes before it is
// refused.
constexpr size_t kMaxHandshakeLine = 4096;
// Bounds the final read in Kill, where a surviving descendant of the child might still be writing.
constexpr size_t kMaxExitOutput = 64 * 1024;

std::string ErrnoText(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so each descriptor is
// closed once, and the early returns in Launch close whatever was opened so far.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    Reset();
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~Fd() { Reset(); }
  void Reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Gives the read end first, then the write end. Close-on-exec is set in the same call, so a fork
// in another thread cannot leak the ends into a foreign program. The copies that dup2 makes in the
// child lose the flag and survive the exec.
Result<std::pair<Fd, Fd>> Pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return Fail(ErrnoText("pipe"));
  return std::pair<Fd, Fd>{Fd(p[0]), Fd(p[1])};
}

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::string TempRoot() {
  // A Unix socket path holds at most 107 bytes: fall back to /tmp when the
  // configured temporary folder is long.
  const char* t = std::getenv("TMPDIR");
  // At most 59 bytes here plus the 19 of "/zevu-plugin-XXXXXX" make 78, which leaves 29 of the 107
  // for a slash and the socket's name. A relative folder is not used either.
  if (t != nullptr && *t == '/' && std::strlen(t) < 60) return t;
  return "/tmp";
}

}  // namespace

// `mu` guards pid, exited, killed and channel, which callers may touch from several threads. The
// reader thread holds a plain pointer to this object, so it must be joined before the object goes.
struct Client::Impl {
  ClientConfig config;
  std::mutex mu;
  pid_t pid = 0;
  // Once set, waitpid is not called again: the system may have given the process id to another
  // process.
  bool exited = false;
  bool killed = false;
  int exit_status = 0;
  std::string socket_dir;
  std::shared_ptr<grpc::Channel> channel;
  // An open stdin_w is the child's sign to keep running. The wake pair lets another thread
  // interrupt a poll by writing one byte.
  Fd stdin_w, stdout_r, stderr_r, wake_r, wake_w;
  std::thread reader;

  void HostLog(const std::string& line) {
    if (config.host_log) config.host_log(line + "\n");
  }

  // Reaps the child when it has ended; true when it has. Takes mu.
  bool Reap(bool block) {
    // With `block` the mutex stays held for the whole wait, so Kill uses that form only after
    // SIGKILL.
    std::lock_guard<std::mutex> lock(mu);
    return ReapLocked(block);
  }
  bool ReapLocked(bool block) {
    if (exited || pid <= 0) return exited;
    int status = 0;
    pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    // ECHILD means the child was already reaped elsewhere; it counts as ended, with status 0
    // because the real one is lost.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      exited = true;
      exit_status = status;
    }
    return exited;
  }

  Status Launch();
  Status Handshake(const Context& ctx, std::string& rest);
  void ReadOutput(std::string rest);
};

Status Client::Impl::Launch() {
  if (config.program.empty()) return Fail("plugin program is required");
  Fd program(::open(config.program.c_str(), O_RDONLY | O_CLOEXEC));
  if (program.fd < 0) return Fail(ErrnoText("open " + config.program));
  // The check gets the same open descriptor that fexecve runs later, so replacing the file at that
  // path in between does not change which file is executed.
  if (config.verify) ZEVU_RETURN_IF_ERROR(config.verify(program.fd));

  std::string templ = TempRoot() + "/zevu-plugin-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return Fail(ErrnoText("make plugin folder"));
  socket_dir = templ;  // mkdtemp makes it 0700

  ZEVU_ASSIGN_OR_RETURN(auto in, Pipe());
  ZEVU_ASSIGN_OR_RETURN(auto out, Pipe());
  ZEVU_ASSIGN_OR_RETURN(auto err, Pipe());
  ZEVU_ASSIGN_OR_RETURN(auto wake, Pipe());

  // Everything the child needs is made before fork: between fork and exec
  // it only calls what is safe after a fork in a threaded process.
  std::vector<std::string> own = config.env;
  own.push_back(config.handshake.magic_cookie_key + "=" + config.handshake.magic_cookie_value);
  own.push_back(std::string(kProtocolVersionsEnv) + "=" + std::to_string(config.handshake.protocol_version));
  own.push_back(std::string(kSocketDirEnv) + "=" + socket_dir);
  std::vector<std::string> env;
  // Host variables that the child gets a value for are left out, so an inherited entry cannot
  // stand before the new one and hide it.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : own) replaced = replaced || EnvName(o) == EnvName(entry);
    if (!replaced) env.push_back(std::move(entry));
  }
  env.insert(env.end(), own.begin(), own.end());
  // These pointers lead into the strings of `env`, which must not change from here until the exec.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = std::filesystem::path(config.program).filename().string();
  char* argv[] = {argv0.data(), nullptr};

  pid_t child = ::fork();
  if (child < 0) return Fail(ErrnoText("fork"));
  if (child == 0) {
    ::setpgid(0, 0);
    ::dup2(in.first.fd, 0);
    ::dup2(out.second.fd, 1);
    ::dup2(err.second.fd, 2);
    // A blocked-signal mask survives exec, so without this the child would inherit the mask of the
    // thread that forked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::fexecve(program.fd, argv, envp.data());
    // Reached only when the exec failed. The text arrives through the stderr pipe, and _exit ends
    // the copy without running the host's exit handlers or flushing its buffers.
    const char msg[] = "plugin host: exec failed\n";
    (void)!::write(2, msg, sizeof msg - 1);
    ::_exit(127);
  }
  ::setpgid(child, child);  // also done by the child; whichever runs first
  {
    std::lock_guard<std::mutex> lock(mu);
    pid = child;
  }
  // Only the host's ends are kept. The child's ends close when the local pairs go out of scope; if
  // the host kept a write end open, it would never see the end of the child's output.
  stdin_w = std::move(in.second);
  stdout_r = std::move(out.first);
  stderr_r = std::move(err.first);
  wake_r = std::move(wake.first);
  wake_w = std::move(wake.second);
  HostLog("starting plugin: path=" + Quote(config.program) + " pid=" + std::to_string(child));
  return {};
}

Status Client::Impl::Handshake(const Context& ctx, std::string& rest) {
  const auto deadline = Clock::now() + config.start_timeout;
  // Ends the wait at once when ctx ends.
  auto on_done = ctx.OnDone([fd = wake_w.fd] { (void)!::write(fd, "x", 1); });
  std::string line;
  bool stdout_open = true, stderr_open = true;
  char buf[4096];
  for (;;) {
    auto nl = line.find('\n');
    if (nl != std::string::npos) {
      // One read can bring more than the handshake: "1|1|unix|...|grpc\nhello" leaves "hello" in
      // `rest`, which ReadOutput hands to the sink first.
      rest = line.substr(nl + 1);
      line.resize(nl);
      break;
    }
    if (line.size() > kMaxHandshakeLine) return Fail("plugin handshake line is too long");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A context that ran out of time gives the same message as the start timeout; a cancelled one
    // is reported below with its own error.
    if (left.count() <= 0 || (ctx.Done() && ctx.Err()->Is(kErrDeadlineExceeded))) {
      return Fail("timeout while waiting for plugin to start");
    }
    if (ctx.Done()) return Fail(Wrap("waiting for plugin to start", *ctx.Err()));
    if (!stdout_open) {
      // No handshake can come any more; give the exit a moment to show.
      for (int i = 0; i < 20 && !Reap(false); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return Fail("plugin exited before we could connect");
    }
    pollfd fds[3] = {{stdout_r.fd, POLLIN, 0}, {stderr_open ? stderr_r.fd : -1, POLLIN, 0}, {wake_r.fd, POLLIN, 0}};
    // Waits 100 ms at most, so that an exit is noticed even when a descendant of the child keeps
    // the pipes open and no end of output arrives.
    int n = ::poll(fds, 3, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (n < 0 && errno != EINTR) return Fail(ErrnoText("poll"));
    if (n <= 0) {
      if (Reap(false)) return Fail("plugin exited before we could connect");
      continue;
    }
    // Standard error is read during the handshake as well: a child that fills this pipe would
    // block before it could print its line.
    if (fds[1].revents != 0) {
      ssize_t r = ::read(stderr_r.fd, buf, sizeof buf);
      if (r > 0) {
        if (config.startup_stderr) config.startup_stderr(std::string_view(buf, static_cast<size_t>(r)));
      } else if (r == 0 || errno != EINTR) {
        stderr_open = false;
      }
    }
    if (fds[0].revents != 0) {
      ssize_t r = ::read(stdout_r.fd, buf, sizeof buf);
      if (r > 0) {
        line.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        stdout_open = false;
      }
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();

  // core-version|app-version|network|address|protocol
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find('|', start);
    // For the last field `bar` is npos, and the count, still larger than what is left, is cut to
    // the end of the line.
    parts.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (parts.size() < 4) return Fail("unrecognized remote plugin message: " + Quote(line));
  if (parts[0] != "1") return Fail("incompatible core API version with plugin: plugin version " + Quote(parts[0]));
  if (parts[1] != std::to_string(config.handshake.protocol_version)) {
    return Fail("incompatible API version with plugin: plugin version " + Quote(parts[1]) + ", host version " +
                std::to_string(config.handshake.protocol_version));
  }
  if (parts[2] != "unix") return Fail("plugin network " + Quote(parts[2]) + " is not supported");
  // Normalised before the comparison, so "<folder>/../x/s" is seen as lying in "x" and refused.
  // Only a socket directly in the child's own folder passes.
  std::filesystem::path address = std::filesystem::path(parts[3]).lexically_normal();
  if (address.parent_path() != std::filesystem::path(socket_dir)) {
    return Fail("plugin address " + Quote(parts[3]) + " is outside the plugin's folder");
  }
  std::string protocol = parts.size() > 4 ? parts[4] : "";
  if (protocol != "grpc") return Fail("unsupported plugin protocol " + Quote(protocol));

  grpc::ChannelArguments args;
  if (config.handshake.max_message_bytes > 0) {
    args.SetMaxReceiveMessageSize(config.handshake.max_message_bytes);
    args.SetMaxSendMessageSize(config.handshake.max_message_bytes);
  }
  auto channel = grpc::CreateCustomChannel("unix:" + address.string(), grpc::InsecureChannelCredentials(), args);
  // The deadline is kept on the steady clock but gRPC is given a system time here, so only the
  // time left is carried over, shortened when the context ends sooner.
  auto left = deadline - Clock::now();
  if (auto d = ctx.Deadline(); d && *d < deadline) left = *d - Clock::now();
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + left)) {
    return Fail("plugin did not accept the connection on " + Quote(address.string()));
  }
  // Locked only after the wait, so pid() and Exited() do not block while connecting. Setting the
  // channel is what lets Dispense succeed.
  std::lock_guard<std::mutex> lock(mu);
  this->channel = std::move(channel);
  HostLog("plugin started: pid=" + std::to_string(pid) + " address=" + address.string());
  return {};
}

// Copies the child's output to the sinks until both streams end or Kill
// wakes it.
void Client::Impl::ReadOutput(std::string rest) {
  if (!rest.empty() && config.stdout_sink) config.stdout_sink(rest);
  bool out_open = true, err_open = true;
  char buf[4096];
  while (out_open || err_open) {
    pollfd fds[3] = {
        {out_open ? stdout_r.fd : -1, POLLIN, 0}, {err_open ? stderr_r.fd : -1, POLLIN, 0}, {wake_r.fd, POLLIN, 0}};
    int n = ::poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the streams, so a descendant that goes on writing cannot keep Kill waiting
    // in join.
    if (fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        const OutputSink& sink = i == 0 ? config.stdout_sink : config.stderr_sink;
        if (sink) sink(std::string_view(buf, static_cast<size_t>(r)));
      } else if (r == 0 || errno != EINTR) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
}

Client::Client(ClientConfig config) : impl_(std::make_unique<Impl>()) { impl_->config = std::move(config); }

Client::~Client() { Kill(); }

Status Client::Start(const Context& ctx) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // A client starts once: pid stays set after the child ends, and a failed start sets killed.
    if (impl_->pid != 0 || impl_->killed) return Fail("plugin client already started");
  }
  Status s = impl_->Launch();
  std::string rest;
  if (s) s = impl_->Handshake(ctx, rest);
  if (!s) {
    Kill();
    return s;
  }
  // A wake-up left by a context that ended just after the handshake must
  // not end the reader at once.
  char drain[16];
  ::fcntl(impl_->wake_r.fd, F_SETFL, O_NONBLOCK);
  while (::read(impl_->wake_r.fd, drain, sizeof drain) > 0) {
  }
  ::fcntl(impl_->wake_r.fd, F_SETFL, 0);
  // Held by a shared pointer so that the thread function stays copyable and can still move the
  // text out.
  auto shared = std::make_shared<std::string>(std::move(rest));
  auto reader = StartThread("plugin output", [impl = impl_.get(), shared] { impl->ReadOutput(std::move(*shared)); });
  if (!reader) {
    Kill();
    return Fail(Wrap("plugin start", reader.error()));
  }
  impl_->reader = std::move(*reader);
  return {};
}

Result<std::any> Client::Dispense(std::string_view name) {
  std::shared_ptr<grpc::Channel> channel;
  {
    // Takes its own reference under the lock, so a Kill at the same time cannot destroy the
    // channel while it is in use here.
    std::lock_guard<std::mutex> lock(impl_->mu);
    channel = impl_->channel;
  }
  if (!channel) return Fail("plugin client is not started");
  auto it = impl_->config.plugins.find(name);
  if (it == impl_->config.plugins.end() || !it->second) return Fail("unknown plugin type: " + std::string(name));
  return it->second->GrpcClient(channel);
}

// Ends the child, then the reader, then removes the folder. Later calls return at once, even while
// the first is still at work. It must not be called from an output sink, because the reader thread
// would then join itself.
void Client::Kill() {
  Impl& d = *impl_;
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.killed) return;
    d.killed = true;
    pid = d.pid;
    d.channel.reset();
  }
  if (pid > 0) {
    // A plug-in ends when its standard input closes; give it a moment.
    d.stdin_w.Reset();
    auto until = Clock::now() + kGracefulExit;
    while (!d.Reap(false) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Whatever is left of its process group goes now.
    ::kill(-pid, SIGKILL);
    // Also signals the child directly, in case the group signal did not reach it, and then waits
    // so that no zombie remains.
    if (!d.Reap(false)) {
      ::kill(pid, SIGKILL);
      d.Reap(true);
    }
    d.HostLog("plugin process exited: pid=" + std::to_string(pid) + " status=" + std::to_string(d.exit_status));
  }
  // The reader may still sit in a poll without timeout when a process outside the group holds the
  // pipes open.
  if (d.wake_w.fd >= 0) (void)!::write(d.wake_w.fd, "x", 1);
  if (d.reader.joinable()) {
    d.reader.join();
  } else if (d.stderr_r.fd >= 0 && d.config.startup_stderr) {
    // A start that failed: what the child wrote on its way out tells why.
    ::fcntl(d.stderr_r.fd, F_SETFL, O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    size_t total = 0;
    // The pipe no longer blocks, so the loop ends at the end of output or as soon as nothing is
    // waiting.
    while (total < kMaxExitOutput && (n = ::read(d.stderr_r.fd, buf, sizeof buf)) > 0) {
      d.config.startup_stderr(std::string_view(buf, static_cast<size_t>(n)));
      total += static_cast<size_t>(n);
    }
  }
  if (!d.socket_dir.empty()) {
    // Errors are ignored, since this also runs from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(d.socket_dir, ec);
  }
}

int Client::pid() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->pid;
}

// Also collects the exit status of an ended child. Before a launch it is false.
bool Client::Exited() const { return impl_->Reap(false); }

}  // namespace zevu::plugin
