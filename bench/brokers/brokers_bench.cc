// Export, then import, of 1,000 stored brokers through the HTTP interface
// (the generated brokers routes over the brokers handler, a file-backed
// main store, a family adapter whose check answers at once), beside the
// reference: one Argon2id key derivation with the same parameters (3
// passes, 64 MiB, 4 lanes) measured alone with libargon2 in the same run.
//
// Figures: the median of a few runs each of the export, the preview, the
// import into an empty store and the import over the stored rows
// (OVERWRITE), each beside the reference, and what each costs per broker
// beyond its one derivation.
#include <argon2.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/gen/operations.h"
#include "libs/brokers/mapper/testing/program.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/common/model/gen/BrokerStatistic.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/brokers/testing/fake_adapter.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/core.h"
#include "libs/store/security/sealing.h"
#include "libs/store/sqlite.h"

using namespace zevu;

namespace {

constexpr int kBrokers = 1000;
// Odd, so that Median has a true middle: of 5 sorted figures it takes index 2.
constexpr int kRuns = 5;
// Goes unescaped into both the export's JSON and the multipart form, so it must hold no quote,
// backslash or line break. The reference derives from the same phrase.
constexpr const char* kSecret = "bench pass phrase";

// Status 0 means that no status line came back, which main's check counts as a failure like any
// code but 200.
struct Answer {
  int status = 0;
  std::string body;
};

// One blocking POST on a new connection. The figures therefore include connecting, sending and
// reading the whole answer, besides the handler's work.
Answer Post(uint16_t port, const std::string& target, const std::string& body, const std::string& type) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Applies to each recv, not to the whole exchange.
  timeval tv{120, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return {};
  }
  // The closing connection marks the end of the answer for the recv loop below, which does not
  // look at the answer's Content-Length.
  std::string req = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string resp;
  char buf[65536];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  Answer out;
  if (resp.size() > 12) out.status = std::stoi(resp.substr(9, 3));
  if (size_t end = resp.find("\r\n\r\n"); end != std::string::npos) out.body = resp.substr(end + 4);
  return out;
}

// Builds the multipart body by hand with the boundary "bench", which must match the one in the
// content type main sends. The file's bytes go in as they are, so they must not contain the
// boundary line. An empty `strategy` leaves the onConflict part out altogether, as the preview and
// the import into an empty store do.
std::string Form(const std::string& file, const std::string& strategy) {
  std::string b = "--bench\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.zevuexp\"\r\n\r\n" + file +
                  "\r\n--bench\r\nContent-Disposition: form-data; name=\"secret\"\r\n\r\n" + kSecret + "\r\n";
  if (!strategy.empty()) {
    b += "--bench\r\nContent-Disposition: form-data; name=\"onConflict\"\r\n\r\n" + strategy + "\r\n";
  }
  return b + "--bench--\r\n";
}

// Errors only: the per-broker info lines of a thousand brokers would time
// the terminal.
class ErrorsOnly final : public log::Sink {
 public:
  bool Enabled(log::Level level) const override { return level >= log::Level::kError; }
  void Write(log::Level, std::string_view msg, const std::vector<log::Field>&, const std::source_location&) override {
    std::fprintf(stderr, "error: %.*s\n", static_cast<int>(msg.size()), msg.data());
  }
  void Flush() override {}
};

// Every broker answers at once: the sweep after an import runs, its checks
// cost nothing.
class Answering final : public core::brokers::BrokerStatisticBuilder {
 public:
  // Fills the statistic from the stored row alone, with no connection made, so the sweep adds as
  // little as possible to the import figures.
  api::BrokerStatistic BuildStatistic(const Context&, const store::model::Broker& row) override {
    api::BrokerStatistic s;
    s.name = row.Name;
    s.type = api::BrokerType(row.Type);
    s.status = api::BrokerStatus("RUNNING");
    s.running = true;
    return s;
  }
  // The same type as the seeded rows and the fake adapter; a new type among the rows would need
  // its own builder and adapter.
  core::BrokerType GetBrokerType() const override { return core::BrokerType::kKafka; }
};

// Uses the steady clock, so an adjustment of the system time during a run cannot distort a figure.
double Seconds(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with an
// even count it gives the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Seeds the store, starts the server, times the reference, then times the four operations in
// rounds. Figures are printed only when every answer was 200.
int main() {
  const Context ctx = Context::Background();
  log::Logger logger(std::make_shared<ErrorsOnly>());
  auto dir = std::filesystem::temp_directory_path() / ("zevu-bench-brokers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto db = store::DB::Open("sqlite", (dir / "zevu.db").string());
  // The order matters: each step needs the one before it, and the first failure skips the rest.
  if (!db || !store::ConfigureSQLite(*db) || !store::migrate::Run(&*db, logger)) {
    std::fprintf(stderr, "cannot prepare the main store\n");
    return 1;
  }
  store::security::MasterKey key{};
  key.fill(1);
  auto codec = store::security::NewEncryptedJSONCodec(std::make_shared<store::security::AESGCMEncryptionService>(key));
  store::repository::BrokerRepository repo(*db, *codec, logger);

  // Collects the names as a JSON array while the rows are written: ["kafka-0","kafka-1",...]. The
  // export request names each broker through it.
  std::string names = "[";
  for (int i = 0; i < kBrokers; ++i) {
    store::model::Broker b;
    b.Name = "kafka-" + std::to_string(i);
    b.Type = "KAFKA";
    b.Enabled = b.Verified = true;
    // Server, username and password differ from row to row, while the other properties repeat
    // across all of them.
    b.Properties.map =
        store::model::StringMap{{"address", "ok"},
                                {"bootstrapServers", "kafka-" + std::to_string(i) + ".example.internal:9092"},
                                {"saslMechanism", "SCRAM-SHA-512"},
                                {"username", "svc-" + std::to_string(i)},
                                {"password", "secret-" + std::to_string(i)},
                                {"schemaRegistryUrl", "https://registry.example.internal:8081"},
                                {"securityProtocol", "SASL_SSL"},
                                {"readTimeout", "PT30S"}};
    if (!repo.Create(ctx, b)) return 1;
    names += (i ? ",\"" : "\"") + b.Name + "\"";
  }
  names += "]";

  core::AdapterRegistry adapters;
  adapters.Register(std::make_shared<core::brokers::testing::FakeAdapter>(core::BrokerType::kKafka));
  mapper::ProgramBrokerMapper mapper;
  core::brokers::Service brokers(repo, adapters, mapper, logger);
  core::brokers::StatisticService stats(brokers, ctx, logger);
  stats.RegisterBuilder(std::make_shared<Answering>());
  api::Operations ops;
  ops.set_brokers(std::make_shared<core::brokers::BrokersHandler>(
      brokers, stats, nullptr, nullptr, mapper,
      core::brokers::TransferOptions{.AppVersion = "bench", .SingleUserMode = true}, logger));

  http::ServerOptions opts;
  // Port 0 lets the system choose a free one, so the real port is known only after Start.
  opts.port = 0;
  http::Server server(opts);
  server.Use(http::RequestContext());
  server.Use(http::DefaultCallContext());
  server.SetErrorHandler(http::CentralErrorHandler);
  // The routes, like the middlewares and the error handler, are in place before the server starts.
  api::RegisterRoutes(server, ops);
  if (!server.Start()) return 1;
  const uint16_t port = server.port();

  // The reference: one derivation alone.
  std::vector<double> argon;
  // Two more runs than the operations get, 7 in all, so the median is index 3. Every ratio printed
  // at the end divides by this figure.
  for (int i = 0; i < kRuns + 2; ++i) {
    std::string out(32, '\0');
    const std::string salt(16, 's');
    argon.push_back(Seconds([&] {
      // The memory cost is given in KiB: 65536 is 64 MiB. Output and salt are allocated outside
      // the timed call.
      argon2id_hash_raw(3, 65536, 4, kSecret, std::char_traits<char>::length(kSecret), salt.data(), salt.size(),
                        out.data(), out.size());
    }));
  }
  const double ref = Median(argon);

  const std::string export_body = std::string("{\"brokerNames\":") + names + ",\"secret\":\"" + kSecret + "\"}";
  std::string file;
  std::vector<double> exports, previews, creates, overwrites;
  bool ok = true;
  // A failed answer does not break off the round it occurs in; the loop's condition ends the
  // measuring after it, and main then returns 1 without figures.
  auto check = [&](const Answer& a, const char* what) {
    if (a.status != 200) {
      std::fprintf(stderr, "%s answered %d: %s\n", what, a.status, a.body.substr(0, 300).c_str());
      ok = false;
    }
  };
  // The order within a round is fixed. The export comes first because its answer is the file the
  // other three send. The overwriting import needs the rows still stored, and the import into an
  // empty store comes last because it puts back the brokers that the next round exports by name.
  for (int run = 0; run < kRuns && ok; ++run) {
    exports.push_back(Seconds([&] {
      Answer a = Post(port, "/core/brokers/management/export", export_body, "application/json");
      check(a, "export");
      file = a.body;
    }));
    previews.push_back(Seconds([&] {
      check(
          Post(port, "/core/brokers/management/import/preview", Form(file, ""), "multipart/form-data; boundary=bench"),
          "preview");
    }));
    overwrites.push_back(Seconds([&] {
      check(
          Post(port, "/core/brokers/management/import", Form(file, "OVERWRITE"), "multipart/form-data; boundary=bench"),
          "import over the stored rows");
    }));
    // Emptied between two timed calls, so the deletion counts in neither figure.
    if (!db->Exec(ctx, "DELETE FROM brokers")) return 1;
    creates.push_back(Seconds([&] {
      check(Post(port, "/core/brokers/management/import", Form(file, ""), "multipart/form-data; boundary=bench"),
            "import into an empty store");
    }));
  }
  (void)server.Shutdown();
  // Stopped after the server, when no new import can arrive, and before the store closes, since
  // the statistics work through the brokers service on that store.
  stats.Stop();
  (void)db->Close();
  std::filesystem::remove_all(dir);
  if (!ok) return 1;

  // The size is that of the last round's export.
  std::printf("brokers: %d, sealed file %zu bytes, median of %d runs\n", kBrokers, file.size(), kRuns);
  std::printf("reference: one Argon2id derivation alone (libargon2, t=3, m=64 MiB, p=4): %.1f ms\n", ref * 1e3);
  // Takes seconds. With s = 0.25 and ref = 0.20 it prints 250.0 ms, ratio 1.25, and 0.05 s spread
  // over 1000 brokers, 50.0 us each. An operation faster than the reference shows a negative last
  // figure.
  auto line = [&](const char* what, double s) {
    std::printf("%-32s %8.1f ms  ratio to reference %5.2f  beyond it %6.1f us per broker\n", what, s * 1e3, s / ref,
                (s - ref) * 1e6 / kBrokers);
  };
  line("export", Median(exports));
  line("import preview", Median(previews));
  line("import into an empty store", Median(creates));
  line("import over stored (OVERWRITE)", Median(overwrites));
  return 0;
}
