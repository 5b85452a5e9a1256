#include "host/output_target.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/messages.h"
#include "host/temp_file.h"

namespace zvk_host {
namespace {

constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int OpenForWriting(const std::string& path) {
  for (;;) {
    // A FIFO blocks here until a reader opens it; a signal ends the wait.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR)
      throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    ThrowIfInterrupted();
  }
}

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    throw InputError("cannot write " + Quoted(path) + ": socket path too long");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    int error = errno;
    close(fd);
    throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(error));
  }
  return fd;
}

// libsndfile can seek back over what it wrote: a file written from its
// start, or a device that seeks (/dev/null); not a pipe or a terminal.
bool SeeksFromStart(int fd) { return lseek(fd, 0, SEEK_CUR) == 0; }

// The kernel's protected_symlinks rule, which cannot step in when the tool
// reads a link and renames over its target: a link in a sticky
// world-writable directory (/tmp) is followed only when it belongs to the
// caller or to the directory's owner, so that a link another user planted
// there cannot make the caller overwrite a file of its choosing.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
  if (linkStatus.st_uid == geteuid()) return true;
  const std::string dir = DirectoryOf(link);
  struct stat dirStatus {};
  if (stat(dir.empty() ? "." : dir.c_str(), &dirStatus) != 0) return false;
  const bool shared = (dirStatus.st_mode & S_ISVTX) != 0 && (dirStatus.st_mode & S_IWOTH) != 0;
  return !shared || dirStatus.st_uid == linkStatus.st_uid;
}

InputError PlantedLink(const std::string& path, const std::string& link) {
  return InputError("cannot write " + Quoted(path) + ": the symbolic link " + Quoted(link) +
                    " in a sticky world-writable directory belongs to another user");
}

// The directory `dir` component by component, as the kernel resolves it,
// each symbolic link on the way held to MayFollow. With `create`, missing
// directories are made (mode 0777 under the umask) as they are reached, so
// that none is entered before it is checked. `what` names the output in
// messages. Returns false when a component is missing (without `create`).
bool WalkDirectory(const std::string& dir, bool create, const std::string& what) {
  std::string resolved;
  if (!dir.starts_with('/')) {
    std::vector<char> cwd(PATH_MAX);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
      throw InputError("cannot write " + Quoted(what) + ": " + std::strerror(errno));
    }
    resolved = cwd.data();
  }
  std::vector<std::string> pending;  // the components still to walk, last first
  auto push = [&pending](const std::string& path) {
    std::size_t end = path.size();
    while (end > 0) {
      const std::size_t slash = path.rfind('/', end - 1);
      const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (end > start) pending.push_back(path.substr(start, end - start));
      if (slash == std::string::npos) break;
      end = slash;
    }
  };
  push(dir);
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      resolved.erase(std::min(resolved.size(), resolved.find_last_of('/')));
      continue;
    }
    const std::string candidate = resolved + "/" + part;
    struct stat st {};
    if (lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        throw InputError("cannot write " + Quoted(what) + ": " + std::strerror(errno));
      }
      if (!create) return false;
      if (mkdir(candidate.c_str(), 0777) != 0 && errno != EEXIST) {
        throw RunError("cannot make the directory " + Quoted(candidate) + ": " +
                       std::strerror(errno));
      }
      pending.push_back(part);  // made, by this run or another: check it as found
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (create && !S_ISDIR(st.st_mode)) {
        throw RunError("cannot make the directory " + Quoted(candidate) + ": " +
                       std::strerror(ENOTDIR));
      }
      resolved = candidate;
      continue;
    }
    if (!MayFollow(candidate, st)) throw PlantedLink(what, candidate);
    if (++links > kMaxLinks) {
      throw InputError("cannot write " + Quoted(what) + ": too many levels of symbolic links");
    }
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(candidate.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) throw InputError("cannot write " + Quoted(what) + ": " + std::strerror(errno));
    const std::string target(buffer.data(), static_cast<std::size_t>(length));
    if (target.starts_with('/')) resolved.clear();
    push(target);
  }
  return true;
}

}  // namespace

void CheckDirectoryLinks(const std::string& dir, const std::string& what) {
  WalkDirectory(dir, false, what);
}

void MakeDirectories(const std::string& dir, const std::string& what) {
  WalkDirectory(dir, true, what);
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < kMaxLinks; ++depth) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (!MayFollow(current, st)) throw PlantedLink(path, current);
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t length = readlink(current.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return current;
    std::string target(buffer.data(), static_cast<std::size_t>(length));
    current = target.starts_with('/') ? target : DirectoryOf(current) + target;
  }
  throw InputError("cannot write " + Quoted(path) + ": too many levels of symbolic links");
}

OutputTarget::OutputTarget(const std::string& path, bool text) : path_(path) {
  if (path.empty()) throw InputError("an output needs a name (or - for standard output)");
  if (path == "-") {
    // Binary data would garble the terminal, as gzip also refuses.
    if (!text && isatty(STDOUT_FILENO) == 1) {
      throw InputError("standard output is a terminal; redirect it or name a file for -");
    }
    kind_ = Kind::StandardOutput;
    fd_ = STDOUT_FILENO;
    seekable_ = SeeksFromStart(fd_);
    return;
  }
  // Every directory on the way is held to the rule FollowLinks applies to
  // the last component, before and after the links of that one.
  CheckDirectoryLinks(DirectoryOf(path), path);
  const std::string target = FollowLinks(path);
  if (target != path) CheckDirectoryLinks(DirectoryOf(target), path);
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT)
      throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    temp_ = std::make_unique<TempFile>(target);
  } else if (S_ISREG(st.st_mode)) {
    // The rename would replace a file we may not write; refuse as writing
    // it in place would.
    if (access(target.c_str(), W_OK) != 0) {
      throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    }
    temp_ = std::make_unique<TempFile>(target, &st);
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    kind_ = Kind::Stream;
    fd_ = OpenForWriting(target);
    ownsFd_ = true;
    seekable_ = SeeksFromStart(fd_);
  } else if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::Stream;
    fd_ = ConnectSocket(target);
    ownsFd_ = true;
  } else if (S_ISDIR(st.st_mode)) {
    throw InputError(Quoted(path) + " is a directory");
  } else {
    throw InputError("cannot write " + Quoted(path) + ": a block device is not written");
  }
  if (temp_) {
    kind_ = Kind::File;
    fd_ = temp_->fd();
    seekable_ = true;
  }
}

OutputTarget::~OutputTarget() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
  // temp_ removes the temporary file unless it was committed.
}

void OutputTarget::Commit() {
  if (temp_) {
    temp_->Commit();
    fd_ = -1;
    return;
  }
  if (ownsFd_) {
    int status = close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    if (status != 0) throw RunError("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno != EINTR) return false;
      ThrowIfInterrupted();
      continue;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void CopyAll(int from, int to, const std::string& what) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ThrowIfStopped();
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      ThrowIfInterrupted();
      continue;
    }
    if (got < 0) throw RunError("cannot write " + what + ": " + std::strerror(errno));
    if (got == 0) return;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
      throw RunError("cannot write " + what + ": " + std::strerror(errno));
    }
  }
}

}  // namespace zvk_host
