#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "control/CommandPort.h"
#include "http/ApiRequest.h"
#include "http/MediaUpload.h"
#include "http/OpenApi.h"
#include "platform/Mutex.h"
#include "platform/UniqueFd.h"

namespace vellumor::http {
namespace {

constexpr const char* kCookieName = "vellumor_session";
constexpr size_t kMaxSessions = 64;
constexpr int kListenBacklog = 128;
constexpr size_t kMaxStaticBytes = 1024 * 1024;
constexpr size_t kMaxPemBytes = 256 * 1024;
constexpr size_t kMaxQueuedEvents = 2048;
constexpr auto kReplyWait = std::chrono::seconds(10);
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr int kWorkers = kMaxEventStreams + 24;
// An event stream writes at most this often, whatever came since in one go: a live view needs no
// more, and 50 streams of a board at 200 frames a second then wake the program 50 times a second
// each, not 200.
constexpr auto kStreamPace = std::chrono::milliseconds(20);

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Reads a small file that must be a regular file, opened so that a pipe or a device never
// blocks the start.
bool ReadRegularFile(const std::string& path, size_t limit, std::string& bytes,
                     std::string& error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if (static_cast<size_t>(info.st_size) > limit) {
    error = path + ": too large";
    return false;
  }
  bytes.assign(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd.Get(), &bytes[got], bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

std::string EventName(const std::string& event) {
  const std::string marker = "\"event\":\"";
  const size_t at = event.find(marker);
  if (at == std::string::npos) return "message";
  const size_t from = at + marker.size();
  const size_t end = event.find('"', from);
  if (end == std::string::npos || end - from > 32) return "message";
  return event.substr(from, end - from);
}

// One open event stream: the port's events as SSE text, waiting for its worker to write them.
struct EventStream {
  Mutex mutex;
  std::condition_variable_any changed;
  std::deque<std::string> queued GUARDED_BY(mutex);
  bool ended GUARDED_BY(mutex) = false;
  std::chrono::steady_clock::time_point written;  // the worker's own
  int subscription = 0;
};

// A token bucket per client address.
class RateLimit {
 public:
  explicit RateLimit(int perSecond) : rate_(perSecond), burst_(4.0 * perSecond) {}
  bool Allow(const std::string& address) EXCLUDES(mutex_) {
    const auto now = std::chrono::steady_clock::now();
    MutexLock lock(mutex_);
    if (buckets_.size() > 4096) buckets_.clear();  // a flood of addresses forgets the quiet ones
    auto [it, added] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& bucket = it->second;
    if (!added) {
      const double seconds = std::chrono::duration<double>(now - bucket.at).count();
      bucket.tokens = std::min(burst_, bucket.tokens + seconds * rate_);
      bucket.at = now;
    }
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
  }

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  const double rate_;
  const double burst_;
  Mutex mutex_;
  std::map<std::string, Bucket> buckets_ GUARDED_BY(mutex_);
};

const char* StaticType(const std::string& name) {
  if (name == "index.html") return "text/html; charset=utf-8";
  if (name == "app.js") return "text/javascript; charset=utf-8";
  if (name == "style.css") return "text/css; charset=utf-8";
  return nullptr;
}

}  // namespace

struct HttpServer::Impl {
  Impl(CommandPort& commandPort, HttpServerOptions serverOptions)
      : port(commandPort),
        options(std::move(serverOptions)),
        rateLimit(options.config.requestsPerSecond) {}

  CommandPort& port;
  HttpServerOptions options;
  RateLimit rateLimit;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int boundPort = 0;
  int listenSocket = -1;  // the server's listening socket, once it is made
  std::atomic<bool> stopping{false};
  std::atomic<bool> listenEnded{true};
  std::atomic<long long> eventId{0};
  std::string openApi;

  Mutex sessionsMutex;
  std::deque<std::string> sessions GUARDED_BY(sessionsMutex);  // newest last

  Mutex streamsMutex;
  std::set<std::shared_ptr<EventStream>> streams GUARDED_BY(streamsMutex);

  void Log(const std::string& line) const {
    if (options.log) {
      options.log(line);
    } else {
      std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
    }
  }

  // --- who may ask -------------------------------------------------------------------------

  bool HostAllowed(const std::string& hostHeader) const {
    std::string host = Lower(hostHeader);
    int hostPort = options.config.Tls() ? 443 : 80;
    std::string name = host;
    if (!host.empty() && host.front() == '[') {
      const size_t close = host.find(']');
      if (close == std::string::npos) return false;
      name = host.substr(1, close - 1);
      const std::string rest = host.substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != ':') return false;
        hostPort = std::atoi(rest.c_str() + 1);
      }
    } else if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
      name = host.substr(0, colon);
      hostPort = std::atoi(host.c_str() + colon + 1);
    }
    if (hostPort != boundPort || name.empty()) return false;
    const std::string listen = Lower(options.config.host);
    if (name == listen) return true;
    if (IsLoopback(listen)) return IsLoopback(name);
    if (listen == "0.0.0.0" || listen == "::") {
      // Any of this computer's addresses, but no name it does not call itself: a name that a
      // stranger's DNS points here carries the stranger's Host.
      if (IsIpLiteral(name) || name == "localhost") return true;
      char own[256] = {};
      if (gethostname(own, sizeof own - 1) != 0) return false;
      const std::string self = Lower(own);
      return name == self || name == self + ".local";
    }
    return false;
  }

  bool OriginAllowed(const httplib::Request& request) const {
    if (request.get_header_value("Sec-Fetch-Site") == "cross-site") return false;
    if (!request.has_header("Origin")) return true;
    const std::string origin = Lower(request.get_header_value("Origin"));
    const std::string scheme = options.config.Tls() ? "https://" : "http://";
    return origin == scheme + Lower(request.get_header_value("Host"));
  }

  bool SessionValid(const std::string& value) {
    MutexLock lock(sessionsMutex);
    bool found = false;
    for (const auto& session : sessions) found |= SecretEquals(value, session);
    return found;
  }

  std::string NewSession() {
    std::string session = RandomHex(32);
    MutexLock lock(sessionsMutex);
    sessions.push_back(session);
    while (sessions.size() > kMaxSessions) sessions.pop_front();
    return session;
  }

  bool Authorized(const httplib::Request& request) {
    const std::string authorization = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (authorization.compare(0, bearer.size(), bearer) == 0) {
      return SecretEquals(authorization.substr(bearer.size()), options.token);
    }
    const std::string cookies = request.get_header_value("Cookie");
    const std::string name = std::string(kCookieName) + "=";
    size_t at = 0;
    while (at < cookies.size()) {
      while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
      size_t end = cookies.find(';', at);
      if (end == std::string::npos) end = cookies.size();
      if (cookies.compare(at, name.size(), name) == 0 &&
          SessionValid(cookies.substr(at + name.size(), end - at - name.size()))) {
        return true;
      }
      at = end + 1;
    }
    return false;
  }

  static void SetError(httplib::Response& response, int status, std::string_view code,
                       std::string_view message) {
    response.status = status;
    response.set_content(ErrorBody(code, message), "application/json");
  }

  httplib::Server::HandlerResponse Gate(const httplib::Request& request,
                                        httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    if (!HostAllowed(request.get_header_value("Host"))) {
      SetError(response, 403, "forbidden", "this server does not answer to that host name");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!OriginAllowed(request)) {
      SetError(response, 403, "forbidden", "requests from other sites are not taken");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!rateLimit.Allow(request.remote_addr)) {
      response.set_header("Retry-After", "1");
      SetError(response, 429, "busy", "too many requests; try again in a moment");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path == "/login") return httplib::Server::HandlerResponse::Unhandled;
    if (!Authorized(request)) {
      if (request.path.rfind("/api/", 0) == 0) {
        response.set_header("WWW-Authenticate", "Bearer");
        SetError(response, 401, "unauthorized",
                 "a token is needed: Authorization: Bearer TOKEN, or open the address "
                 "`vellumorctl http url` prints");
      } else {
        response.status = 401;
        response.set_content(
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vellumor"
            "</title></head><body><main><h1>Vellumor</h1><p>Open the address that "
            "<code>vellumorctl http url</code> prints to log in.</p></main></body></html>",
            "text/html; charset=utf-8");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // --- what is asked -----------------------------------------------------------------------

  ApiAnswer Run(const std::string& request) {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = promise->get_future();
    // A network way in: its files come as bytes or as uploads, never as paths of this computer.
    port.SubmitNetwork(request, false,
                       [promise](std::string reply) { promise->set_value(std::move(reply)); });
    if (future.wait_for(kReplyWait) != std::future_status::ready) {
      return {503, ErrorBody("internal", "the program did not answer in time")};
    }
    std::string reply = future.get();
    const int status = StatusForReply(reply);
    return {status, std::move(reply)};
  }

  void Command(const std::string& command, const std::string& body, httplib::Response& response) {
    std::string request;
    ApiAnswer answer;
    const MediaResolver resolver = [this](const std::string& id, std::string& file) {
      return options.media != nullptr && options.media->Resolve(id, file);
    };
    if (BuildCommandRequest(command, body, resolver, request, answer)) answer = Run(request);
    response.status = answer.status;
    response.set_content(answer.body, "application/json");
  }

  void Upload(const httplib::Request& request, httplib::Response& response) {
    if (options.media == nullptr) {
      SetError(response, 503, "internal", "uploads are not kept by this program");
      return;
    }
    const UploadResult result = options.media->Keep(request.body);
    if (!result.ok) {
      SetError(response, result.status, result.code, result.message);
      return;
    }
    UploadReply(response, result);
  }

  static void UploadReply(httplib::Response& response, const UploadResult& result) {
    // The id and kind hold only letters, digits and "-_.:" (MediaUpload.h): no escaping needed.
    response.status = 200;
    response.set_content("{\"ok\": true, \"request_id\": null, \"id\": \"" + result.id +
                             "\", \"kind\": \"" + result.kind + "\"}",
                         "application/json");
  }

  void Static(const std::string& name, httplib::Response& response) {
    const char* type = StaticType(name);
    std::string bytes;
    std::string error;
    if (type == nullptr ||
        !ReadRegularFile(options.webFolder + "/" + name, kMaxStaticBytes, bytes, error)) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' data: blob:; object-src 'none'; "
                        "frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    response.set_content(bytes, type);
  }

  void Login(const httplib::Request& request, httplib::Response& response) {
    if (!SecretEquals(request.get_param_value("token"), options.token)) {
      response.status = 401;
      response.set_content(
          "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vellumor"
          "</title></head><body><main><h1>Vellumor</h1><p>That is not the token. Open the "
          "address that <code>vellumorctl http url</code> prints.</p></main></body></html>",
          "text/html; charset=utf-8");
      return;
    }
    std::string cookie =
        std::string(kCookieName) + "=" + NewSession() + "; Path=/; HttpOnly; SameSite=Strict";
    if (options.config.Tls()) cookie += "; Secure";
    response.set_header("Set-Cookie", cookie);
    response.status = 303;
    response.set_header("Location", "/");
  }

  void Events(const httplib::Request& request, httplib::Response& response) {
    const bool frames = request.get_param_value("frames") == "1";
    auto stream = std::make_shared<EventStream>();
    {
      MutexLock lock(streamsMutex);
      if (stopping || static_cast<int>(streams.size()) >= kMaxEventStreams) {
        SetError(response, 503, "busy", "too many event streams are open");
        return;
      }
      streams.insert(stream);
    }
    std::weak_ptr<EventStream> weak = stream;
    stream->subscription = port.Subscribe(
        [this, weak](const std::string& event) {
          const auto target = weak.lock();
          if (!target) return;
          const long long id = ++eventId;
          std::string text = "id: " + std::to_string(id) + "\nevent: " + EventName(event) +
                             "\ndata: " + event + "\n\n";
          MutexLock lock(target->mutex);
          // A reader that cannot keep up loses the oldest events, never the program's memory.
          if (target->queued.size() >= kMaxQueuedEvents) target->queued.pop_front();
          target->queued.push_back(std::move(text));
          // Only the first event since the worker took the queue wakes it; those after it wait
          // for the stream's pace anyway.
          if (target->queued.size() == 1) target->changed.notify_one();
        },
        frames);
    // A client that reconnects (with Last-Event-ID) gets the events from now on; the ids keep
    // growing across connections, so it can tell new ones from those it saw.
    response.set_header("X-Accel-Buffering", "no");
    auto first = std::make_shared<bool>(true);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, first](size_t, httplib::DataSink& sink) {
          if (*first) {
            *first = false;
            const std::string hello = "retry: 1000\n: connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::string text;
          if (!TakeEvents(*stream, text)) return false;
          if (text.empty()) text = ": still here\n\n";
          stream->written = std::chrono::steady_clock::now();
          return sink.write(text.data(), text.size());
        },
        [this, stream](bool) { EndStream(stream); });
  }

  // Waits for events (a keep-alive's time at most), then until the stream's pace allows a write,
  // and takes what is queued. False when the stream or the server ends.
  bool TakeEvents(EventStream& stream, std::string& text) EXCLUDES(stream.mutex) {
    MutexLock lock(stream.mutex);
    const auto quiet = std::chrono::steady_clock::now() + kKeepAlive;
    while (stream.queued.empty() && !stream.ended && !stopping &&
           stream.changed.wait_until(lock, quiet) == std::cv_status::no_timeout) {
    }
    const auto paced = stream.written + kStreamPace;
    while (!stream.ended && !stopping &&
           stream.changed.wait_until(lock, paced) == std::cv_status::no_timeout) {
    }
    if (stream.ended || stopping) return false;
    for (auto& item : stream.queued) text += item;
    stream.queued.clear();
    return true;
  }

  void EndStream(const std::shared_ptr<EventStream>& stream) {
    if (stream->subscription > 0) port.Unsubscribe(stream->subscription);
    stream->subscription = 0;
    MutexLock lock(streamsMutex);
    streams.erase(stream);
  }

  // --- the server --------------------------------------------------------------------------

  bool MakeServer(std::string& error) {
    if (!options.config.Tls()) {
      server = std::make_unique<httplib::Server>();
      return true;
    }
    std::string cert;
    std::string key;
    if (!ReadRegularFile(options.config.tlsCertFile, kMaxPemBytes, cert, error) ||
        !ReadRegularFile(options.config.tlsKeyFile, kMaxPemBytes, key, error)) {
      error = "cannot read the TLS files: " + error;
      return false;
    }
    BIO* certBio = BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size()));
    BIO* keyBio = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
    X509* x509 = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* pkey = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certBio);
    BIO_free(keyBio);
    OPENSSL_cleanse(key.data(), key.size());
    if (x509 == nullptr || pkey == nullptr) {
      X509_free(x509);
      EVP_PKEY_free(pkey);
      error = "the TLS files hold no PEM certificate and private key";
      return false;
    }
    auto ssl = std::make_unique<httplib::SSLServer>(x509, pkey);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    if (!ssl->is_valid()) {
      error = "the TLS certificate and key do not go together";
      return false;
    }
    server = std::move(ssl);
    return true;
  }

  void Routes() {
    httplib::Server& s = *server;
    s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // Headers and body go out in separate writes; without this a client waits for the delayed
    // acknowledgement (40 ms on Linux) before it sees the body.
    s.set_tcp_nodelay(true);
    s.set_payload_max_length(kMaxUploadBytes + 1);
    s.set_read_timeout(10);
    s.set_write_timeout(10);
    s.set_keep_alive_timeout(5);
    // The library listens with a backlog of 5, which a page's requests and a few event streams
    // opening at once overflow (a connection then fails or waits a second for a retry): the
    // socket is taken here and given a longer backlog once it listens (Start).
    s.set_socket_options([this](socket_t sock) {
      httplib::default_socket_options(sock);
      listenSocket = sock;
    });
    s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      return Gate(request, response);
    });
    s.Get("/login", [this](const httplib::Request& request, httplib::Response& response) {
      Login(request, response);
    });
    s.Get("/", [this](const httplib::Request&, httplib::Response& response) {
      Static("index.html", response);
    });
    s.Get(R"(/(app\.js|style\.css|index\.html))",
          [this](const httplib::Request& request, httplib::Response& response) {
            Static(request.matches[1], response);
          });
    s.Get("/api/v1/openapi.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(openApi, "application/json");
    });
    s.Get("/api/v1/events", [this](const httplib::Request& request, httplib::Response& response) {
      Events(request, response);
    });
    s.Get(R"(/api/v1/(status|messages))",
          [this](const httplib::Request& request, httplib::Response& response) {
            Command(request.matches[1], "", response);
          });
    s.Post("/api/v1/media", [this](const httplib::Request& request, httplib::Response& response) {
      Upload(request, response);
    });
    s.Post(R"(/api/v1/([^/]+))",
           [this](const httplib::Request& request, httplib::Response& response) {
             if (request.body.size() > kMaxCommandBody) {
               SetError(response, 413, "too_long", "the request is longer than 64 KiB");
               return;
             }
             Command(request.matches[1], request.body, response);
           });
    s.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (!response.body.empty()) return;
      if (response.status == 413) {
        SetError(response, 413, "too_long", "the request is too large");
      } else if (response.status == 404) {
        SetError(response, 404, "not_found", "there is nothing at this address");
      } else if (response.status >= 400) {
        SetError(response, response.status, "bad_request", "the request cannot be taken");
      }
    });
  }
};

HttpServer::HttpServer(CommandPort& port, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(port, std::move(options))) {}

HttpServer::~HttpServer() {
  Stop();
  if (impl_->options.listenFd >= 0) ::close(impl_->options.listenFd);  // never started
}

bool HttpServer::Start(std::string& error) {
  Impl& impl = *impl_;
  UniqueFd adopted(std::exchange(impl.options.listenFd, -1));
  if (impl.server) return true;
  if (impl.options.token.empty()) {
    error = "there is no token";
    return false;
  }
  impl.openApi = BuildOpenApi(ControlSchemaText());
  if (!impl.MakeServer(error)) return false;
  impl.Routes();
  const HttpConfig& config = impl.options.config;
  if (adopted.Valid()) {
    // The library cannot be given a socket: it binds one of its own on any free port, and the
    // listening socket takes that one's place under the same descriptor, pending clients and all.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(adopted.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        impl.server->bind_to_any_port(config.host) <= 0 || impl.listenSocket < 0 ||
        ::dup2(adopted.Get(), impl.listenSocket) < 0) {
      error = "cannot listen on " + config.host + ": " + std::strerror(errno);
      impl.server.reset();
      return false;
    }
    ::fcntl(impl.listenSocket, F_SETFD, FD_CLOEXEC);  // dup2 gives the copy none
    impl.boundPort = ntohs(address.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                               : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  } else if (config.port == 0) {
    impl.boundPort = impl.server->bind_to_any_port(config.host);
    if (impl.boundPort <= 0) {
      error = "cannot listen on " + config.host + ": " + std::strerror(errno);
      impl.server.reset();
      return false;
    }
  } else {
    if (!impl.server->bind_to_port(config.host, config.port)) {
      error = "cannot listen on " + config.host + ":" + std::to_string(config.port) + ": " +
              (errno == EADDRINUSE ? std::string("another program listens there")
                                   : std::string(std::strerror(errno)));
      impl.server.reset();
      return false;
    }
    impl.boundPort = config.port;
  }
  // Listening again on a listening socket only sets its backlog.
  if (impl.listenSocket >= 0) ::listen(impl.listenSocket, kListenBacklog);
  impl.listenEnded = false;
  impl.listener = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listenEnded = true;
  });
  return true;
}

void HttpServer::Stop() {
  Impl& impl = *impl_;
  if (!impl.server) return;
  impl.stopping = true;
  {
    MutexLock lock(impl.streamsMutex);
    for (const auto& stream : impl.streams) {
      MutexLock streamLock(stream->mutex);
      stream->ended = true;
      stream->changed.notify_all();
    }
  }
  // The listening thread may not have begun to listen yet: a stop before that is lost, so it is
  // repeated until the thread has ended.
  while (!impl.listenEnded.load()) {
    impl.server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (impl.listener.joinable()) impl.listener.join();
  impl.server.reset();
}

int HttpServer::Port() const { return impl_->boundPort; }

}  // namespace vellumor::http
