#include "HttpCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include "http/HttpConfig.h"
#include "net/MqttConfig.h"

namespace vellumor {
namespace {

const char* const kHttpHelp =
    "Usage: vellumorctl http url\n"
    "\n"
    "Prints the address that opens Vellumor's web page in a browser and logs it in:\n"
    "http://HOST:PORT/login?token=TOKEN, from the [http] section of vellumor.conf\n"
    "(listen=, tls_cert_file=). The token is kept in http-token beside vellumor.conf; a\n"
    "script sends it as `Authorization: Bearer TOKEN`. Keep the address to yourself.\n"
    "For the system service: sudo env XDG_CONFIG_HOME=/var/lib/vellumor/.config vellumorctl "
    "http url\n";

}  // namespace

int RunHttpCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   const std::string& givenFolder) {
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    out << kHttpHelp;
    return words.empty() ? 2 : 0;
  }
  if (words[0] != "url" || words.size() > 1) {
    err << "vellumorctl: http takes `url`\nTry: vellumorctl http --help\n";
    return 2;
  }
  const std::string folder = givenFolder.empty() ? MqttConfigFolder() : givenFolder;
  if (folder.empty()) {
    err << "vellumorctl: no configuration folder (set HOME or XDG_CONFIG_HOME)\n";
    return 2;
  }
  const HttpConfigResult read = ReadHttpConfigFile(folder, true);
  if (!read.errors.empty()) {
    for (const auto& error : read.errors) err << "vellumorctl: " << error << "\n";
    return 2;
  }
  // The token is made here only in this user's own folder: one made by root in the service's
  // folder would be root's, and the service could not read it.
  struct stat info {};
  const bool own = stat(folder.c_str(), &info) != 0 || info.st_uid == geteuid();
  std::string error;
  const std::string token = LoadOrCreateHttpToken(folder, own, &error);
  if (token.empty()) {
    err << "vellumorctl: no HTTP token: " << error
        << (own ? "\n" : "\n(start Vellumor once: it makes the token)\n");
    return 1;
  }
  out << HttpLoginUrl(read.config, token) << "\n";
  return 0;
}

}  // namespace vellumor
