// The server's threads over a command port of the test's own: requests from many clients at
// once while events are published from another thread to open event streams, and a stop with
// streams open. Run under the thread sanitizer by the tsan preset.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "control/CommandPort.h"
#include "http/HttpServer.h"

// Debian's cpp-httplib is not built with the thread sanitizer: what its own code does between
// its threads (its task queue, its sockets' buffers) is invisible to it, and its reports there
// say nothing about this program. Every access of ours is still checked.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

namespace vellumor::http {
namespace {

class EchoPort final : public CommandPort {
 public:
  void Submit(std::string request, ReplyHandler reply) override {
    // Answered on a thread of its own, as the shell answers from the GUI thread.
    std::thread([request = std::move(request), reply = std::move(reply)] {
      reply("{\"ok\": true, \"request_id\": null, \"echo\": " + request + "}");
    }).detach();
  }
  int Subscribe(EventHandler handler, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[++next_] = std::move(handler);
    return next_;
  }
  void Unsubscribe(int id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.erase(id);
  }
  void Publish(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, handler] : handlers_) handler(event);
  }
  size_t Subscribers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_.size();
  }

 private:
  std::mutex mutex_;
  std::map<int, EventHandler> handlers_;
  int next_ = 0;
};

TEST(HttpServerTest, ManyClientsAndStreamsAtOnceAndAStopWithStreamsOpen) {
  EchoPort port;
  HttpServerOptions options;
  options.config.host = "127.0.0.1";
  options.config.port = 0;
  options.config.requestsPerSecond = 100000;
  options.token = std::string(64, 'k');
  auto server = std::make_unique<HttpServer>(port, options);
  std::string error;
  ASSERT_TRUE(server->Start(error)) << error;
  const int bound = server->Port();
  const httplib::Headers auth = {{"Authorization", "Bearer " + options.token}};

  std::atomic<bool> publishing{true};
  std::thread publisher([&] {
    while (publishing) {
      port.Publish(R"({"event":"frame","rows":["#"]})");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::atomic<int> framesSeen{0};
  std::vector<std::thread> streams;
  for (int i = 0; i < 8; ++i) {
    streams.emplace_back([&] {
      httplib::Client client("127.0.0.1", bound);
      client.Get("/api/v1/events?frames=1", auth, [&](const char* data, size_t length) {
        if (std::string(data, length).find("event: frame") != std::string::npos) ++framesSeen;
        return true;
      });
    });
  }
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      httplib::Client client("127.0.0.1", bound);
      // A loaded machine may hold a request for seconds; what is checked is that none is lost.
      client.set_connection_timeout(std::chrono::seconds(30));
      client.set_read_timeout(std::chrono::seconds(30));
      for (int j = 0; j < 20; ++j) {
        const auto result =
            client.Post("/api/v1/notify", auth, R"({"text": "x"})", "application/json");
        if (result && result->status == 200 &&
            result->body.find("\"notify\"") != std::string::npos) {
          ++answered;
        } else {
          ADD_FAILURE() << "request " << j << ": "
                        << (result ? std::to_string(result->status) + " " + result->body
                                   : httplib::to_string(result.error()));
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered.load(), 160);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (framesSeen < 40 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(framesSeen.load(), 40);

  // Stopped with the streams open and events still coming: it ends them and returns.
  const auto stopAt = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(5));
  for (auto& t : streams) t.join();
  publishing = false;
  publisher.join();
  EXPECT_EQ(port.Subscribers(), 0u) << "every stream unsubscribed";
}

}  // namespace
}  // namespace vellumor::http
