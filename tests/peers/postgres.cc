/*
 * Makes a throwaway cluster with initdb and runs postgres on it as a child process on a free
 * loopback port. StartPostgres fills the handle's address and credentials first; the launch
 * callback reads them, writes the port back by reference, and returns once the server asks a probe
 * to authenticate. Only then is the process state attached to the handle. ConnInfo and Psql just
 * read those fields, so they make sense only on a started handle. When the tests run as root, the
 * postgres user's ids decide who owns the folder, who runs both programs and where the cluster
 * lives.
 */
#include "tests/peers/postgres.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/peers/internal.h"

namespace fs = std::filesystem;

namespace zevu::peers {

namespace {

// The newest installed server, preferring 15.
std::string BinDir() {
  if (fs::exists("/usr/lib/postgresql/15/bin/postgres")) return "/usr/lib/postgresql/15/bin";
  std::string best;
  std::error_code ec;
  // With `ec`, a missing folder gives an empty loop, so the caller gets the StartError below and
  // not a filesystem_error.
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(e.path() / "bin/postgres") && e.path().string() > best) best = e.path().string();
  }
  if (best.empty()) throw StartError("postgres: no server under /usr/lib/postgresql (package postgresql)");
  return best + "/bin";
}

// Can `uid`/`gid` walk down to `dir`?
bool Reachable(const std::string& dir, uid_t uid, gid_t gid) {
  for (fs::path p = fs::path(dir); !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    // Only one class of bits counts, as in the kernel: an owner without x is refused even when
    // others have it. For a 0700 folder of root's, another user's uid and gid fall through to the
    // "other" bits, which are 0.
    bool x = st.st_uid == uid   ? (st.st_mode & S_IXUSR)
             : st.st_gid == gid ? (st.st_mode & S_IXGRP)
                                : (st.st_mode & S_IXOTH);
    if (!x) return false;
    // The parent of "/" is "/" again, so without this break the loop would not end.
    if (p == p.root_path()) break;
  }
  return true;
}

}  // namespace

std::string Postgres::ConnInfo(std::string_view db) const {
  return "host=" + host + " port=" + std::to_string(port) + " user=" + user + " password=" + password +
         " dbname=" + std::string(db.empty() ? std::string_view(database) : db) + " connect_timeout=10";
}

RunResult Postgres::Psql(std::string_view sql, std::string_view db) const {
  // -X keeps a developer's psqlrc out of the output. The password goes through the environment, so
  // psql neither prompts for it nor shows it among its arguments.
  return RunCommand({"psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", std::to_string(port), "-U",
                     user, "-d", std::string(db.empty() ? std::string_view(database) : db), "-c", std::string(sql)},
                    {.env = {"PGPASSWORD=" + password, "PGCONNECT_TIMEOUT=60"}, .timeout = Duration(120000)});
}

Postgres StartPostgres(const PostgresOptions& o) {
  Postgres pg;
  pg.host = "127.0.0.1";
  pg.user = "postgres";
  pg.database = "postgres";
  pg.password = internal::RandomToken();
  const std::string bin = BinDir();
  // initdb and the server refuse to run as root: use the postgres user.
  std::optional<uid_t> uid;
  gid_t gid = 0;
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw) throw StartError("postgres: the tests run as root and there is no postgres user to run the server");
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  // The postgres user must reach its folder; under a private build folder
  // (/root/...) it cannot, then the cluster lives under /tmp instead.
  std::string root;
  if (uid && !Reachable(internal::Root(), *uid, gid)) {
    root = "/tmp/zevu-peers-postgres";
    fs::create_directories(root);
    // Set explicitly, because the umask may have taken away the x bits the postgres user needs.
    fs::permissions(root, fs::perms(0755));
  }
  auto state = internal::StartPeer(
      "postgres", o.timeout,
      [&](internal::Launch& l) {
        const std::string dir = l.dir();
        internal::WriteFile(dir + "/pwfile", pg.password + "\n", 0600);
        // The password file has mode 0600, so initdb can read it as the postgres user only after
        // this change of owner.
        if (uid && (chown(dir.c_str(), *uid, gid) != 0 || chown((dir + "/pwfile").c_str(), *uid, gid) != 0)) {
          l.Fail("cannot hand " + dir + " to the postgres user");
        }
        std::vector<std::string> initdb = {
            bin + "/initdb", "-D",          dir + "/data", "-U",   pg.user,    "--pwfile=" + dir + "/pwfile", "-A",
            "scram-sha-256", "--no-locale", "-E",          "UTF8", "--no-sync"};
        if (uid) initdb.insert(initdb.begin(), {"runuser", "-u", "postgres", "--"});
        RunResult r = RunCommand(initdb, {.cwd = dir, .timeout = Duration(o.timeout)});
        // Removed before the exit code is looked at, so a failed initdb does not leave the
        // password behind either.
        fs::remove(dir + "/pwfile");
        if (r.exit_code != 0) l.Fail("initdb failed: " + r.Describe());

        int port = internal::FreePorts(1)[0];
        pg.port = port;
        std::vector<std::string> argv = {bin + "/postgres",
                                         "-D",
                                         dir + "/data",
                                         "-p",
                                         std::to_string(port),
                                         "-c",
                                         "listen_addresses=127.0.0.1",
                                         "-c",
                                         "unix_socket_directories=",
                                         "-c",
                                         "fsync=off",
                                         "-c",
                                         "synchronous_commit=off",
                                         "-c",
                                         "full_page_writes=off"};
        // Added after the defaults: for a setting given twice postgres takes the last, so a test
        // can pass "fsync=on" and win.
        for (const auto& s : o.settings) argv.insert(argv.end(), {"-c", s});
        // SIGINT: a fast shutdown, which also removes the shared memory.
        l.Start({.name = "postgres",
                 .argv = argv,
                 .cwd = dir,
                 .uid = uid,
                 .gid = gid,
                 .stop_signal = SIGINT,
                 .grace = Duration(20000)});
        l.AddPorts({port});
        l.WaitUntil("a request to authenticate", [&] { return internal::PostgresStartup(port, pg.user); });
      },
      root);
  internal::Access::Attach(pg, std::move(state));
  return pg;
}

}  // namespace zevu::peers
