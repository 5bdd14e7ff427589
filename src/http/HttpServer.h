// HttpServer: the web page and the HTTP API over a CommandPort, on cpp-httplib.
//
//   GET  /login?token=T        sets the session cookie (HttpOnly, SameSite=Strict) and leads to /
//   GET  /, /app.js, /style.css  the page (from the web folder)
//   POST /api/v1/COMMAND       the command with the body's arguments (ApiRequest.h)
//   GET  /api/v1/status, /api/v1/messages   the same without arguments
//   GET  /api/v1/events[?frames=1]          Server-Sent Events: the watch events (and frames)
//   POST /api/v1/media         an upload (MediaUpload.h)
//   GET  /api/v1/openapi.json  the OpenAPI document
//
// Every request but the login needs the token (Authorization: Bearer) or a session cookie
// (401 otherwise), and a Host and an Origin (when given) of this server itself (403 otherwise:
// a page of another site, or a name rebound to this address, gets nothing). Each client address
// may make `requestsPerSecond` requests on average, in bursts of four times that (429 beyond).
// The token is never logged, nor any address that carries it.
//
// Threads: the server runs a listening thread and a pool of workers; each event stream holds a
// worker while it is open (at most kMaxEventStreams at once). Port events only queue text for
// the streams. Stop ends every stream and joins every thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/HttpConfig.h"

namespace vellumor {
class CommandPort;
}

namespace vellumor::http {

class MediaStore;

constexpr int kMaxEventStreams = 64;

struct HttpServerOptions {
  HttpConfig config;
  std::string token;
  std::string webFolder;  // index.html, app.js, style.css
  MediaStore* media = nullptr;
  std::function<void(const std::string&)> log;  // one line; may be empty
  // A socket already bound and listening at `config`'s address, which the server takes over
  // and closes; -1: the server binds.
  int listenFd = -1;
};

class HttpServer {
 public:
  HttpServer(CommandPort& port, HttpServerOptions options);
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts serving; false with `error` in words a user understands.
  bool Start(std::string& error);
  void Stop();
  int Port() const;  // the port bound (the configured one, or the one the system chose for 0)

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumor::http
