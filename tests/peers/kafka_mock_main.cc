// zevu_kafka_mock: librdkafka's mock Kafka cluster in a process of its own,
// for clients in other processes.
//
//   zevu_kafka_mock [--brokers N] [--topic NAME[:PARTITIONS]]... [--topic-range PREFIX:COUNT[:PARTITIONS]]...
//                   [--bootstrap-file FILE] [--control-dir DIR]
//
// Prints the bootstrap address ("127.0.0.1:P1,...") on stdout and, when
// asked, writes it to FILE (whole, by a rename); then serves until SIGTERM
// or SIGINT. With a control folder, a file "down-N" or "up-N" appearing
// there takes broker N down (it closes every connection and each new one)
// or brings it back; the file is removed once that is done. A topic range
// makes COUNT topics PREFIX000000, PREFIX000001 ... (for large catalogues).
#include <dirent.h>
#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

void ApplyControl(rd_kafka_mock_cluster_t* cluster, const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& n : names) {
    bool down = n.rfind("down-", 0) == 0;
    bool up = n.rfind("up-", 0) == 0;
    if (!down && !up) continue;
    int id = std::atoi(n.c_str() + (down ? 5 : 3));
    rd_kafka_resp_err_t e =
        down ? rd_kafka_mock_broker_set_down(cluster, id) : rd_kafka_mock_broker_set_up(cluster, id);
    if (e) std::fprintf(stderr, "zevu_kafka_mock: %s: %s\n", n.c_str(), rd_kafka_err2str(e));
    unlink((dir + "/" + n).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int brokers = 3;
  std::string file;
  std::string control;
  std::vector<std::pair<std::string, int>> topics;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "zevu_kafka_mock: %s needs a value\n", a.c_str());
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--brokers") {
      brokers = std::atoi(v.c_str());
    } else if (a == "--bootstrap-file") {
      file = v;
    } else if (a == "--control-dir") {
      control = v;
    } else if (a == "--topic") {
      auto colon = v.find(':');
      topics.emplace_back(v.substr(0, colon), colon == std::string::npos ? 1 : std::atoi(v.c_str() + colon + 1));
    } else if (a == "--topic-range") {
      auto first = v.find(':');
      auto second = first == std::string::npos ? first : v.find(':', first + 1);
      int count = first == std::string::npos ? 0 : std::atoi(v.c_str() + first + 1);
      int partitions = second == std::string::npos ? 1 : std::atoi(v.c_str() + second + 1);
      for (int n = 0; n < count; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06d", n);
        topics.emplace_back(v.substr(0, first) + suffix, partitions);
      }
    } else {
      std::fprintf(stderr,
                   "usage: zevu_kafka_mock [--brokers N] [--topic NAME[:PARTITIONS]]... "
                   "[--topic-range PREFIX:COUNT[:PARTITIONS]]... [--bootstrap-file FILE] [--control-dir DIR]\n");
      return 2;
    }
  }
  // Block the stop signals before librdkafka starts its threads, so that
  // they all inherit the mask and sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  char err[512];
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
  if (!rk) {
    std::fprintf(stderr, "zevu_kafka_mock: %s\n", err);
    return 1;
  }
  rd_kafka_mock_cluster_t* cluster = rd_kafka_mock_cluster_new(rk, brokers);
  if (!cluster) {
    std::fprintf(stderr, "zevu_kafka_mock: cannot make a mock cluster of %d brokers\n", brokers);
    return 1;
  }
  // Each creation is a round trip to the cluster's own thread, which serves
  // whatever is queued each time it wakes; several creating threads keep a
  // large catalogue from taking minutes.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> creators;
  const size_t threads = std::min<size_t>(topics.size(), 512);
  for (size_t t = 0; t < threads; ++t) {
    creators.emplace_back([&] {
      for (size_t i = next++; i < topics.size() && !failed; i = next++) {
        const auto& [name, partitions] = topics[i];
        rd_kafka_resp_err_t e =
            rd_kafka_mock_topic_create(cluster, name.c_str(), partitions, brokers < 3 ? brokers : 3);
        if (e) {
          std::fprintf(stderr, "zevu_kafka_mock: topic %s: %s\n", name.c_str(), rd_kafka_err2str(e));
          failed = true;
        }
      }
    });
  }
  for (std::thread& t : creators) t.join();
  if (failed) return 1;
  std::string bootstrap = rd_kafka_mock_cluster_bootstraps(cluster);
  std::printf("%s\n", bootstrap.c_str());
  std::fflush(stdout);
  if (!file.empty()) {
    std::string tmp = file + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f || std::fprintf(f, "%s\n", bootstrap.c_str()) < 0 || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), file.c_str()) != 0) {
      std::fprintf(stderr, "zevu_kafka_mock: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  int sig = 0;
  const timespec step{0, 20 * 1000 * 1000};
  for (;;) {
    sig = sigtimedwait(&stop, nullptr, &step);
    if (sig > 0) break;
    if (!control.empty()) ApplyControl(cluster, control);
  }
  std::fprintf(stderr, "zevu_kafka_mock: stopping on signal %d\n", sig);
  rd_kafka_mock_cluster_destroy(cluster);
  rd_kafka_destroy(rk);
  return 0;
}
