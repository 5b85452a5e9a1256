// zvk-live's control socket without PipeWire: one instance holds it (also
// when two start at once), serving it never waits on a client however slow
// or idle the clients are, and a request too long or with a NUL byte is
// refused.
#include "tools/live/control_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/errors.h"

namespace zvk_live {
namespace {

using Clock = std::chrono::steady_clock;

// What "at once" allows on a loaded machine, well below the second a
// server that waited on its client would take.
constexpr double kPrompt = 400.0;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A private runtime directory of the test's own.
class ControlSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvk-live-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    path_ = root_ + "/zvk-live/control";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A client connected to the socket, that has sent `bytes` (no newline).
  int Connect(const std::string& bytes = "") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!bytes.empty()) {
      EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
    }
    return fd;
  }

  std::string root_;
  std::string path_;
};

std::string Echo(const std::string& request) { return "got " + request; }

// Serves `server` on a thread, as the main loop does: Serve() whenever its
// descriptor is readable, until destroyed.
class Serving {
 public:
  explicit Serving(ControlServer& server)
      : thread_([this, &server] {
          while (!stop_.load()) {
            pollfd ready{server.fd(), POLLIN, 0};
            if (poll(&ready, 1, 10) > 0) {
              const auto start = Clock::now();
              server.Serve(Echo);
              longest_ = std::max(longest_.load(), MillisecondsSince(start));
            }
          }
        }) {}
  ~Serving() {
    stop_.store(true);
    thread_.join();
  }
  double longestServeMs() const { return longest_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0.0};
  std::thread thread_;
};

TEST_F(ControlSocket, OneInstanceHoldsTheSocketEvenWhenTwoStartAtOnce) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    std::unique_ptr<ControlServer> servers[2];
    std::atomic<int> waiting{2};
    auto start = [&](int i) {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) {
      }
      try {
        servers[i] = std::make_unique<ControlServer>(path_);
      } catch (const zvk_host::RunError& error) {
        EXPECT_NE(std::string(error.what()).find("already running"), std::string::npos)
            << error.what();
      }
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    ASSERT_EQ((servers[0] != nullptr) + (servers[1] != nullptr), 1);
    ControlServer& winner = servers[0] ? *servers[0] : *servers[1];
    // The loser left the winner's socket alone, and a third is refused too.
    EXPECT_THROW(ControlServer third(path_), zvk_host::RunError);
    Serving serving(winner);
    EXPECT_EQ(SendRequest(path_, "ping"), "got ping");
  }
  // Once the holder has gone, the next one starts.
  ControlServer next(path_);
  Serving serving(next);
  EXPECT_EQ(SendRequest(path_, "status"), "got status");
}

TEST_F(ControlSocket, ServingNeverWaitsOnASlowOrIdleClient) {
  ControlServer server(path_);
  // A client that connected and sent nothing yet.
  const int idle = Connect();
  pollfd ready{server.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 1000), 1);
  auto start = Clock::now();
  server.Serve(Echo);
  EXPECT_LT(MillisecondsSince(start), kPrompt) << "Serve waited for the client";

  Serving serving(server);
  // One that sends a byte every 300 ms, and many that send nothing: the
  // others are still answered at once, and the slow one is dropped at its
  // deadline without an answer.
  const int slow = Connect("s");
  std::vector<int> idlers;
  for (std::size_t i = 0; i + 3 < kMaxConnections; ++i) idlers.push_back(Connect());
  std::thread dribble([slow] {
    for (const char* byte : {"e", "t", " ", "x"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      send(slow, byte, 1, MSG_NOSIGNAL);
    }
  });
  start = Clock::now();
  EXPECT_EQ(SendRequest(path_, "ping"), "got ping");
  EXPECT_LT(MillisecondsSince(start), kPrompt);
  dribble.join();
  char reply[64];
  EXPECT_LE(recv(slow, reply, sizeof reply, 0), 0) << "the slow client was answered";
  EXPECT_LT(serving.longestServeMs(), kPrompt);
  // Past their deadline the idle ones are gone, and there is room again.
  EXPECT_EQ(SendRequest(path_, "status"), "got status");
  for (int fd : idlers) close(fd);
  close(slow);
  close(idle);
}

TEST_F(ControlSocket, ClientsBeyondTheLimitAreToldSoAtOnce) {
  ControlServer server(path_);
  Serving serving(server);
  std::vector<int> idlers;
  for (std::size_t i = 0; i < kMaxConnections + 4; ++i) idlers.push_back(Connect());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  const std::optional<std::string> reply = SendRequest(path_, "status");
  EXPECT_LT(MillisecondsSince(start), kPrompt);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->rfind("error: busy", 0), 0u) << *reply;
  for (int fd : idlers) close(fd);
}

TEST_F(ControlSocket, RequestsTooLongOrWithANulAreRefused) {
  ControlServer server(path_);
  Serving serving(server);
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"set sensitivity=50", "got set sensitivity=50"},
      {std::string("set sensitivity=50\0garbage", 26), "error: a request holds no NUL byte"},
      {std::string(kMaxRequestBytes, 'a'), "got " + std::string(kMaxRequestBytes, 'a')},
      {std::string(kMaxRequestBytes + 1, 'a'), "error: a request is at most 4096 bytes"},
      {std::string(100000, 'a'), "error: a request is at most 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.size());
    EXPECT_EQ(SendRequest(path_, c.request), c.reply);
  }
}

TEST_F(ControlSocket, AServerThatDoesNotAnswerIsAnErrorAndNoneIsNothing) {
  EXPECT_EQ(SendRequest(path_, "status"), std::nullopt);
  ControlServer server(path_);  // bound, never served
  const auto start = Clock::now();
  EXPECT_THROW(SendRequest(path_, "status"), zvk_host::RunError);
  EXPECT_GE(MillisecondsSince(start), static_cast<double>(kReplyDeadline.count()) - 50.0);
}

TEST(ControlSocketPath, WithoutARuntimeDirectoryIsPrivateToTheUserInTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string before = saved != nullptr ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  const std::string path = ControlSocketPath();
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  EXPECT_EQ(path, "/tmp/zvk-live-" + std::to_string(geteuid()) + "/control");
}

}  // namespace
}  // namespace zvk_live
