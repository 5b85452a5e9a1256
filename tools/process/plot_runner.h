// Runs the plot scripts of tools/plot with Debian's Python, /usr/bin/python3
// (never whichever python3 comes first on the PATH), without a shell.
#pragma once

#include <string>
#include <vector>

namespace zvk_process {

inline constexpr const char* kPython = "/usr/bin/python3";

// Empty when /usr/bin/python3 imports matplotlib and numpy, else a line
// saying what is missing and how to install it.
std::string PlotToolsMissing();

// Runs `script` with `arguments`; `stdinFd` and `stdoutFd`, when not -1,
// become the script's standard input and output. Returns false, after
// saying why on stderr, when it cannot run or fails. A stop request ends
// the script and throws Interrupted.
bool RunPlotScript(const std::string& script, const std::vector<std::string>& arguments,
                   int stdinFd = -1, int stdoutFd = -1);

}  // namespace zvk_process
