#include "tools/live/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/errors.h"

namespace zvk_live {

namespace {

using Clock = std::chrono::steady_clock;

// Events taken from the epoll set per pass; more wait for the next pass.
constexpr int kEventsPerPass = 32;

bool AddressOf(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The path must leave room for its terminating zero; a cut-off path would name another socket.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The socket's directory is this user's own and private; a directory
// another user made in its place (in /tmp) is refused, not used.
bool IsOwnPrivateDirectory(const std::string& dir) {
  struct stat info {};
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

// Sends all of `text` without waiting: a reply is a few hundred bytes,
// which a socket's buffer takes whole; a client that does not read it
// loses it.
void SendNow(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Watch(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
    throw zvk_host::RunError(std::string("epoll: ") + std::strerror(errno));
  }
}

}  // namespace

std::string ControlSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zvk-live/control";
  // As tmux does without a runtime directory: one private directory per
  // user in /tmp, which must be this user's own (IsOwnPrivateDirectory).
  return "/tmp/zvk-live-" + std::to_string(geteuid()) + "/control";
}

ControlServer::ControlServer(const std::string& path) : path_(path) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) throw zvk_host::RunError("socket path too long: " + path);
  const std::string dir = DirectoryOf(path);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw zvk_host::RunError("cannot create " + dir + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    throw zvk_host::RunError(dir + " is not a directory of this user");
  }
  chmod(dir.c_str(), 0700);
  const std::string lockPath = dir + "/lock";
  lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_ < 0) throw zvk_host::RunError("cannot open " + lockPath + ": " + std::strerror(errno));
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(lock_);
    lock_ = -1;
    if (error == EWOULDBLOCK)
      throw zvk_host::RunError("zvk-live is already running (" + path + ")");
    throw zvk_host::RunError("cannot lock " + lockPath + ": " + std::strerror(error));
  }
  // Whoever held the lock before has stopped: a socket there is stale.
  unlink(path.c_str());
  auto fail = [this](const std::string& what) {
    const std::string reason = std::strerror(errno);
    for (int fd : {listen_, epoll_, timer_, lock_}) {
      if (fd >= 0) close(fd);
    }
    throw zvk_host::RunError(what + ": " + reason);
  };
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) fail("socket");
  // The socket is created owner-only, whatever the umask.
  mode_t mask = umask(0177);
  int bound = bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(mask);
  if (bound != 0 || listen(listen_, 8) != 0) fail("cannot listen on " + path);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) fail("epoll");
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_ < 0) fail("timerfd");
  Watch(epoll_, listen_);
  Watch(epoll_, timer_);
}

ControlServer::~ControlServer() {
  for (auto& [fd, client] : clients_) close(fd);
  close(timer_);
  close(epoll_);
  close(listen_);
  // The lock is still held: the socket is this instance's.
  unlink(path_.c_str());
  close(lock_);
}

void ControlServer::Serve(const std::function<std::string(const std::string&)>& handle) {
  epoll_event events[kEventsPerPass];
  const int count = epoll_wait(epoll_, events, kEventsPerPass, 0);
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listen_) {
      Accept();
    } else if (fd == timer_) {
      std::uint64_t expirations = 0;
      (void)!read(timer_, &expirations, sizeof expirations);
    } else if (auto it = clients_.find(fd); it != clients_.end()) {
      if (Read(fd, it->second, handle)) Close(fd);
    }
  }
  const auto now = Clock::now();
  std::vector<int> overdue;
  for (const auto& [fd, client] : clients_) {
    if (client.deadline <= now) overdue.push_back(fd);
  }
  for (int fd : overdue) Close(fd);
  ArmTimer();
}

void ControlServer::Accept() {
  for (;;) {
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // none waiting (EAGAIN), or one that gave up
    if (clients_.size() >= kMaxConnections) {
      SendNow(fd, "error: busy with other clients, try again\n");
      close(fd);
      continue;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      close(fd);
      continue;
    }
    clients_[fd] = Client{{}, Clock::now() + kRequestDeadline};
  }
}

bool ControlServer::Read(int fd, Client& client,
                         const std::function<std::string(const std::string&)>& handle) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    const bool ended = n <= 0;
    if (!ended) client.received.append(buffer, static_cast<std::size_t>(n));
    const std::size_t newline = client.received.find('\n');
    if (newline == std::string::npos && !ended && client.received.size() <= kMaxRequestBytes) {
      continue;
    }
    // A line, the end of the stream, or more than a request may hold.
    const std::string request = client.received.substr(0, newline);
    std::string reply;
    if (request.size() > kMaxRequestBytes) {
      reply = "error: a request is at most " + std::to_string(kMaxRequestBytes) + " bytes";
    } else if (request.find('\0') != std::string::npos) {
      reply = "error: a request holds no NUL byte";
    } else if (ended && request.empty()) {
      return true;  // gone without a word
    } else {
      reply = handle(request);
    }
    SendNow(fd, reply + "\n");
    return true;
  }
}

void ControlServer::Close(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  clients_.erase(fd);
}

void ControlServer::ArmTimer() {
  itimerspec when{};
  if (!clients_.empty()) {
    auto first = Clock::time_point::max();
    for (const auto& [fd, client] : clients_) first = std::min(first, client.deadline);
    const auto wait = std::max(std::chrono::nanoseconds(1), first - Clock::now());
    when.it_value.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(wait.count() % 1000000000);
  }
  timerfd_settime(timer_, 0, &when, nullptr);
}

std::optional<std::string> SendRequest(const std::string& path, const std::string& request) {
  sockaddr_un address;
  if (!AddressOf(path, &address) || !IsOwnPrivateDirectory(DirectoryOf(path))) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  const auto deadline = Clock::now() + kReplyDeadline;
  auto noAnswer = [&](const std::string& why) {
    close(fd);
    return zvk_host::RunError("zvk-live at " + path + " did not answer (" + why + ")");
  };
  const std::string line = request + "\n";
  std::size_t sent = 0;
  std::string reply;
  // The reply is whole when the server closes the connection after its
  // last line; a status reply has several.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      throw noAnswer("no reply within " + std::to_string(kReplyDeadline.count()) + " ms");
    }
    pollfd watch{fd, static_cast<short>(POLLIN | (sent < line.size() ? POLLOUT : 0)), 0};
    const int ready = poll(&watch, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw noAnswer(std::strerror(errno));
    if (ready == 0) continue;
    if (sent < line.size() && (watch.revents & POLLOUT) != 0) {
      const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // A server that refused the request before its end stops reading;
      // its reply still waits to be read.
      if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) sent = line.size();
      if (n < 0 && errno != EINTR && errno != EAGAIN && sent < line.size()) {
        throw noAnswer(std::strerror(errno));
      }
    }
    if ((watch.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A server that closed with part of the request unread resets the
    // connection after its reply.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) break;
    if (n < 0) throw noAnswer(std::strerror(errno));
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  if (reply.empty() || reply.back() != '\n') throw noAnswer("it closed the connection");
  close(fd);
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

}  // namespace zvk_live
