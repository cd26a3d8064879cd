// A language's string table: the text ids of the UI and their texts, read from the package's
// lang/<code>.ini files. Plain C++ so that the package checks and the toolkit share one parser.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vh::ui {

// File format (UTF-8, lines split at LF):
//   - blanks and control characters are trimmed from each line, key and value;
//   - a line is an entry only when it holds exactly one "=": key on the left, value on the right;
//   - a key containing ";" is a comment (the files use ";" lines as section headings);
//   - a later entry with the same key replaces the earlier one;
//   - on lookup, the two-character sequences \r and \n in a value become CR and LF.
// Values are printf formats where code inserts something ("%ls" and "%s" take a text).
class StringTable {
  public:
    // Replaces the table by the entries of `text`.
    void Parse(std::string_view text);
    // Replaces the table by the file's entries. A file that cannot be read leaves the table as
    // it was and gives false.
    bool LoadFile(const std::string& file);

    // Sets one entry, as the channel configuration's overrides do.
    void Set(const std::string& key, const std::string& value);
    // Replaces the text of a key the table already has; false (and nothing changed) otherwise.
    bool Override(const std::string& key, const std::string& value);

    bool Contains(const std::string& key) const { return entries_.count(key) != 0; }
    // The text for `key` with its escapes resolved; empty when the key is missing.
    std::string Lookup(const std::string& key) const;
    // The value as written in the file (escapes not resolved), empty when missing.
    std::string RawValue(const std::string& key) const;
    // Every key, in sorted order.
    std::vector<std::string> Keys() const;
    size_t Size() const { return entries_.size(); }

  private:
    std::map<std::string, std::string> entries_;
};

// Resolves the \r and \n escapes of a table value.
std::string ResolveEscapes(std::string_view value);

// The printf conversions of a format in order ("%ls", "%5.2f", "%d", ...); "%%" is not one.
// Used to check that a translation inserts the same things as the English text.
std::vector<std::string> FormatPlaceholders(std::string_view format);

}  // namespace vh::ui
