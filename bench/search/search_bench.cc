// Matching compiled search expressions against many message texts.
//
// Generates 100 000 texts of 1 KiB each (a fixed seed, so every run sees the
// same texts), matches several expressions against all of them and prints
// texts/s and MiB/s. As a reference it runs, in the same process, a plain
// case-insensitive substring scan of the same texts for one word: an ASCII
// std::search and an ICU case fold (UTF-8 to UTF-16, u_strFoldCase,
// u_strFindFirst). The ratio is expression throughput / reference throughput.
//
//   search_bench [texts] [rounds] [expression]   (an expression: only that one)
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "libs/common/search/search.h"

namespace {

constexpr size_t kTextSize = 1024;

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

std::vector<std::string> Generate(size_t count) {
  static const char* const kWords[] = {
      "order", "Order", "payment", "PAYMENT", "paid", "failed", "retry", "timeout", "connection",
      "refused", "customer", "id", "status", "accepted", "rejected", "queue", "topic", "kafka",
      "redis", "partition", "offset", "consumer", "producer", "message", "delivered", "ack",
      "user", "session", "token", "shipping", "address", "warehouse", "invoice", "total",
      "amount", "currency", "EUR", "USD", "заказ", "оплачен", "доставка", "сообщение", "ошибка",
      "клиент", "true", "false", "null", "error", "warning", "info", "debug", "trace"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  static const char* const kSeps[] = {" ", " ", " ", ", ", ": ", "\":\"", "_", "-", ".", "\n", "{\"", "\"}"};
  constexpr size_t kSepCount = sizeof(kSeps) / sizeof(kSeps[0]);
  Rng rng;
  std::vector<std::string> texts;
  texts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string t;
    t.reserve(kTextSize);
    for (;;) {
      uint64_t r = rng.Next();
      std::string piece;
      if (r % 7 == 0) {
        piece = std::to_string(r % 1000000);
      } else {
        piece = kWords[(r >> 8) % kCount];
      }
      piece += kSeps[(r >> 24) % kSepCount];
      if (t.size() + piece.size() > kTextSize) break;
      t += piece;
    }
    t.resize(kTextSize, ' ');
    texts.push_back(std::move(t));
  }
  return texts;
}

// One measured job: its best time over the rounds and its hit count.
struct Job {
  std::string name;
  std::function<size_t()> run;
  double best = 1e30;
  size_t hits = 0;
};

// Runs every job once per round, in turn, so that a busy machine slows all
// of them alike and the ratios stay fair; keeps each job's best time.
void RunRounds(std::vector<Job>& jobs, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    for (Job& j : jobs) {
      auto t0 = std::chrono::steady_clock::now();
      j.hits = j.run();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      j.best = std::min(j.best, s);
    }
  }
}

bool AsciiContainsFold(const std::string& text, const std::string& needle_lower) {
  auto it = std::search(text.begin(), text.end(), needle_lower.begin(), needle_lower.end(),
                        [](char a, char b) {
                          return (a >= 'A' && a <= 'Z' ? a | 0x20 : a) == b;
                        });
  return it != text.end();
}

bool IcuContainsFold(const std::string& text, const std::u16string& needle_folded,
                     std::u16string& buf, std::u16string& folded) {
  UErrorCode st = U_ZERO_ERROR;
  int32_t len = 0;
  buf.resize(text.size() + 1);
  u_strFromUTF8(reinterpret_cast<UChar*>(buf.data()), static_cast<int32_t>(buf.size()), &len,
                text.data(), static_cast<int32_t>(text.size()), &st);
  if (U_FAILURE(st)) return false;
  folded.resize(static_cast<size_t>(len) * 3 + 1);
  st = U_ZERO_ERROR;
  int32_t flen = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()),
                               static_cast<int32_t>(folded.size()),
                               reinterpret_cast<const UChar*>(buf.data()), len,
                               U_FOLD_CASE_DEFAULT, &st);
  if (U_FAILURE(st)) return false;
  return u_strFindFirst(reinterpret_cast<const UChar*>(folded.data()), flen,
                        reinterpret_cast<const UChar*>(needle_folded.data()),
                        static_cast<int32_t>(needle_folded.size())) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto g0 = std::chrono::steady_clock::now();
  std::vector<std::string> texts = Generate(count);
  double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
  double mib = static_cast<double>(count * kTextSize) / (1024.0 * 1024.0);
  std::printf("texts: %zu x %zu B (%.1f MiB), generated in %.2f s, best of %d rounds\n\n", count,
              kTextSize, mib, gen, rounds);

  // References: one word, case-insensitive substring, for a word that is
  // in nearly every text (the scan stops early) and for one that is in none
  // (the whole text is scanned). Ratios are taken against the latter.
  std::vector<Job> jobs;
  std::u16string buf, folded;
  for (const char* word : {"payment", "kafkaesque"}) {
    std::string needle = word;
    jobs.push_back({"reference: ascii std::search '" + needle + "'", [&texts, needle] {
                      size_t h = 0;
                      for (const auto& t : texts) h += AsciiContainsFold(t, needle) ? 1 : 0;
                      return h;
                    }});
    std::u16string needle16(needle.begin(), needle.end());
    jobs.push_back({"reference: ICU fold + find '" + needle + "'", [&texts, needle16, &buf, &folded] {
                      size_t h = 0;
                      for (const auto& t : texts) h += IcuContainsFold(t, needle16, buf, folded) ? 1 : 0;
                      return h;
                    }});
  }
  const size_t ascii_ref = 2, icu_ref = 3;

  const char* queries[] = {
      "payment",                                    // one word, substring hit
      "kafkaesque",                                 // one word, no hit: fuzzy over every word
      "ordr & paymnt",                              // typos on both sides of AND
      "paid | failed & retry | \"connection refused\"",
      "заказ & оплачен",
      "\"status accepted\"",                        // phrase, no typing tolerance
  };
  std::vector<const char*> run(std::begin(queries), std::end(queries));
  if (argc > 3) run = {argv[3]};
  for (const char* qt : run) {
    zevu::search::Query q = zevu::search::Compile(qt);
    jobs.push_back({std::string("Compile(") + qt + ")", [&texts, q] {
                      size_t h = 0;
                      for (const auto& t : texts) h += q.Match(t) ? 1 : 0;
                      return h;
                    }});
  }
  RunRounds(jobs, rounds);

  std::printf("%-50s %7s %10s %8s %9s %9s\n", "", "hits", "texts/s", "MiB/s", "vs ascii", "vs icu");
  for (const Job& j : jobs) {
    std::printf("%-50s %7zu %10.0f %8.1f %9.2f %9.2f\n", j.name.c_str(), j.hits, count / j.best,
                mib / j.best, jobs[ascii_ref].best / j.best, jobs[icu_ref].best / j.best);
  }
  std::printf("\nratios: throughput / throughput of the full-scan references ('kafkaesque')\n");
  return 0;
}
