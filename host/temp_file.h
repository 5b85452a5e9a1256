// Temporary files: one beside a target path, renamed over the target on
// commit and removed otherwise; and anonymous ones that vanish when closed.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace zvk_host {

struct RegisteredFile;

class TempFile {
 public:
  // Creates "<dir>/.<name>.XXXXXX" beside `target`; throws InputError when
  // that is impossible (no such directory, no permission). With `existing`
  // (the target's status), the file gets the target's mode and, where the
  // system permits, its owner and group; otherwise the mode a new file
  // gets under the umask.
  explicit TempFile(const std::string& target, const struct stat* existing = nullptr);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Syncs the file, renames it over the target and syncs the directory, so
  // that the target is the whole file or the old one after a power cut;
  // throws RunError.
  void Commit();

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
  RegisteredFile* slot_ = nullptr;  // in the list RemoveTemporaryFilesNow() reads
};

// The longest name of a directory entry (NAME_MAX of Linux's file systems),
// and what a temporary file's name adds to its target's: the leading dot
// and ".XXXXXX", mkstemp's six random characters.
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kTemporarySuffixLength = 6;
inline constexpr std::size_t kTemporaryExtraLength = 2 + kTemporarySuffixLength;

// The mkstemp pattern of the temporary file beside a target named `name`:
// ".NAME.XXXXXX", NAME cut short where the whole would not fit in a name.
std::string TemporaryNameFor(const std::string& name);
// Whether directory entry `entry` is such a temporary file of `name`.
bool IsTemporaryNameOf(const std::string& entry, const std::string& name);

// Removes the temporary file of every TempFile that is neither committed
// nor destroyed. Async-signal-safe: for the handler of a signal that ends
// the process without unwinding (an abort inside a library).
void RemoveTemporaryFilesNow();

// A read-write file in $TMPDIR (or /tmp) that has no name: it is removed
// when its descriptor is closed, however the process ends. Throws RunError.
int OpenAnonymousFile();

}  // namespace zvk_host
