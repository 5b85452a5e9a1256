// Runs a built tool as a separate process, without a shell, and collects
// its exit status and output; and a scratch directory per test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zvk_test {

struct ToolResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments);

// As RunTool, with standard input read from `stdinPath` and standard output
// opened read-write on `stdoutPath`, not truncated, as a shell's < and 1<>
// do; an empty path leaves that stream as RunTool has it (`out` is empty
// for a redirected standard output).
ToolResult RunToolRedirected(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& stdinPath, const std::string& stdoutPath);

// As RunTool, with standard input and output pipes: `input` is fed to the
// tool's standard input, and what it writes to standard output comes back
// in `out`, as in a shell pipeline.
ToolResult RunToolPiped(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input);

// Starts a tool with its output discarded and returns its process id;
// WaitForTool returns the exit status (-1 unless it exited normally).
int StartTool(const std::string& program, const std::vector<std::string>& arguments);
int WaitForTool(int pid);

inline ToolResult RunProcessTool(const std::vector<std::string>& arguments) {
  return RunTool(ZVK_PROCESS_PATH, arguments);
}

// The whole content of a file, as bytes.
std::string ReadBytes(const std::string& path);

// A fresh directory under /tmp, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace zvk_test
