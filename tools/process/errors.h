// The two kinds of failure the tool reports: bad input (exit status 2, the
// user can fix the command line or the files) and failures of the run itself
// (exit status 1: the module refused the stream, a write failed).
#pragma once

#include <stdexcept>
#include <string>

namespace zvk_process {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitInterrupted = 130;

class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace zvk_process
