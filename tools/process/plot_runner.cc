/*
 * Draws plots by running a Python script as a child process and turning its outcome into a bool,
 * an error line or an exception. PlotToolsMissing probes the imports ahead of time, and
 * RunPlotScript finds and runs the real script. Both go through RunPython, which keeps a failed
 * start (-2) apart from a script that ran and failed.
 */
#include "tools/process/plot_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "tools/process/host_layer.h"

extern char** environ;

namespace zvk_process {
namespace {

#ifndef ZVK_PLOT_DIR
// A relative directory such as this default is resolved against the working directory.
#define ZVK_PLOT_DIR "tools/plot"
#endif
#ifndef ZVK_INSTALLED_PLOT_DIR
#define ZVK_INSTALLED_PLOT_DIR "share/zvktech/plot"
#endif

// An installed zvk-process (PREFIX/bin) finds the scripts in
// PREFIX/share/zvktech/plot; a build run in place in the source tree.
std::string ScriptPath(const std::string& script) {
  std::vector<char> self(4096, '\0');
  // readlink adds no terminator, so the string below is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length > 0) {
    std::string exe(self.data(), static_cast<std::size_t>(length));
    std::size_t slash = exe.find_last_of('/');
    // With the default directory, /usr/bin/zvk-process gives /usr/bin/../share/zvktech/plot/ and
    // the script's name.
    std::string installed = exe.substr(0, slash == std::string::npos ? 0 : slash) +
                            "/../" ZVK_INSTALLED_PLOT_DIR "/" + script;
    if (access(installed.c_str(), R_OK) == 0) return installed;
  }
  return std::string(ZVK_PLOT_DIR) + "/" + script;
}

// Spawns /usr/bin/python3 with `args` (after the interpreter's name) and
// waits; returns the exit status, -1 when it did not exit normally, or
// -2 with `spawnError` set when it could not start.
int RunPython(const std::vector<std::string>& arguments, int stdinFd, int stdoutFd, bool silent,
              int* spawnError) {
  std::vector<std::string> args{kPython};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change or go away before
  // posix_spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (silent) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so `status`, not errno, goes to the caller.
  int status = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    *spawnError = status;
    return -2;
  }
  int exitStatus = 0;
  while (waitpid(pid, &exitStatus, 0) < 0) {
    if (errno != EINTR) return -1;
    // A signal that asks for no stop just resumes the wait. On a stop the child is ended and
    // reaped before the throw, so no zombie stays behind.
    if (StopSignal() != 0) {
      kill(pid, SIGTERM);
      while (waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
      }
      ThrowIfStopped();
    }
  }
  return WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
}

}  // namespace

std::string PlotToolsMissing() {
  int spawnError = 0;
  int status = RunPython({"-c", "import matplotlib, numpy"}, -1, -1, true, &spawnError);
  // A failed import makes Python exit with a nonzero status, which leads to the last message.
  if (status == 0) return "";
  if (status == -2) {
    return std::string("plots need ") + kPython + " (" + std::strerror(spawnError) +
           "); install Debian's python3-matplotlib";
  }
  return std::string("plots need matplotlib and numpy for ") + kPython +
         "; install Debian's python3-matplotlib (apt-get install python3-matplotlib)";
}

bool RunPlotScript(const std::string& script, const std::vector<std::string>& arguments,
                   int stdinFd, int stdoutFd) {
  std::string path = ScriptPath(script);
  // Checked here so that a missing script gets its own message instead of Python's.
  if (access(path.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "zvk-process: plot not drawn: %s not found\n", path.c_str());
    return false;
  }
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  int spawnError = 0;
  int status = RunPython(args, stdinFd, stdoutFd, false, &spawnError);
  if (status == -2) {
    std::fprintf(stderr, "zvk-process: plot not drawn: cannot run %s: %s\n", kPython,
                 std::strerror(spawnError));
    return false;
  }
  // The script's stderr is not silenced, so its own error text can appear before this line.
  if (status != 0) {
    std::fprintf(stderr, "zvk-process: plot not drawn: %s failed\n", script.c_str());
    return false;
  }
  return true;
}

}  // namespace zvk_process
