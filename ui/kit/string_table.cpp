/*
 * Parses a language file's text into a sorted map from key to text and answers lookups on it. The
 * \r and \n escapes are resolved only when a text is read through Lookup. Parse and LoadFile
 * replace the whole table, while Set and Override change single entries afterwards. The free
 * functions ResolveEscapes and FormatPlaceholders work on single values and need no table.
 */
#include "ui/kit/string_table.h"

#include "util/file_io.h"

namespace vh::ui {
namespace {

// Bytes up to space (tab, CR and the other controls) and DEL count as blanks, so a CRLF line loses
// its CR; bytes of 0x80 and above, which make up UTF-8 letters, are kept.
bool IsTrimmed(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

}  // namespace

void StringTable::Parse(std::string_view text) {
    // Files saved by Windows editors start with a byte-order mark; it is not part of the first key.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());

    std::map<std::string, std::string> entries;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // The last line may lack its LF; end is then npos, and the rest of the text is taken as
        // the line and consumed.
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        // A line with no "=" or with two, such as "a=b=c", is skipped rather than split.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.find('=', eq + 1) != std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        // Example: the line "  title = Hello \r" gives key "title" and value "Hello"; a key such
        // as "; Buttons" is a heading and is skipped.
        if (key.empty() || key.find(';') != std::string_view::npos)
            continue;
        entries[std::string(key)] = std::string(Trim(line.substr(eq + 1)));
    }
    // The map is built aside and moved in at the end, so Parse always replaces the table; a later
    // duplicate key has already replaced the earlier one through operator[].
    entries_ = std::move(entries);
}

bool StringTable::LoadFile(const std::string& file) {
    std::string text;
    if (!util::ReadWholeFile(file, text))
        return false;
    Parse(text);
    return true;
}

void StringTable::Set(const std::string& key, const std::string& value) {
    entries_[key] = value;
}

bool StringTable::Override(const std::string& key, const std::string& value) {
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return false;
    it->second = value;
    return true;
}

std::string StringTable::Lookup(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::string() : ResolveEscapes(it->second);
}

std::string StringTable::RawValue(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::string() : it->second;
}

std::vector<std::string> StringTable::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& [key, value] : entries_)
        keys.push_back(key);
    return keys;
}

// Only a backslash followed by n or r is an escape; "\t" and a trailing backslash are copied as
// written, and "\\n" becomes a backslash then LF, since the first backslash is copied and the
// second starts an escape.
std::string ResolveEscapes(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() &&
            (value[i + 1] == 'n' || value[i + 1] == 'r')) {
            out += value[i + 1] == 'n' ? '\n' : '\r';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::vector<std::string> FormatPlaceholders(std::string_view format) {
    constexpr std::string_view kFlags = "-+ #0";
    constexpr std::string_view kLength = "hljztL";
    constexpr std::string_view kConversions = "diouxXeEfFgGaAcspn";
    std::vector<std::string> found;
    size_t i = 0;
    // Example: "%-5.2f%%x%" gives "%-5.2f" (flag, width, precision, conversion), skips "%%", and
    // ends with a lone "%" because nothing follows it.
    while ((i = format.find('%', i)) != std::string_view::npos) {
        size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            i = j + 1;
            continue;
        }
        while (j < format.size() && kFlags.find(format[j]) != std::string_view::npos)
            ++j;
        while (j < format.size() &&
               ((format[j] >= '0' && format[j] <= '9') || format[j] == '.' || format[j] == '*'))
            ++j;
        while (j < format.size() && kLength.find(format[j]) != std::string_view::npos)
            ++j;
        if (j < format.size() && kConversions.find(format[j]) != std::string_view::npos) {
            found.emplace_back(format.substr(i, j + 1 - i));
            i = j + 1;
        } else {
            // A lone "%" that starts no conversion is kept as a finding so that a check notices it.
            found.emplace_back(format.substr(i, j - i));
            i = j;
        }
    }
    return found;
}

}  // namespace vh::ui
