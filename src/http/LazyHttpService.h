// LazyHttpService: the HTTP server for the shells, with cpp-httplib loaded only when it serves.
//
// Start reads vellumor.conf's [http] section on a thread of its own (so neither shell's main
// thread waits for the module or the bind) and, when HTTP is enabled there or by the program's
// default, serves. Plain HTTP is listened for here, and the module vellumor-http.so (with
// cpp-httplib and OpenSSL, some 5 MB of a small program's memory) is loaded only when the first
// client comes, and takes the listening socket over; HTTPS, or a start that goes wrong here,
// loads it at once. Configuration errors and a port that cannot be bound are logged and leave
// HTTP off; the program goes on. Changes to the section apply at the next start.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpModule.h"
#include "platform/Mutex.h"

namespace vellumor {

class LazyHttpService {
 public:
  // `candidates`: where the module is looked for, in order (HttpModuleCandidates). `options`'
  // configFolder "" means SettingsFolder(), decided now; an empty `log` writes to standard
  // error.
  LazyHttpService(HttpModuleOptions options, HttpModuleLog log,
                  std::vector<std::string> candidates);
  ~LazyHttpService();  // Stop()
  LazyHttpService(const LazyHttpService&) = delete;
  LazyHttpService& operator=(const LazyHttpService&) = delete;

  void Start() EXCLUDES(mutex_);
  // Waits for a start under way, then stops the server. Safe to call twice.
  void Stop() EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);
  // Listens at `config`'s address until a client comes (true: load the module now, with the
  // socket in options_ when it was bound) or the service stops (false).
  bool ListenUntilFirstClient(const HttpConfig& config);
  void Log(const std::string& line) const;

  HttpModuleOptions options_;
  const HttpModuleLog log_;
  const std::vector<std::string> candidates_;

  Mutex mutex_;
  std::thread starter_ GUARDED_BY(mutex_);
  std::unique_ptr<HttpModuleService> service_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  int wake_[2] = {-1, -1};  // a byte written to wake_[1] ends the wait for a first client
};

// Where the module is looked for: beside the executable, then in ../lib/vellumor/ from it.
std::vector<std::string> HttpModuleCandidates(const std::string& executableFolder);

// The page's folder: web/ beside the executable when there is one (a program folder), else the
// shared folder's (share/vellumor/web of an installed program).
std::string HttpWebFolder(const std::string& executableFolder);

}  // namespace vellumor
