// The HTTP frame as the backend runs it (six middlewares, central error
// handler, router with a few routes, handlers on their own pool), for
// bench/http/run. Every path but "/health" and the two routes answers the
// router's JSON 404.
//
//   zevu_bench_http --port-file F [--threads N] [--workers M]
//
// --threads: I/O threads; --workers: handler pool threads (default: as
// many as I/O threads).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "libs/common/http/health.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/store/db.h"
#include "libs/store/sqlite.h"

using namespace zevu;

int main(int argc, char** argv) {
  http::ServerOptions opts;
  opts.port = 0;
  std::string port_file, store_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port-file") port_file = argv[i + 1];
    else if (flag == "--threads") opts.io_threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (flag == "--workers") opts.workers = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (flag == "--light") opts.light_threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (flag == "--store") store_path = argv[i + 1];
    else if (flag == "--port") opts.port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "unknown flag %s\n", argv[i]);
      return 2;
    }
  }
  if (opts.workers == 0) opts.workers = opts.io_threads ? opts.io_threads : 2;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  http::Server server(opts);
  server.Use(http::RequestLogger());
  server.Use(http::Recover());
  server.Use(http::CORS());
  server.Use(http::RequestContext());
  server.Use(http::DefaultCallContext());
  server.Use(http::UserID(http::NewStandInUserLookup()));
  server.SetErrorHandler(http::CentralErrorHandler);
  server.GET("/core/actions", [](http::Exchange& x) -> Status {
    x.response().SendJSON(200, "[]\n");
    return {};
  });
  server.GET("/core/api/requests/:id", [](http::Exchange& x) -> Status {
    x.response().SendJSON(200, "{}\n");
    return {};
  });
  std::optional<store::DB> db;
  if (!store_path.empty()) {
    auto opened = store::DB::Open("sqlite", store_path);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().message().c_str());
      return 1;
    }
    db.emplace(std::move(*opened));
    if (auto r = store::ConfigureSQLite(*db); !r) {
      std::fprintf(stderr, "%s\n", r.error().message().c_str());
      return 1;
    }
  }
  http::HealthProbe probe;
  if (db) probe = [d = *db](const Context& c) { return d.Ping(c); };
  server.Light().GET("/health", http::NewHealthHandler(probe));
  if (auto st = server.Start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  if (!port_file.empty()) {
    std::ofstream(port_file + ".tmp") << server.port() << "\n";
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  }
  int sig = 0;
  sigwait(&set, &sig);
  (void)server.Shutdown();
  return 0;
}
