// `vellumorctl http ...`: the web page's and HTTP API's side of vellumor.conf.
//
//   vellumorctl http url    prints the address that logs a browser in
//                           (http://HOST:PORT/login?token=TOKEN); the token is made when there
//                           is none yet and the configuration folder is this user's
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vellumor {

// Runs the subcommand with the words after "http"; returns the exit status (0, 2 for a usage
// or configuration error, 1 when there is no token). `folder` "" means the configuration folder.
int RunHttpCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   const std::string& folder = "");

}  // namespace vellumor
