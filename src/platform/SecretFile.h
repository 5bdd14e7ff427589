// Secrets kept in files (the MQTT password, the HTTP token): read so that a file in the wrong
// place or of the wrong kind is refused in words, never waited on.
#pragma once

#include <string>

namespace vellumor {

// Reads a secret from the file at `path`: its first line without the line break, at most 1 KiB.
// False with `error` set when it cannot be read, is not a regular file, is empty or too long.
// `warning` (may be null) is set when other users can read the file; the secret is still read.
bool ReadSecretFile(const std::string& path, std::string* secret, std::string* error,
                    std::string* warning);

}  // namespace vellumor
