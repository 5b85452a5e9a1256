#include "host/temp_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/errors.h"
#include "host/messages.h"

namespace zvk_host {

// One temporary file's path, for RemoveTemporaryFilesNow().
struct RegisteredFile {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};

namespace {

// umask can only be read by setting it, which races with another thread
// creating a file; it is read once, when the first temporary file is made.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

// The paths of the temporary files in existence, for a handler of a signal
// that ends the process at once, where no destructor runs. Lock-free, so
// that the handler may read it: a slot is 0 free, 1 being filled, 2 held.
// The slots come in tables chained as they are needed, never freed, so
// that any number of files at once (a batch's workers) is covered.
constexpr int kFilesPerTable = 64;
struct RegisteredTable {
  RegisteredFile files[kFilesPerTable];
  std::atomic<RegisteredTable*> next{nullptr};
};
RegisteredTable firstTable;
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<RegisteredTable*>::is_always_lock_free);

RegisteredFile* Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (RegisteredTable* table = &firstTable;;) {
    for (RegisteredFile& file : table->files) {
      int expected = 0;
      if (!file.state.compare_exchange_strong(expected, 1)) continue;
      std::memcpy(file.path, path.c_str(), path.size() + 1);
      file.state.store(2, std::memory_order_release);
      return &file;
    }
    RegisteredTable* next = table->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      auto* fresh = new (std::nothrow) RegisteredTable;
      if (fresh == nullptr) return nullptr;  // the destructor still removes it
      // Another thread may have chained one meanwhile: then that one is used.
      if (table->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) {
        next = fresh;
      } else {
        delete fresh;
      }
    }
    table = next;
  }
}

void Unregister(RegisteredFile* file) {
  if (file != nullptr) file->state.store(0, std::memory_order_release);
}

// Makes a rename in the directory of `path` durable. Some file systems
// cannot sync a directory (EINVAL): there the rename is as durable as they
// make it.
void SyncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw RunError("cannot sync the directory of " + Quoted(path) + ": " + std::strerror(errno));
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  if (!synced) {
    throw RunError("cannot sync the directory of " + Quoted(path) + ": " + std::strerror(error));
  }
}

}  // namespace

void RemoveTemporaryFilesNow() {
  for (RegisteredTable* table = &firstTable; table != nullptr;
       table = table->next.load(std::memory_order_acquire)) {
    for (RegisteredFile& file : table->files) {
      if (file.state.load(std::memory_order_acquire) == 2) unlink(file.path);
    }
  }
}

std::string TemporaryNameFor(const std::string& name) {
  const std::size_t kept = std::min(name.size(), kMaxNameLength - kTemporaryExtraLength);
  return "." + name.substr(0, kept) + ".XXXXXX";
}

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
  if (entry.size() < kTemporaryExtraLength + 1 || entry[0] != '.') return false;
  const std::size_t dot = entry.size() - kTemporarySuffixLength - 1;
  if (entry[dot] != '.') return false;
  const std::string prefix = entry.substr(1, dot - 1);
  // A name too long for the suffix is cut to fit.
  return prefix == name || (entry.size() == kMaxNameLength && name.starts_with(prefix));
}

TempFile::TempFile(const std::string& target, const struct stat* existing) : target_(target) {
  std::size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + TemporaryNameFor(name);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // Signals wait while the file is made and listed, so that a handler never
  // runs while a file exists that it does not know of.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  const int error = errno;
  if (fd_ >= 0) slot_ = Register(buffer.data());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) throw InputError("cannot write " + Quoted(target) + ": " + std::strerror(error));
  path_ = buffer.data();
  if (existing != nullptr) {
    // Owner first: changing it clears the set-user and set-group bits,
    // which the mode then restores. Without the privilege the file stays
    // ours, as a rewritten file would.
    if (fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
      (void)!fchown(fd_, static_cast<uid_t>(-1), existing->st_gid);
    }
    fchmod(fd_, existing->st_mode & 07777);
  } else {
    // mkstemp makes the file private; give it the permissions a new file
    // would get under the current umask.
    fchmod(fd_, 0666 & ~ProcessUmask());
  }
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(path_.c_str());
  Unregister(slot_);
}

void TempFile::Commit() {
  // The file's data reaches the disk before its name does, and the new name
  // before the output counts as done: an output that is there is whole,
  // also after a power cut.
  if (fd_ >= 0) {
    const bool synced = fsync(fd_) == 0;
    const int error = errno;
    if (close(fd_) != 0 || !synced) {
      fd_ = -1;
      throw RunError("cannot write " + Quoted(target_) + ": " +
                     std::strerror(synced ? errno : error));
    }
    fd_ = -1;
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0) {
    throw RunError("cannot rename the temporary file to " + Quoted(target_) + ": " +
                   std::strerror(errno));
  }
  committed_ = true;
  Unregister(slot_);
  slot_ = nullptr;
  SyncDirectoryOf(target_);
}

int OpenAnonymousFile() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = dir + "/zvk-process-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    throw RunError("cannot make a temporary file in " + Quoted(dir) + ": " + std::strerror(errno));
  }
  unlink(buffer.data());
  return fd;
}

}  // namespace zvk_host
