// Bounded-memory summaries of a stream, for the topic analysis: quantiles
// of integers (a KLL sketch) and the number of distinct byte strings (a
// HyperLogLog sketch). Neither is safe for concurrent use; each belongs to
// one reader.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace zevu::kafka {

// A KLL quantile sketch of 64-bit integers (Karnin, Lang and Liberty):
// levels of compactors, level h holding items of weight 2^h; a full level
// is sorted and every other item (from a random start) moves up a level.
// Level capacities shrink by 2/3 going down from the top, never below m.
// With k = 200 a quantile's normalised rank is within kKllRankError of the
// asked one with 99% confidence; below k items nothing is compacted and
// every answer is exact.
inline constexpr double kKllRankError = 0.0165;

class KllSketch {
 public:
  explicit KllSketch(int k = 200, int m = 8);

  void Update(int64_t value);
  uint64_t count() const { return n_; }
  bool empty() const { return n_ == 0; }
  // The smallest retained value whose share of the stream at or below it
  // (inclusive) reaches `rank` (0 to 1); 0 for an empty sketch.
  int64_t Quantile(double rank) const;
  // Items kept, for tests of the memory bound.
  size_t retained() const;

 private:
  size_t LevelCapacity(size_t level) const;
  void Compress();

  int k_, m_;
  uint64_t n_ = 0;
  uint64_t rng_;
  std::vector<std::vector<int64_t>> levels_;
  std::vector<size_t> caps_;  // each level's capacity, for levels_.size() levels
  size_t capacity_ = 0;       // their sum
  size_t size_ = 0;
};

// A HyperLogLog distinct-count sketch with 2^12 registers of 4 bits each
// (values kept relative to the smallest register; the rare larger ones
// in an exception table), fed with a 64-bit hash of each item. Estimated
// with Ertl's improved estimator, which needs no bias tables: a relative
// standard error of about kHllRelativeError at every cardinality.
inline constexpr double kHllRelativeError = 1.04 / 64.0;  // 1.04 / sqrt(4096)

class HllSketch {
 public:
  static constexpr int kLgK = 12;
  static constexpr size_t kRegisters = size_t{1} << kLgK;

  HllSketch();
  void Update(std::string_view bytes);
  void UpdateHash(uint64_t hash);
  double Estimate() const;

 private:
  uint8_t Get(size_t i) const;
  void Put(size_t i, uint8_t value);

  // Two registers a byte; a register holds its value minus cur_min_, 15
  // meaning "look in exceptions_".
  std::vector<uint8_t> nibbles_;
  std::map<uint16_t, uint8_t> exceptions_;
  uint8_t cur_min_ = 0;
  size_t at_cur_min_ = kRegisters;
};

// The 64-bit hash the HyperLogLog sketch uses.
uint64_t Hash64(std::string_view bytes);

}  // namespace zevu::kafka
