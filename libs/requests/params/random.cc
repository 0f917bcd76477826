/*
 * Turns a 64-bit generator per thread into uniform draws and fills secure bytes from the kernel.
 * Below touches only the calling thread's generator, so it needs no lock; SecureBytes never uses
 * that generator, whose output is predictable.
 */
#include "libs/requests/params/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace zevu::params {
namespace {

std::mt19937_64& ThreadGenerator() {
  thread_local std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  return gen;
}

class System final : public Random {
 public:
  uint64_t Below(uint64_t n) override {
    // Lemire's method: a multiply, and a retry only for the few draws that
    // would make the low results more likely.
    std::mt19937_64& gen = ThreadGenerator();
    unsigned __int128 m = static_cast<unsigned __int128>(gen()) * n;
    uint64_t low = static_cast<uint64_t>(m);
    if (low < n) {
      // Unsigned 0 - n wraps, so this is 2^64 mod n. For n = 3 it is 1: only a low half of 0 is
      // redrawn.
      const uint64_t threshold = (0 - n) % n;
      while (low < threshold) {
        m = static_cast<unsigned __int128>(gen()) * n;
        low = static_cast<uint64_t>(m);
      }
    }
    return static_cast<uint64_t>(m >> 64);
  }

  Status SecureBytes(std::span<uint8_t> out) override {
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked, hence the loop.
    while (done < out.size()) {
      ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return Fail(Error(std::string("system random source: ") + std::strerror(errno)));
      }
      done += static_cast<size_t>(got);
    }
    return {};
  }
};

}  // namespace

Random& SystemRandom() {
  static System system;
  return system;
}

}  // namespace zevu::params
