// A driver program that never says hello: it notes its process id beside
// itself (<program>.pid), prints a line with a password on its standard
// error, and then waits, ignoring SIGTERM and the end of its standard input,
// so only a kill ends it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

int main() {
  signal(SIGTERM, SIG_IGN);
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  std::ofstream(exe.string() + ".pid") << getpid() << "\n";
  std::fprintf(stderr, "dialing postgres://app:hunter2@db:5432/x\n");
  std::fflush(stderr);
  for (;;) pause();
}
