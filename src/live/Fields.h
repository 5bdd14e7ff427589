// Fields: live values in the text of an app or a notification, drawn at the moment it shows.
//
//   {time}                 the time of day as HH:MM
//   {time:FORMAT}          the time through a strftime subset: %H %M %S %d %m %y %Y %a %b %j
//                          and %% (names in English, whatever the locale)
//   {date}                 the date as YYYY-MM-DD
//   {countdown:YYYY-MM-DDTHH:MM}
//                          what is left until that local time: "12d 3h 4m" (0d 0h 0m once past)
//   {uptime}               how long the program has run: "2d 5h 17m"
//
// Anything else in braces (an unknown name, a format with another directive, a date that does
// not exist, a brace never closed) is shown exactly as written: a typo must be visible, not
// swallowed. Stored messages never go through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "live/WallClock.h"

namespace vellumor::live {

// What a field is drawn from.
struct FieldValues {
  CivilTime now;
  int64_t uptimeSeconds = 0;
};

// The longest field (braces included) looked at; a longer brace pair stays as written.
constexpr size_t kMaxFieldLength = 64;
// The longest text ExpandFields returns, in bytes; the rest is cut at a character boundary.
constexpr size_t kMaxExpandedBytes = 4096;

std::string ExpandFields(std::string_view text, const FieldValues& values);
// True when `text` holds a field ExpandFields would replace.
bool HasFields(std::string_view text);

}  // namespace vellumor::live
