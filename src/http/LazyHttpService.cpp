#include "http/LazyHttpService.h"

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>
#include <utility>

#include "http/HttpConfig.h"
#include "platform/ModuleLoader.h"
#include "platform/Paths.h"
#include "platform/ProgramLayout.h"
#include "platform/UniqueFd.h"

namespace vellumor {

namespace {

#ifndef _WIN32
// As many waiting clients as a page's requests and event streams opening at once need.
constexpr int kListenBacklog = 128;

UniqueFd ListenOn(const HttpConfig& config) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(config.port);
  if (::getaddrinfo(config.host.c_str(), port.c_str(), &hints, &found) != 0) return UniqueFd();
  UniqueFd listening;
  for (const addrinfo* a = found; a != nullptr && !listening.Valid(); a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.Valid()) continue;
    const int yes = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd.Get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.Get(), kListenBacklog) == 0)
      listening = std::move(fd);
  }
  ::freeaddrinfo(found);
  return listening;
}

int PortOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}
#endif

bool AnyFileExists(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> HttpModuleCandidates(const std::string& executableFolder) {
  return ModuleCandidates(executableFolder, kHttpModuleName);
}

std::string HttpWebFolder(const std::string& executableFolder) {
  std::string beside = executableFolder + "/web";
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return beside;
  const std::string shared = FindSharedFolder(executableFolder);
  return shared.empty() ? beside : shared + "/web";
}

LazyHttpService::LazyHttpService(HttpModuleOptions options, HttpModuleLog log,
                                 std::vector<std::string> candidates)
    : options_(std::move(options)), log_(std::move(log)), candidates_(std::move(candidates)) {
  if (options_.configFolder.empty()) options_.configFolder = SettingsFolder();
  options_.log = &log_;
}

LazyHttpService::~LazyHttpService() {
  Stop();
#ifndef _WIN32
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
#endif
}

void LazyHttpService::Log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
  }
}

void LazyHttpService::Start() {
  MutexLock lock(mutex_);
  if (starter_.joinable() || service_ || options_.configFolder.empty()) return;
  stopped_ = false;
#ifndef _WIN32
  if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  char drained[16];
  while (wake_[0] >= 0 && ::read(wake_[0], drained, sizeof drained) > 0) {
  }  // a stop's byte from before
#endif
  starter_ = std::thread([this] { Run(); });
}

void LazyHttpService::Run() {
  const HttpConfigResult read =
      ReadHttpConfigFile(options_.configFolder, options_.enabledByDefault);
  if (read.errors.empty() && !read.config.enabled) return;
  // Without a module to load the loading below says so at once.
  if (read.errors.empty() && !read.config.Tls() && AnyFileExists(candidates_) &&
      !ListenUntilFirstClient(read.config))
    return;
  const ModuleSymbols symbols{kHttpModuleAbiSymbol, kHttpModuleAbi, kHttpModuleCreateSymbol,
                              "HTTP"};
  std::string errors;
  const bool loaded = LoadModule(
      candidates_, symbols,
      [this](void* create) {
        auto make = reinterpret_cast<HttpModuleService* (*)(const HttpModuleOptions*)>(create);
        std::unique_ptr<HttpModuleService> service(make(&options_));
        if (!service) return false;
        options_.listenFd = -1;  // the service's now
        std::string error;
        if (!service->Start(error)) Log(error);
        MutexLock lock(mutex_);
        if (stopped_) {
          service->Stop();
        } else {
          service_ = std::move(service);
        }
        return true;
      },
      &errors);
  if (loaded) return;
  UniqueFd(std::exchange(options_.listenFd, -1)).Reset();  // the waiting client is turned away
  Log("HTTP is off: the HTTP module cannot be loaded (" +
      (errors.empty() ? std::string("no program folder") : errors) + ").");
}

bool LazyHttpService::ListenUntilFirstClient(const HttpConfig& config) {
#ifdef _WIN32
  (void)config;
  return true;
#else
  if (wake_[0] < 0) return true;
  // What goes wrong here the module meets again, and says in its own words.
  std::string why;
  const std::string token = LoadOrCreateHttpToken(options_.configFolder, true, &why);
  if (token.empty()) return true;
  UniqueFd listening = ListenOn(config);
  if (!listening.Valid()) return true;
  Log(HttpServingLine(config, PortOf(listening.Get())));
  pollfd fds[2] = {{listening.Get(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) break;
  }
  options_.config = config;
  options_.token = token;
  options_.listenFd = listening.Release();
  return true;
#endif
}

void LazyHttpService::Stop() {
  std::thread starter;
  std::unique_ptr<HttpModuleService> service;
  {
    MutexLock lock(mutex_);
    stopped_ = true;
    starter = std::move(starter_);
  }
#ifndef _WIN32
  if (starter.joinable() && wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
#endif
  if (starter.joinable()) starter.join();
  {
    MutexLock lock(mutex_);
    service = std::move(service_);
  }
  if (service) service->Stop();
}

}  // namespace vellumor
