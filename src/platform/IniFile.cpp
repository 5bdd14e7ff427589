#include "platform/IniFile.h"

#include <cstdint>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace vellumor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size() && IsBlank(s[begin])) ++begin;
  size_t end = s.size();
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// UTF-16 text after its byte order mark, as Windows-1252. An unpaired surrogate or a character
// the code page cannot hold becomes "?"; an odd last byte is dropped.
std::string Cp1252FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    const int byte = (code >= 0xD800 && code <= 0xDFFF) ? -1 : Cp1252FromUnicode(code);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace

void IniFile::Classify(Line& line, bool first) {
  std::string_view text = line.text;
  if (first && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  text = Trim(text);
  line.kind = Kind::Other;
  line.name.clear();
  line.value.clear();
  if (text.empty() || text.front() == ';' || text.front() == '#') return;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return;
    line.kind = Kind::Section;
    line.name = Lowered(Trim(text.substr(1, close - 1)));
    return;
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return;
  line.kind = Kind::Key;
  line.name = Lowered(Trim(text.substr(0, equals)));
  line.value = std::string(Trim(text.substr(equals + 1)));
}

void IniFile::Parse(std::string_view bytes) {
  lines_.clear();
  newLine_ = "\r\n";
  form_ = SourceForm::Plain;

  std::string converted;
  const bool littleEndian = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  const bool bigEndian = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if (littleEndian || bigEndian) {
    converted = Cp1252FromUtf16(bytes.substr(2), bigEndian);
    bytes = converted;
    form_ = SourceForm::Utf16;
  }

  char lineBreak = '\n';
  if (bytes.find('\n') == std::string_view::npos && bytes.find('\r') != std::string_view::npos) {
    lineBreak = '\r';
    newLine_ = "\r";
    if (form_ == SourceForm::Plain) form_ = SourceForm::CrLineEnds;
  }
  const size_t firstBreak = bytes.find('\n');
  if (firstBreak != std::string_view::npos && (firstBreak == 0 || bytes[firstBreak - 1] != '\r'))
    newLine_ = "\n";

  size_t pos = 0;
  while (pos < bytes.size()) {
    if (lineBreak == '\r') {
      const size_t cr = bytes.find('\r', pos);
      Line line;
      line.text = std::string(
          bytes.substr(pos, cr == std::string_view::npos ? std::string_view::npos : cr - pos));
      line.ending = cr == std::string_view::npos ? "" : "\r";
      pos = cr == std::string_view::npos ? bytes.size() : cr + 1;
      Classify(line, lines_.empty());
      lines_.push_back(std::move(line));
      continue;
    }
    const size_t lf = bytes.find('\n', pos);
    Line line;
    if (lf == std::string_view::npos) {
      line.text = std::string(bytes.substr(pos));
      pos = bytes.size();
    } else {
      size_t end = lf;
      if (end > pos && bytes[end - 1] == '\r') {
        --end;
        line.ending = "\r\n";
      } else {
        line.ending = "\n";
      }
      line.text = std::string(bytes.substr(pos, end - pos));
      pos = lf + 1;
    }
    Classify(line, lines_.empty());
    lines_.push_back(std::move(line));
  }
}

bool IniFile::Load(const std::string& nativePath) {
  std::string bytes;
  const bool ok = ReadWholeFile(nativePath, bytes);
  Parse(ok ? bytes : std::string());
  return ok;
}

size_t IniFile::FindSection(std::string_view lowered) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && lines_[i].name == lowered) return i;
  }
  return std::string::npos;
}

size_t IniFile::FindKey(size_t header, std::string_view lowered) const {
  for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i) {
    if (lines_[i].kind == Kind::Key && lines_[i].name == lowered) return i;
  }
  return std::string::npos;
}

std::string IniFile::Get(std::string_view section, std::string_view key) const {
  const size_t header = FindSection(Lowered(Trim(section)));
  if (header == std::string::npos) return {};
  const size_t at = FindKey(header, Lowered(Trim(key)));
  if (at == std::string::npos) return {};
  std::string_view value = lines_[at].value;
  value = value.substr(0, value.find('\0'));
  return std::string(value.substr(0, kMaxValueLength));
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  const std::string sectionName(Trim(section));
  const std::string keyName(Trim(key));

  Line keyLine;
  keyLine.text = keyName + "=" + std::string(value);
  keyLine.ending = newLine_;
  Classify(keyLine, false);

  // The line before an insertion point may be a last line without a line break.
  auto terminate = [this](size_t index) {
    if (lines_[index].ending.empty()) lines_[index].ending = newLine_;
  };

  size_t header = FindSection(Lowered(sectionName));
  if (header == std::string::npos) {
    if (!lines_.empty()) terminate(lines_.size() - 1);
    Line sectionLine;
    sectionLine.text = "[" + sectionName + "]";
    sectionLine.ending = newLine_;
    Classify(sectionLine, lines_.empty());
    lines_.push_back(std::move(sectionLine));
    lines_.push_back(std::move(keyLine));
    return;
  }

  const size_t at = FindKey(header, keyLine.name);
  if (at != std::string::npos) {
    keyLine.ending = lines_[at].ending;
    lines_[at] = std::move(keyLine);
    return;
  }

  // After the last non-blank line of the section, so that blank lines keep separating it from
  // the next section.
  size_t last = header;
  for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i) {
    if (!Trim(lines_[i].text).empty()) last = i;
  }
  terminate(last);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(keyLine));
}

std::string IniFile::Serialize() const {
  size_t size = 0;
  for (const Line& line : lines_) size += line.text.size() + line.ending.size();
  std::string out;
  out.reserve(size);
  for (const Line& line : lines_) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

bool IniFile::Save(const std::string& nativePath) const {
  return WriteFileAtomically(nativePath, Serialize());
}

int ProfileNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) {
      value = static_cast<int64_t>(INT32_MAX) + 1;
    }
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int>(value);
}

}  // namespace vellumor
