// Where an output goes, by what OUT names: "-" is standard output; a
// symbolic link is followed and its target written, where the kernel would
// follow it (see FollowLinks); a character device, FIFO or socket is opened
// and written directly (never replaced); a regular file, or a name that
// does not exist yet, is written to a temporary file beside it and renamed
// over it on Commit(), keeping the old file's mode and, where permitted, its
// owner. A block device is refused.
#pragma once

#include <memory>
#include <string>

namespace zvk_host {

class TempFile;

class OutputTarget {
 public:
  enum class Kind { StandardOutput, File, Stream };

  // Throws InputError when the target cannot be opened or made, or when
  // "-" is a terminal and the output is binary (`text` false).
  explicit OutputTarget(const std::string& path, bool text = false);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  Kind kind() const { return kind_; }
  int fd() const { return fd_; }
  // Written from its start and able to seek back: the temporary file,
  // standard output redirected to a file, a device such as /dev/null.
  bool seekable() const { return seekable_; }
  const std::string& path() const { return path_; }
  // File: renames the temporary file over the target. Throws RunError.
  void Commit();

 private:
  std::string path_;
  Kind kind_ = Kind::File;
  std::unique_ptr<TempFile> temp_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
};

// The path a chain of symbolic links ends at (the path itself when it is
// no link, also when the last link dangles). Throws InputError on a loop,
// and for a link in a sticky world-writable directory that belongs neither
// to the caller nor to the directory's owner, as the kernel refuses to
// follow it (fs.protected_symlinks).
std::string FollowLinks(const std::string& path);

// Holds every symbolic link among the directories of `dir` to FollowLinks'
// rule, following them as the kernel would: a link another user planted in
// a sticky world-writable directory on the way throws InputError naming
// the output `what`. A missing part ends the check (nothing is entered).
void CheckDirectoryLinks(const std::string& dir, const std::string& what);

// Makes `dir` and what is missing above it, one directory at a time, each
// one (found or made) checked as CheckDirectoryLinks does before the next
// is made in it. Throws InputError for a planted link, RunError when a
// directory cannot be made (or a file stands in its place).
void MakeDirectories(const std::string& dir, const std::string& what);

// Writes all of `size` bytes, retrying short writes; false on an error
// (errno set). Stops with Interrupted when a stop is requested.
bool WriteAll(int fd, const void* data, std::size_t size);

// Copies everything from `from`'s position on to `to`. Throws RunError
// naming `what` on failure, Interrupted on a stop request.
void CopyAll(int from, int to, const std::string& what);

}  // namespace zvk_host
