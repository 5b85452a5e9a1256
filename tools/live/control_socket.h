// The control socket of a running zvk-live: a Unix stream socket in
// $XDG_RUNTIME_DIR/zvk-live/ (or /tmp/zvk-live-UID/ without it) that only
// its owner can reach (directory 0700, socket 0600). A client sends one
// request line and reads one reply line.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zvk_live {

// The longest request line, without its newline.
inline constexpr std::size_t kMaxRequestBytes = 4096;
// Clients served at once; one more is told "error: busy" and closed.
inline constexpr std::size_t kMaxConnections = 16;
// How long a client may take to send its request line.
inline constexpr std::chrono::milliseconds kRequestDeadline{1000};
// How long a client waits for the reply.
inline constexpr std::chrono::milliseconds kReplyDeadline{5000};

// $XDG_RUNTIME_DIR/zvk-live/control, or /tmp/zvk-live-UID/control when
// XDG_RUNTIME_DIR is unset or not absolute.
std::string ControlSocketPath();

class ControlServer {
 public:
  // Takes the instance lock (an flock on "lock" beside the socket), then
  // binds `path`, replacing a socket a stopped instance left. Throws
  // zvk_host::RunError when another instance holds the lock, or the
  // directory is not this user's, or binding fails. Taking the lock first
  // is what makes a second instance stop before it creates anything.
  explicit ControlServer(const std::string& path);
  ~ControlServer();  // removes the socket
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Readable whenever Serve() has something to do: a client to accept, a
  // request to read, a deadline passed. For the caller's poll or main loop.
  int fd() const { return epoll_; }

  // Does what is waiting and returns at once, never waiting on a client:
  // accepts clients (up to kMaxConnections), reads what they sent, answers
  // each complete request line with `handle(request)` and closes it, and
  // drops clients past kRequestDeadline. A line longer than
  // kMaxRequestBytes or holding a NUL byte is answered with an error.
  void Serve(const std::function<std::string(const std::string&)>& handle);

  std::size_t connections() const { return clients_.size(); }

 private:
  struct Client {
    std::string received;
    std::chrono::steady_clock::time_point deadline;
  };
  void Accept();
  // Reads what `fd` has; true when the client is done with (answered or gone).
  bool Read(int fd, Client& client, const std::function<std::string(const std::string&)>& handle);
  void Close(int fd);
  void ArmTimer();

  std::string path_;
  int lock_ = -1;
  int listen_ = -1;
  int epoll_ = -1;
  int timer_ = -1;
  std::map<int, Client> clients_;
};

// Sends `request` to the instance at `path` and returns its reply line;
// nothing when no instance listens there. Throws zvk_host::RunError when
// one is there but gives no whole reply within kReplyDeadline.
std::optional<std::string> SendRequest(const std::string& path, const std::string& request);

}  // namespace zvk_live
