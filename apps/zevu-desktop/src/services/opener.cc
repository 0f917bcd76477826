/*
 * Runs the launchers' programs directly, without a shell, so the target needs no quoting. Only a
 * failure to start moves on to the next launcher; once one runs, its exit decides the result.
 */
#include "apps/zevu-desktop/src/services/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace zevu::desktop {

const std::vector<Launcher>& DefaultLaunchers() {
  static const std::vector<Launcher> launchers = {
      {"xdg-open", {}}, {"gio", {"open"}}, {"gnome-open", {}}, {"kde-open", {}}};
  return launchers;
}

std::expected<void, std::string> OpenWithSystem(const std::string& target, const std::vector<Launcher>& launchers) {
  std::string last = "no launcher to try";
  for (const Launcher& l : launchers) {
    std::vector<std::string> words{l.program};
    words.insert(words.end(), l.args.begin(), l.args.end());
    words.push_back(target);
    std::vector<char*> argv;
    // The pointers refer into `words`, so it must be complete by now: a later push_back could move
    // the strings. For gio this gives "gio", "open", the target, null.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    // Returns the error number itself and does not report through errno.
    int rc = posix_spawnp(&pid, l.program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      last = fmt::format("{}: {}", l.program, std::strerror(rc));
      continue;
    }
    int status = 0;
    // Reaps the child, so no zombie stays behind; a wait interrupted by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return std::unexpected(fmt::format("{}: {}", l.program, std::strerror(errno)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status)) return std::unexpected(fmt::format("{} завершился с кодом {}", l.program, WEXITSTATUS(status)));
    return std::unexpected(fmt::format("{} остановлен сигналом {}", l.program, WTERMSIG(status)));
  }
  return std::unexpected(last);
}

}  // namespace zevu::desktop
