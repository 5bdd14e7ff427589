// `vellumorctl mqtt ...`: shows and changes the MQTT part of vellumor.conf.
//
//   vellumorctl mqtt [show]            the configuration as it applies, the device id; never a
//   secret vellumorctl mqtt set KEY=VALUE...  changes keys (checked as a whole before anything is
//   saved) vellumorctl mqtt unset KEY...      takes keys out (their defaults apply) vellumorctl
//   mqtt remove            takes the broker out: MQTT goes off
//
// The file is saved atomically with IniFile; a running program follows the file by itself. A
// password is never taken on the command line: it lives in the file that password_file names.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vellumor {

// Runs the subcommand with the words after "mqtt"; returns the exit status (0, or 2 for a usage
// or configuration error, 1 when the file cannot be saved). `folder` "" means the configuration
// folder of MqttConfigFolder().
int RunMqttCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   const std::string& folder = "");

}  // namespace vellumor
