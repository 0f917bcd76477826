// The harness's own pieces, shared by its .cc files; tests include the
// per-peer headers instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/peers/peer.h"

namespace zevu::peers::internal {

using Clock = std::chrono::steady_clock;

// One server process, run by its own zevu_peer_supervisor.
struct ProcessSpec {
  std::string name;               // names the log file: <dir>/<name>.log
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::vector<std::string> env;   // NAME=value, added to (or replacing) ours
  std::string cwd;
  std::optional<uid_t> uid;  // run as this user (with gid)
  gid_t gid = 0;
  int stop_signal = 15;                    // SIGTERM
  std::chrono::milliseconds grace{10000};  // before SIGKILL
};

struct Process {
  std::string name;
  std::string log;
  pid_t supervisor = -1;
  pid_t pid = -1;    // the server itself
  int control = -1;  // write end of the supervisor's control pipe
  std::chrono::milliseconds grace{0};
  bool exited = false;
  int status = 0;  // the supervisor's wait status once exited
};

// The harness's record of one running peer, behind Peer.
struct State {
  std::string name;
  std::string dir;
  bool remove_dir = true;
  std::vector<Process> processes;  // in start order
  std::vector<std::string> logs;   // files (or folders of files) worth showing
  std::vector<int> ports;
  std::chrono::milliseconds startup{0};
  std::vector<std::function<void()>> after_stop;  // extra clean-up
  bool stopped = false;
};

// Starts `spec` under a supervisor; its output goes to `log`. Throws
// StartError when the supervisor cannot run it.
Process Spawn(const ProcessSpec& spec, const std::string& log);

// True once the supervisor (hence the server and all it started) ended;
// fills status.
bool Exited(Process& p);

// Closes the control pipe and waits up to `limit` (plus the grace the
// supervisor was given) for the supervisor to finish; kills it after that.
void StopProcess(Process& p);

// "exited with status 1", "killed by signal 9".
std::string DescribeStatus(int wait_status);

// Every process of the subtree rooted at `root` (root included).
std::vector<int> Subtree(pid_t root);

// `pid` runs and is no zombie.
bool ProcessAlive(pid_t pid);

// The folder under which every peer's folder is made (made on first use;
// folders of dead test programs are removed then).
const std::string& Root();

// A fresh folder <root>/<name>-<pid>-<n>, mode 0755.
std::string MakeDir(const std::string& name, const std::string& root = {});

// `n` distinct loopback ports that were free a moment ago and not handed
// out before by this program.
std::vector<int> FreePorts(int n);

// The last `lines` lines of each file in `logs` (a folder stands for the
// files in it), each under a heading.
std::string Tails(const std::vector<std::string>& logs, int lines);

// A file's whole text; one that is missing or cannot be read (the /proc
// file of a process that ended meanwhile) reads as "".
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view text, int mode = 0644);

// A random string of letters and digits, for test-time passwords.
std::string RandomToken(int length = 24);

// The program's environment with `extra` (NAME=value) added or replacing.
std::vector<std::string> Environment(const std::vector<std::string>& extra);

// Looks `program` up on PATH ("" when not found; a path is returned as is).
std::string Which(const std::string& program);

// Where the harness's own programs live.
std::string SupervisorPath();
std::string KafkaMockPath();
std::string HttpbinScriptPath();

// The Java servers' artifacts (tests/peers/java/fetch): their cache folder
// ($ZEVU_JAVA_PEERS_DIR, else ~/.cache/zevu/java-peers), and the folder of
// one of them ("kafka-4.3.1", "kafka-3.9.1", "artemis-2.40.0",
// "apicurio-2.4.2"), fetched now when it is not there yet; throws
// StartError with the fetch's output when it cannot be fetched.
std::string JavaPeersRoot();
std::string FetchScriptPath();
std::string JavaPeerHome(const std::string& name);
// A class-data archive for the JVMs that run from the jars of `lib_dir` (a
// Kafka release's lib/: its tools, storage tool, broker and Connect): the
// classes a tool loads are mapped from one file instead of being read,
// checked and parsed from the jars at every start, which is about a third
// to a half of a short tool's processor time. The first JVM that `may_write`
// (one that exits by itself: a tool) while the release has none writes it
// at its exit, under a name of its own that Keep() renames once the tool
// succeeded; every later JVM of the release maps it. The archive sits
// beside lib/ in the Java servers' cache, one per JDK build (another JDK
// writes its own); the JVM's own notes about it are silenced, so a tool's
// output stays what the tool printed.
struct JavaClassArchive {
  std::vector<std::string> jvm_args;  // before -cp
  std::string path;                   // the archive ("" when no JDK build could be told)
  std::string written;                // what this JVM writes at its exit, or ""
  // After the JVM ended: the written archive is kept when it succeeded.
  void Keep(bool succeeded) const;
};
JavaClassArchive ClassArchive(const std::string& lib_dir, bool may_write);

// Kafka::Tool: `main_class` of the jars in `lib_dir`, logging as `log4j` says.
RunResult RunKafkaTool(const std::string& lib_dir, const std::string& log4j, const std::string& main_class,
                       const std::vector<std::string>& args);

// A log4j2 settings file in `dir` that keeps a Java server's log to its
// warnings; its path.
std::string QuietLog4j(const std::string& dir);

// The shared broker's record in its fixture's folder (see FixtureKafka):
// "key=value" lines, written whole by zevu_kafka_shared once the broker
// answers: pid (the program holding the broker), bootstrap, port,
// controller_port, version, cluster_id, lib_dir, dir (the broker's folder).
std::string SharedKafkaRecordPath(const std::string& dir);
std::map<std::string, std::string> ReadSharedKafkaRecord(const std::string& path);

// Whether a server's log says a port it was given was taken meanwhile (the
// launch then starts again with other ports).
bool LooksLikePortClash(std::string text);

using ProbeResult = std::expected<void, std::string>;

// Thrown inside a launch when a server gave up because a port it was given
// was taken meanwhile: the launch starts again with other ports.
struct PortClash {};

// One attempt at starting a peer: its folder, its processes, its clock.
class Launch {
 public:
  // `may_retry`: a port clash throws PortClash rather than failing.
  // `root`: where its folder goes ("" for Root()).
  Launch(std::string name, Clock::time_point deadline, std::chrono::milliseconds limit, bool may_retry,
         const std::string& root = {});
  ~Launch();  // stops whatever it started unless Finish() took it

  const std::string& dir() const { return state_->dir; }
  State& state() { return *state_; }

  // Starts one process of the peer; returns the server's pid.
  pid_t Start(ProcessSpec spec);
  void AddLog(std::string path) { state_->logs.push_back(std::move(path)); }
  void AddPorts(const std::vector<int>& ports);

  // Polls `probe` until it succeeds. Fails the start (StartError with the
  // logs) when the deadline passes or a process of the peer ends first;
  // throws PortClash when that process ended because a port was taken.
  void WaitUntil(std::string_view what, const std::function<ProbeResult()>& probe);

  // Waits for a file that a server writes once it knows its port(s).
  std::string WaitForFile(std::string_view what, const std::string& path);

  [[noreturn]] void Fail(std::string_view reason);

  std::unique_ptr<State> Finish(Clock::time_point started);

 private:
  void CheckAlive(std::string_view what);
  void StopAll();

  std::unique_ptr<State> state_;
  Clock::time_point deadline_;
  std::chrono::milliseconds limit_;
  bool may_retry_;
};

// Runs `body` with a fresh Launch until it returns, retrying with new ports
// (up to three times) when a server met a taken port; every attempt shares
// one deadline, `limit` from now. The peer's folder goes under `root` (""
// for Root()).
std::unique_ptr<State> StartPeer(const std::string& name, std::chrono::milliseconds limit,
                                 const std::function<void(Launch&)>& body, const std::string& root = {});

// Hands `state` to `peer`.
struct Access {
  static void Attach(Peer& peer, std::unique_ptr<State> state);
  static const State* Get(const Peer& peer);
};

// TLS settings of a probe: verify the server against `ca`; show `cert`/`key`
// when set.
struct TlsClient {
  std::string ca;
  std::string cert;
  std::string key;
};

// Protocol checks: each connects to 127.0.0.1:`port`, asks one question of
// the server's own protocol and checks the answer.
ProbeResult RedisPing(int port, std::string_view password, const TlsClient* tls);
ProbeResult HttpStatus(int port, std::string_view path, int want, std::string_view basic_auth, const TlsClient* tls,
                       std::string* body = nullptr);
// A GET to any loopback address, with more header lines ("Name: value").
struct HttpProbe {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/";
  std::string basic_auth;  // "user:password"
  std::vector<std::string> headers;
  const TlsClient* tls = nullptr;
};
ProbeResult HttpGet(const HttpProbe& probe, int want, std::string* body = nullptr);
ProbeResult AmqpHandshake(int port);
ProbeResult RabbitStreamPeerProperties(int port);
ProbeResult EpmdNames(int port);
ProbeResult NatsInfo(int port, const TlsClient* tls);
ProbeResult TarantoolPing(int port);
ProbeResult PostgresStartup(int port, std::string_view user);
ProbeResult KafkaApiVersions(int port);
// A real broker's Metadata answer lists a broker and a controller.
ProbeResult KafkaBrokerReady(int port);
ProbeResult TlsHandshake(int port, const TlsClient& tls);

}  // namespace zevu::peers::internal
