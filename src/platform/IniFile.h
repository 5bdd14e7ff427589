// IniFile: the reader and writer of the program's private-profile text files (LED.ini).
//
// The whole file is held in memory as its lines, so a save can change many keys and write the
// file once. Reading and writing follow what the rest of the program relies on:
//   - "[Name]" opens a section; "key=value" lines belong to the section above them. Section and
//     key names match without regard to ASCII letter case; values are returned byte for byte.
//   - Blanks (space, tab, CR, VT, FF) around a section name, a key and a value are trimmed, as the
//     Windows profile functions do. Quotes are not special: a value "Hi" reads with its quotes,
//     so a text the user typed in quotes survives a save and a load.
//   - Get yields at most 255 bytes, cut at the first NUL byte; an absent key and an empty value
//     both read as "". With duplicate sections or keys the first one wins on read, and Set
//     replaces the first one.
//   - Set replaces the value of an existing key in place, or adds the key after the last
//     non-blank line of the section, or adds the section at the end of the file. A value is one
//     line: it is cut at its first CR, LF or NUL byte, so no value can add lines to the file.
//   - Everything else is kept as it stands: comments (lines starting with ";" or "#"), keys and
//     sections the program does not know, blank lines, lines it cannot parse, their order.
//   - Lines end in LF or CRLF, each line keeps its own ending; lines added by Set take the style
//     of the file's first line break (CRLF for a file that has none yet, as Windows editors
//     expect). A file without any LF whose lines end in CR alone (old Mac editors) is read with
//     CR as its line break and keeps it. A last line without a line break is accepted. Lines of
//     any length, NUL bytes and other binary bytes are taken as they come; a UTF-8 byte order
//     mark before the first line is skipped for matching and kept.
//   - A file that starts with a UTF-16 byte order mark (as some text editors save) is converted
//     to Windows-1252 when parsed (characters the code page cannot hold become "?"), and is
//     written back in Windows-1252. Form() tells the caller, who may want to keep the original.
//
// Not thread-safe: each user keeps its own IniFile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

class IniFile {
 public:
  static constexpr size_t kMaxValueLength = 255;

  // What the parsed file was, beyond plain 8-bit text with LF or CRLF line ends.
  enum class SourceForm { Plain, Utf16, CrLineEnds };

  // Replaces the content with the parsed `bytes`.
  void Parse(std::string_view bytes);

  // The form of the bytes last parsed.
  SourceForm Form() const { return form_; }

  // Reads the file at `nativePath` (empty when it cannot be read). False when it cannot be read.
  bool Load(const std::string& nativePath);

  // The value of `key` in `section`: at most 255 bytes, "" when missing or empty.
  std::string Get(std::string_view section, std::string_view key) const;

  // Writes `key` = `value` in `section`, creating the section or the key as needed.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // The file's bytes as they would be written.
  std::string Serialize() const;

  // Writes the file to `nativePath` atomically (a temporary file beside it, flushed to disk, then
  // renamed over it). On failure the old file is untouched and false is returned.
  bool Save(const std::string& nativePath) const;

 private:
  enum class Kind { Other, Section, Key };
  struct Line {
    std::string text;    // the line without its ending
    std::string ending;  // "\n", "\r\n" or "" (the last line without a line break)
    Kind kind = Kind::Other;
    std::string name;   // Section: the lowered section name; Key: the lowered key name
    std::string value;  // Key: the trimmed value
  };

  static void Classify(Line& line, bool first);
  // Index of the header line of the first section named `section`, or npos.
  size_t FindSection(std::string_view lowered) const;
  // Index of the first `key` line of the section whose header is at `header`, or npos.
  size_t FindKey(size_t header, std::string_view lowered) const;

  std::vector<Line> lines_;
  std::string newLine_ = "\r\n";
  SourceForm form_ = SourceForm::Plain;
};

// A number as the C library's atoi reads it: optional leading blanks, an optional sign, then
// decimal digits up to the first other byte; no digits give 0. Values beyond the 32-bit range
// saturate at INT32_MIN or INT32_MAX.
int ProfileNumber(std::string_view text);

}  // namespace vellumor
