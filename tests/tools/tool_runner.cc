/*
 * Starts a tool as a child process, supplies its standard streams from files or pipes, and
 * collects its output and exit status. Each way of running it prepares file actions, hands them to
 * Spawn, and ends up with a process id that WaitForTool must reap; StartTool leaves that last step
 * to its caller. Captured files live in a ScratchDir, which is deleted on return, so their
 * contents are read into the result first.
 */
#include "tests/tools/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The child gets the test's current environment, so variables set before a run reach the tool.
extern char** environ;

namespace zvk_test {
namespace {

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts program with arguments and the file actions, which it destroys.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            posix_spawn_file_actions_t& actions) {
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The pointers are taken only once args is complete, since growing that vector could move the
  // strings they point into.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Every signal at its default action, as a program started from a
  // terminal has it: a test run as a background job inherits SIGINT and
  // SIGQUIT ignored, which the tool would keep.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The signal set takes effect only with this flag. It also undoes, for the child, the ignored
  // SIGPIPE that RunToolPiped sets in the test process.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn doesn't search PATH, so program must be a path. It returns the error number.
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  // Released before the result is checked, so failure frees them too. The caller must not use the
  // actions again.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot run " + program);
  return pid;
}

}  // namespace

std::string ReadBytes(const std::string& path) { return ReadAll(path); }

ToolResult RunToolPiped(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input) {
  // A tool that stops reading must not end the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  ScratchDir capture;
  std::string errPath = capture.File("stderr");
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the test's own ends. If it held the write end of
  // its own input, it would never see the end of that input. The copies made on 0 and 1 stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Errors go to a file, so there is no third pipe to drain.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  try {
    pid = Spawn(program, arguments, actions);
  } catch (...) {
    close(in[0]);
    close(out[1]);
    throw;
  }
  // The test must drop its copies of the child's ends: with out[1] still open here, the read loop
  // below would never reach the end.
  close(in[0]);
  close(out[1]);
  // The feeder and the reader run side by side, so neither pipe fills up.
  std::thread feeder([fd = in[1], &input] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fd, input.data() + done, input.size() - done);
      // A tool that has closed its input makes the write fail, which ends the feeding without an
      // error.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // This close tells the tool that its input is over.
    close(fd);
  });
  ToolResult result;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // The thread refers to the caller's input, so it must finish before this function returns.
  feeder.join();
  result.exitStatus = WaitForTool(pid);
  // Read after the tool has exited, so the text is complete.
  result.err = ReadAll(errPath);
  return result;
}

// The two empty paths mean no input and captured output.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  return RunToolRedirected(program, arguments, "", "");
}

ToolResult RunToolRedirected(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& stdinPath, const std::string& stdoutPath) {
  ScratchDir capture;
  std::string outPath = capture.File("stdout");
  std::string errPath = capture.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(),
                                   O_RDONLY, 0);
  if (stdoutPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else {
    // Neither created nor truncated: the file must exist, and what it holds stays until
    // overwritten.
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_RDWR, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const pid_t pid = Spawn(program, arguments, actions);
  ToolResult result;
  result.exitStatus = WaitForTool(pid);
  result.out = stdoutPath.empty() ? ReadAll(outPath) : "";
  result.err = ReadAll(errPath);
  return result;
}

// Returns at once with the process id. The caller passes it to WaitForTool, without which the
// finished child would remain as a zombie.
int StartTool(const std::string& program, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  return Spawn(program, arguments, actions);
}

int WaitForTool(int pid) {
  int status = 0;
  // A signal caught during the wait only restarts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool ended by a signal gives -1, which no normal exit status can be.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zvk-tool-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, as a destructor must not let an
  // exception out.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zvk_test
