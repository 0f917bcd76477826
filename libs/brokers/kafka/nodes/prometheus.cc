/*
 * Scrapes the metrics page of each Kafka node and turns its text into raw samples keyed by node
 * id. Collect checks the broker's settings, then has FromNode run one blocking libcurl transfer
 * per node. During the transfer WriteLines hands each chunk to a LineReader, which cuts it into
 * lines and appends whatever ParsePrometheusLine accepts to FromNode's sample vector. Samples
 * therefore exist before the transfer's outcome is known, and FromNode decides afterwards whether
 * to keep them. Finish must follow the transfer, or a last line without a newline would be lost.
 */
#include "libs/brokers/kafka/nodes/prometheus.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "libs/brokers/kafka/words.h"
#include "libs/common/base/curl_cancel.h"

namespace zevu::kafka {
namespace {

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The whole token has to be a number: "5x", an empty token and a value outside float's range such
// as "1e39" all give nullopt.
std::optional<float> ParseValue(std::string_view v) {
  // std::from_chars accepts "-", "inf" and "nan" but no leading "+", so "+Inf" needs its sign
  // removed. The second check keeps "+-1" from then being read as -1.
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) return std::nullopt;
  }
  float out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// Every `name="value"` of the label text; a later key replaces an earlier.
std::map<std::string, std::string> ParseLabels(std::string_view text) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Commas, blanks and digits before a name are stepped over here, so the separators between
    // pairs are not checked.
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsWord(text[j])) ++j;
    if (j + 1 < text.size() && text[j] == '=' && text[j + 1] == '"') {
      size_t close = text.find('"', j + 2);
      if (close != std::string_view::npos) {
        // For a="1",b="2" the first pass has i=0, j=1 and close=4, which stores a → 1; the scan
        // resumes at 5, on the comma.
        out[std::string(text.substr(i, j - i))] = std::string(text.substr(j + 2, close - j - 2));
        i = close + 1;
        continue;
      }
      break;  // no quote closes it, so no later pair can match either
    }
    // A name starting inside this word ends where it ends: none matches.
    i = j;
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The page's lines as they arrive, each read into samples.
struct LineReader {
  // Not owned; the vector has to outlive the transfer that fills it.
  std::vector<RawMetric>* samples;
  std::string partial;
  bool too_long = false;

  void Line(std::string_view line) {
    if (auto m = ParsePrometheusLine(line)) samples->push_back(std::move(*m));
  }
  // A line may be split over chunks: after "a 1\nb" the sample a is stored and "b" waits in
  // partial, and a next chunk " 2\n" completes it to "b 2". A line lying whole inside one chunk is
  // parsed in place, without a copy.
  bool Take(std::string_view data) {
    size_t start = 0;
    for (;;) {
      size_t nl = data.find('\n', start);
      if (nl == std::string_view::npos) break;
      if (partial.empty()) {
        Line(data.substr(start, nl - start));
      } else {
        partial.append(data.substr(start, nl - start));
        if (partial.size() > kMaxMetricsLine) return Fail();
        Line(partial);
        partial.clear();
      }
      start = nl + 1;
    }
    partial.append(data.substr(start));
    // Checked on each chunk, so a page that never sends a newline cannot grow partial without
    // bound.
    if (partial.size() > kMaxMetricsLine) return Fail();
    return true;
  }
  bool Fail() {
    too_long = true;
    partial.clear();
    return false;
  }
  void Finish() {
    if (!partial.empty()) Line(partial);
    partial.clear();
  }
};

size_t WriteLines(char* data, size_t size, size_t n, void* user) {
  auto* reader = static_cast<LineReader*>(user);
  // Returning fewer bytes than were offered makes libcurl abort the transfer with
  // CURLE_WRITE_ERROR.
  return reader->Take(std::string_view(data, size * n)) ? size * n : 0;
}


class PrometheusCollector final : public NodeMetricsCollector {
 public:
  explicit PrometheusCollector(log::Logger logger) : logger_(std::move(logger)) {}

  std::map<int32_t, std::vector<RawMetric>> Collect(const Context& ctx, const KafkaBroker* broker,
                                                    const std::vector<BrokerNode>& nodes) const override {
    std::map<int32_t, std::vector<RawMetric>> out;
    if (broker == nullptr || !broker->MetricsConfig) return out;
    const auto& settings = *broker->MetricsConfig;
    const std::string type = Upper(Trim(settings.Type));
    if (type.empty() || type == "JMX") return out;
    if (type != "PROMETHEUS") {
      logger_.Debug("skipping unsupported kafka node metrics type", {log::F("type", type)});
      return out;
    }
    // A negative port falls back to the default too.
    const int64_t port = settings.Port && *settings.Port > 0 ? *settings.Port : kDefaultMetricsPort;
    for (const BrokerNode& n : nodes) {
      // Nodes are read in turn, so three silent ones can take 15 seconds; once the context is
      // done, the nodes read so far are returned.
      if (ctx.Done()) break;
      std::vector<RawMetric> samples = FromNode(ctx, n.host, port, settings.SSL);
      // A node that gave no samples has no entry in the map, rather than an empty one.
      if (!samples.empty()) out[n.id] = std::move(samples);
    }
    return out;
  }

 private:
  std::vector<RawMetric> FromNode(const Context& ctx, const std::string& host, int64_t port, bool ssl) const {
    std::vector<RawMetric> samples;
    std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
    if (!c) {
      logger_.Debug("failed to build prometheus metrics request", {log::F("error", "no HTTP handle")});
      return samples;
    }
    // An IPv6 literal goes into the address in brackets.
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string url =
        std::string(ssl ? "https" : "http") + "://" + shown + ":" + std::to_string(port) + "/metrics";
    long timeout_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kMetricsTimeout).count();
    if (auto left = ctx.Remaining()) {
      // The shorter limit wins: 2 s left gives 2000, 30 s left gives 5000. The floor is 1 because
      // libcurl takes 0 as no time-out at all.
      timeout_ms = std::clamp<long>(
          static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*left).count()), 1, timeout_ms);
    }
    LineReader reader{.samples = &samples, .partial = {}, .too_long = false};
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // libcurl calls the progress function only while this option is 0, so cancellation through ctx
    // depends on it.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CancelWhenDone);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteLines);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reader);
    const CURLcode rc = curl_easy_perform(h);
    // Stays 0 when no response arrived, so a refused connection cannot pass for a success status
    // below.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Tested before rc, because the refused write also surfaces there as a transfer error. Samples
    // from before the long line are kept.
    if (reader.too_long) {
      logger_.Debug("failed to scan prometheus metrics response",
                    {log::F("host", host), log::F("port", port), log::F("error", "a line is longer than 1 MiB")});
      return samples;
    }
    if (rc != CURLE_OK) {
      const std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      // A page that broke off after a success status keeps what was read.
      if (status >= 200 && status <= 299 && !samples.empty()) {
        logger_.Debug("failed to scan prometheus metrics response",
                      {log::F("host", host), log::F("port", port), log::F("error", why)});
        reader.Finish();
        return samples;
      }
      logger_.Debug("failed to fetch prometheus metrics",
                    {log::F("host", host), log::F("port", port), log::F("error", why)});
      return {};
    }
    // Redirects are not followed, so a 302 ends here as well. The body was already parsed while it
    // arrived, and returning an empty vector drops anything an error page happened to yield.
    if (status < 200 || status > 299) {
      logger_.Debug("prometheus metrics endpoint returned non-success status",
                    {log::F("host", host), log::F("port", port), log::F("status", static_cast<int64_t>(status))});
      return {};
    }
    reader.Finish();
    return samples;
  }

  log::Logger logger_;
};

}  // namespace

// Works from both ends: the name from the front, the value from the back, and what lies between
// must be nothing or one braced label block. Blanks inside label values therefore do no harm.
std::optional<RawMetric> ParsePrometheusLine(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  size_t i = 0;
  while (i < line.size() && IsWord(line[i])) ++i;
  if (i == 0) return std::nullopt;
  RawMetric m;
  m.name = std::string(line.substr(0, i));
  // The value is the last token; white space comes before it, and before
  // that either the name's end or the "}" that closes the labels.
  size_t token = line.size();
  while (token > i && !IsSpace(line[token - 1])) --token;
  // Without white space before the value there is no sample: "up" alone stops here.
  if (token == line.size() || token == i) return std::nullopt;
  size_t gap = token;
  while (gap > i && IsSpace(line[gap - 1])) --gap;
  if (gap == token) return std::nullopt;
  const std::string_view value = line.substr(token);
  if (gap > i) {
    // This also turns away timestamps: in "up 5 9" the last token is 9, and the "5" left between
    // is not in braces. A blank between the name and "{" fails too.
    if (line[i] != '{' || line[gap - 1] != '}' || gap - 1 == i) return std::nullopt;
    // For up{a="1"} 5, i is 2 and gap is 9, so 5 characters from index 3 are taken: the text
    // inside the braces. Empty braces give length 0 and no labels.
    m.labels = ParseLabels(line.substr(i + 1, gap - 2 - i));
  }
  auto v = ParseValue(value);
  if (!v) return std::nullopt;
  m.value = *v;
  return m;
}

std::shared_ptr<const NodeMetricsCollector> NewPrometheusCollector(log::Logger logger) {
  return std::make_shared<const PrometheusCollector>(std::move(logger));
}

}  // namespace zevu::kafka
