#include "live/Fields.h"

#include <cstdio>
#include <optional>

namespace vellumor::live {

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Two(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n % 100);
  return buffer;
}

// The format expanded, or nothing when it holds a directive outside the subset.
std::optional<std::string> Format(std::string_view format, const CivilTime& t) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i == format.size()) return std::nullopt;
    char buffer[16];
    switch (format[i]) {
      case 'H':
        out += Two(t.hour);
        break;
      case 'M':
        out += Two(t.minute);
        break;
      case 'S':
        out += Two(t.second);
        break;
      case 'd':
        out += Two(t.day);
        break;
      case 'm':
        out += Two(t.month);
        break;
      case 'y':
        out += Two(t.year);
        break;
      case 'Y':
        std::snprintf(buffer, sizeof buffer, "%d", t.year);
        out += buffer;
        break;
      case 'a':
        out += kWeekdays[t.weekday % 7];
        break;
      case 'b':
        out += kMonths[(t.month + 11) % 12];
        break;
      case 'j':
        std::snprintf(buffer, sizeof buffer, "%03d", t.yearDay + 1);
        out += buffer;
        break;
      case '%':
        out += '%';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string Span(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t minutes = seconds / 60;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lldd %lldh %lldm", static_cast<long long>(minutes / 1440),
                static_cast<long long>(minutes / 60 % 24), static_cast<long long>(minutes % 60));
  return buffer;
}

bool Digits(std::string_view s, size_t at, size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DDTHH:MM" as a valid local time.
std::optional<CivilTime> Moment(std::string_view s) {
  int y, mo, d, h, mi;
  if (s.size() != 16 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
      s[13] != ':')
    return std::nullopt;
  if (!Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) || !Digits(s, 8, 2, d) || !Digits(s, 11, 2, h) ||
      !Digits(s, 14, 2, mi))
    return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || h > 23 || mi > 59) return std::nullopt;
  const int last = kDays[mo - 1] + (mo == 2 && LeapYear(y) ? 1 : 0);
  if (d < 1 || d > last) return std::nullopt;
  return MakeCivil(y, mo, d, h, mi, 0);
}

// The field's text (without braces) expanded, or nothing when it is not a field.
std::optional<std::string> Field(std::string_view inside, const FieldValues& v) {
  const size_t colon = inside.find(':');
  const std::string_view name = inside.substr(0, colon);
  const bool hasArgument = colon != std::string_view::npos;
  const std::string_view argument = hasArgument ? inside.substr(colon + 1) : std::string_view{};
  if (name == "time" && !(hasArgument && argument.empty()))
    return Format(hasArgument ? argument : "%H:%M", v.now);
  if (name == "date" && !hasArgument) return Format("%Y-%m-%d", v.now);
  if (name == "uptime" && !hasArgument) return Span(v.uptimeSeconds);
  if (name == "countdown" && hasArgument) {
    const auto target = Moment(argument);
    if (!target) return std::nullopt;
    return Span(CivilSeconds(*target) - CivilSeconds(v.now));
  }
  return std::nullopt;
}

template <typename Visit>
void Scan(std::string_view text, const FieldValues& values, Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos) {
      if (!visit(text.substr(i), false)) return;
      break;
    }
    if (!visit(text.substr(i, open - i), false)) return;
    const size_t close = text.find_first_of("{}", open + 1);
    if (close != std::string_view::npos && text[close] == '}' &&
        close - open + 1 <= kMaxFieldLength) {
      if (auto expanded = Field(text.substr(open + 1, close - open - 1), values)) {
        if (!visit(*expanded, true)) return;
        i = close + 1;
        continue;
      }
    }
    if (!visit(text.substr(open, 1), false)) return;  // the brace as written; go on after it
    i = open + 1;
  }
}

}  // namespace

std::string ExpandFields(std::string_view text, const FieldValues& values) {
  std::string out;
  Scan(text, values, [&out](std::string_view piece, bool) {
    out.append(piece.data(), piece.size());
    return out.size() < kMaxExpandedBytes;
  });
  if (out.size() > kMaxExpandedBytes) {
    size_t cut = kMaxExpandedBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

bool HasFields(std::string_view text) {
  bool found = false;
  Scan(text, FieldValues{}, [&found](std::string_view, bool field) {
    found = found || field;
    return !found;
  });
  return found;
}

}  // namespace vellumor::live
