/*
 * Creates a broker instance on disk, rewrites its configuration, runs it and returns a handle with
 * its address and logins. StartArtemis first leases a loopback address, since that host goes into
 * the files `create` writes, and launches only after its edits, so that the broker reads the
 * changed files. Two waits follow, for the CORE port and for Jolokia; the second also fills in
 * broker_mbean. The launch's state, with the callback that holds the lease, is then attached to
 * the handle.
 */
#include "tests/peers/artemis.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>

#include "tests/peers/internal.h"

namespace fs = std::filesystem;

namespace zevu::peers {

namespace {

constexpr char kVersion[] = "2.40.0";

// An address 127.0.0.N that this program holds: a lock file per address
// under /tmp, shared by every program of the machine, kept locked while
// the lease lives (the kernel drops the lock when the program dies).
struct AddressLease {
  std::string host;
  int fd = -1;
  ~AddressLease() {
    if (fd >= 0) close(fd);
  }
};

// Tests a port by binding to it without listening. SO_REUSEADDR lets the bind pass over old
// connections in TIME_WAIT, while a socket listening there still makes it fail.
bool CanBind(const std::string& host, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A finished connect proves that something listens, not that it is ready to serve, which is why
// StartArtemis goes on to ask Jolokia.
bool Accepts(const std::string& host, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Draws addresses at random until one is both locked and free on `port`. The lock belongs to the
// opened file, not to the process, so a second lease within this program also finds the first
// one's address taken. A failed try drops its `lease`, whose destructor closes the file and so
// frees the lock.
std::shared_ptr<AddressLease> LeaseAddress(int port) {
  const std::string dir = "/tmp/zevu-peers-loopback";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Other users need to create lock files here too. Errors are ignored, since only the folder's
  // owner can change its mode.
  fs::permissions(dir, fs::perms::all, ec);
  static std::mt19937 pick{std::random_device{}()};
  for (int tries = 0; tries < 400; ++tries) {
    int n = std::uniform_int_distribution<int>(2, 254)(pick);
    auto lease = std::make_shared<AddressLease>();
    lease->host = "127.0.0." + std::to_string(n);
    // O_CLOEXEC keeps the descriptor out of programs started later; a copy inherited by one would
    // keep the address locked after this program's end.
    lease->fd = open((dir + "/" + lease->host + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lease->fd < 0) continue;
    if (flock(lease->fd, LOCK_EX | LOCK_NB) != 0) continue;  // another program's
    if (!CanBind(lease->host, port)) continue;               // something else serves there
    return lease;
  }
  throw StartError("artemis: no loopback address 127.0.0.N with port " + std::to_string(port) + " free");
}

// A free port on `host` (below the range of outgoing connections' ports).
int FreePortOn(const std::string& host) {
  static std::mt19937 pick{std::random_device{}()};
  for (int tries = 0; tries < 2000; ++tries) {
    int p = std::uniform_int_distribution<int>(10000, 30000)(pick);
    if (CanBind(host, p)) return p;
  }
  throw StartError("artemis: no free port on " + host);
}

// Replaces all matches. regex_replace reads `with` as a format string, so a `$` in it is special
// (`$&` is the match) and a literal one is written `$$`.
std::string Replace(std::string text, const std::regex& re, const std::string& with) {
  return std::regex_replace(text, re, with);
}

}  // namespace

std::string Artemis::BrokerUrl() const { return "tcp://" + host + ":" + std::to_string(core_port); }
std::string Artemis::JolokiaUrl() const { return "http://" + host + ":" + std::to_string(http_port) + "/console/jolokia"; }
std::string Artemis::Origin() const {
  return admitted_origin.empty() ? "http://" + host + ":" + std::to_string(http_port) : admitted_origin;
}

RunResult Artemis::Jolokia(const std::string& path, const std::string& body) const {
  // `-K -` makes curl read options from stdin, which leaves no room there for the body: it goes as
  // an argument, and its presence makes the request a POST.
  std::vector<std::string> argv = {"curl", "-sS", "-K", "-", "-H", "Origin: " + Origin(), "-w", "\n%{http_code}",
                                   "--max-time", "120"};
  if (!body.empty()) argv.insert(argv.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
  argv.push_back(JolokiaUrl() + path);
  // The login goes on curl's stdin, not its command line.
  return RunCommand(argv, {.input = "user = \"" + user + ":" + password + "\"\n", .timeout = Duration(150000)});
}

Artemis StartArtemis(const ArtemisOptions& o) {
  const std::string home = internal::JavaPeerHome(std::string("artemis-") + kVersion) + "/apache-artemis-" + kVersion;
  Artemis a;
  a.user = "zevu";
  a.password = internal::RandomToken();
  auto state = internal::StartPeer("artemis", o.timeout, [&](internal::Launch& l) {
    const std::string dir = l.dir();
    auto lease = LeaseAddress(a.http_port);
    l.state().after_stop.push_back([lease] {  // held until the broker stops
      // The -1 set next keeps ~AddressLease from closing the same number again, which by then
      // might belong to another file.
      if (lease->fd >= 0) close(lease->fd);
      lease->fd = -1;
    });
    a.host = lease->host;
    a.core_port = FreePortOn(a.host);
    const std::string instance = dir + "/broker";
    RunResult c = RunCommand(
        {home + "/bin/artemis", "create", "--user", a.user, "--password", a.password, "--require-login", "--silent",
         "--host", a.host, "--http-host", a.host, "--http-port", std::to_string(a.http_port), "--default-port",
         std::to_string(a.core_port), "--no-autotune", instance},
        {.env = {"JAVA_ARGS=-Xmx128m -XX:TieredStopAtLevel=1 -XX:+UseSerialGC"}, .cwd = dir,
         .timeout = Duration(120000)});
    if (c.exit_code != 0) l.Fail("artemis create failed: " + c.Describe());

    // Only the "artemis" acceptor (every protocol, on our port): the others
    // have fixed ports that another broker of the machine may hold.
    const std::string broker_xml = instance + "/etc/broker.xml";
    std::string xml = internal::ReadFile(broker_xml);
    // `[^<]*` also spans line breaks, and the leading `\s*` takes the indentation away with the
    // element.
    xml = Replace(xml, std::regex(R"re(\s*<acceptor name="(amqp|stomp|hornetq|mqtt)">[^<]*</acceptor>)re"), "");
    // At 90 % (the default) a broker on a well-filled shared disk refuses
    // every message; at 100 it still measures and reports the disk's use.
    xml = Replace(xml, std::regex(R"(<max-disk-usage>\d+</max-disk-usage>)"), "<max-disk-usage>100</max-disk-usage>");
    internal::WriteFile(broker_xml, xml);
    if (!o.allowed_origin.empty()) {
      // "*://host*" admits "http://host:8161".
      a.admitted_origin = o.allowed_origin;
      if (a.admitted_origin.starts_with("*://")) a.admitted_origin = "http://" + a.admitted_origin.substr(4);
      if (a.admitted_origin.ends_with("*")) {
        a.admitted_origin.back() = ':';
        a.admitted_origin += std::to_string(a.http_port);
      }
      const std::string access = instance + "/etc/jolokia-access.xml";
      internal::WriteFile(access, Replace(internal::ReadFile(access), std::regex(R"(<allow-origin>[^<]*</allow-origin>)"),
                                          "<allow-origin>" + o.allowed_origin + "</allow-origin>"));
    }
    if (!o.viewers.empty()) {
      // The role may sign in, and the broker's MBeans let it read only.
      const std::string management = instance + "/etc/management.xml";
      internal::WriteFile(management,
                          Replace(internal::ReadFile(management),
                                  std::regex(R"re(<match domain="org\.apache\.activemq\.artemis">)re"),
                                  "<match domain=\"org.apache.activemq.artemis\">\n"
                                  "            <access method=\"list*\" roles=\"view\"/>\n"
                                  "            <access method=\"get*\" roles=\"view\"/>\n"
                                  "            <access method=\"is*\" roles=\"view\"/>\n"
                                  "            <access method=\"browse*\" roles=\"view\"/>\n"
                                  "            <access method=\"count*\" roles=\"view\"/>"));
    }
    const std::string profile = instance + "/etc/artemis.profile";
    std::string jvm;
    // Each option ends in a space because the -Xms/-Xmx pattern below also consumes the space
    // after it; without one, the last option would run into the next word of the profile.
    for (const auto& f : o.jvm_args) jvm += f + " ";
    // Our heap and collector in place of the profile's (G1, 512 MB to 2 GB).
    std::string prof = Replace(internal::ReadFile(profile), std::regex(R"(-XX:\+Use(G1GC|StringDeduplication) )"), "");
    // With empty jvm_args the heap options just vanish, and the JVM picks its own sizes.
    prof = Replace(prof, std::regex(R"(-Xms\S+ -Xmx\S+ )"), jvm);
    // The console has its own list of roles that may sign in; a viewer missing from it would be
    // turned away there.
    if (!o.viewers.empty()) prof = Replace(prof, std::regex("HAWTIO_ROLES='amq'"), "HAWTIO_ROLES='amq,view'");
    internal::WriteFile(profile, prof);
    if (!o.viewers.empty()) {
      a.viewer = o.viewers.front().name;
      a.viewer_password = o.viewers.front().password;
    }
    std::vector<ArtemisUser> users = o.users;
    for (ArtemisUser v : o.viewers) {
      // Overrides whatever role the caller gave the viewer.
      v.role = "view";
      users.push_back(std::move(v));
    }
    if (!users.empty()) {
      std::string passwords = internal::ReadFile(instance + "/etc/artemis-users.properties");
      std::string roles = internal::ReadFile(instance + "/etc/artemis-roles.properties");
      // `create` ends the files without a line break.
      if (!passwords.empty() && passwords.back() != '\n') passwords += '\n';
      if (!roles.empty() && roles.back() != '\n') roles += '\n';
      for (const auto& u : users) {
        passwords += u.name + " = " + u.password + "\n";
        // One line a role ("amq = zevu,other"): a second line of the same
        // role would replace the first.
        std::smatch m;
        // The match ends where the role's line ends, so that is where the name goes: in "amq =
        // zevu\n" it covers 10 characters from 0, and adding "bob" gives "amq = zevu,bob\n". Lines
        // added earlier in this loop are found too, so two viewers share one "view" line.
        if (std::regex_search(roles, m, std::regex("(^|\n)" + u.role + " = [^\n]*"))) {
          roles.insert(static_cast<size_t>(m.position(0) + m.length(0)), "," + u.name);
        } else {
          roles += u.role + " = " + u.name + "\n";
        }
      }
      internal::WriteFile(instance + "/etc/artemis-users.properties", passwords, 0600);
      internal::WriteFile(instance + "/etc/artemis-roles.properties", roles, 0600);
    }
    l.AddPorts({a.core_port});
    l.AddLog(instance + "/log");
    // bin/artemis execs the JVM: its pid is the broker's.
    l.Start({.name = "artemis", .argv = {instance + "/bin/artemis", "run"}, .cwd = instance,
             .stop_signal = SIGKILL, .grace = Duration(0)});
    l.WaitUntil("the CORE acceptor", [&]() -> internal::ProbeResult {
      if (!Accepts(a.host, a.core_port)) return std::unexpected(a.host + ":" + std::to_string(a.core_port) + " not open");
      return {};
    });
    // Uses the same login and origin as Jolokia(), so success also shows that the rewritten users
    // and access rules admit them.
    l.WaitUntil("Jolokia finding the broker's MBean", [&]() -> internal::ProbeResult {
      std::string body;
      auto r = internal::HttpGet({.host = a.host,
                                  .port = a.http_port,
                                  .path = "/console/jolokia/search/org.apache.activemq.artemis:broker=*",
                                  .basic_auth = a.user + ":" + a.password,
                                  .headers = {"Origin: " + a.Origin()}},
                                 200, &body);
      if (!r) return r;
      std::smatch m;
      // The body is JSON, so the quotes around the broker's name arrive with a backslash before
      // each; the pattern captures them that way.
      if (!std::regex_search(body, m, std::regex(R"re("(org\.apache\.activemq\.artemis:broker=\\"[^\\"]*\\")")re"))) {
        return std::unexpected("Jolokia answered " + body.substr(0, 200));
      }
      std::string name = m[1].str();
      // Cleared first because the probe may run more than once; dropping the backslashes then
      // leaves the plain name with its quotes.
      a.broker_mbean.clear();
      for (char ch : name) {
        if (ch != '\\') a.broker_mbean += ch;
      }
      return {};
    });
  });
  internal::Access::Attach(a, std::move(state));
  return a;
}

const Artemis& SharedArtemis() {
  static std::mutex mu;
  static std::optional<Artemis> broker;
  static std::optional<StartError> failure;
  // Held through the whole start, so callers on other threads wait for its outcome rather than
  // launch a second broker.
  std::lock_guard lock(mu);
  if (broker) return *broker;
  if (failure) throw *failure;
  try {
    broker.emplace(StartArtemis({.viewers = {{.name = "viewer", .password = internal::RandomToken(), .role = "view"}}}));
  } catch (const StartError& e) {
    // Only a StartError is remembered; after an exception of another type both optionals stay
    // empty and the next call tries again.
    failure.emplace(e);
    throw;
  }
  return *broker;
}

}  // namespace zevu::peers
