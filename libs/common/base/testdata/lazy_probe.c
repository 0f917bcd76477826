/* A library for the test of libraries loaded on first call
   (lazy_library_test.cc): functions whose arguments travel every way the
   calling convention has (integer and vector registers, the stack, a
   variadic list, a result returned through memory). */
#include <stdarg.h>
#include <stdio.h>

struct ZevuProbeLongs {
  long a, b, c;
};

static int loads;

__attribute__((constructor)) static void Loaded(void) { ++loads; }

int ZevuProbeLoads(void) { return loads; }

long ZevuProbeSum8(long a, long b, long c, long d, long e, long f, long g, long h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double ZevuProbeMix(int a, double x, float y, long b, double z, double w, double v, double u, double t,
                      double s, double r) {
  return a + x * 2 + y * 3 + (double)b * 4 + z * 5 + w * 6 + v * 7 + u * 8 + t * 9 + s * 10 + r * 11;
}

int ZevuProbeFormat(char* out, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(out, size, format, ap);
  va_end(ap);
  return n;
}

struct ZevuProbeLongs ZevuProbeTriple(long x) {
  struct ZevuProbeLongs t = {x, x * 10, x * 100};
  return t;
}
