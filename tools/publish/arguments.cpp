/*
 * Turns a sub-command's words into positional words and option values, matching each "--" word
 * against the caller's specs, and lets commands read the results back by name. ParseArguments is
 * the only writer of a ParsedArguments' options, so Has sees exactly the options named on the
 * command line. The integer parser and the two error printers are shared by the publisher's
 * commands.
 */
#include "tools/publish/arguments.h"

#include <charconv>
#include <cstdio>

#include "tools/publish/commands.h"

namespace vh::publish {

std::string ParsedArguments::Value(const std::string& name, const std::string& fallback) const {
    auto it = options_.find(name);
    // A flag's entry has no values, so Value on a flag returns the fallback just as it does for an
    // absent option.
    return it == options_.end() || it->second.empty() ? fallback : it->second.front();
}

std::vector<std::string> ParsedArguments::Values(const std::string& name) const {
    auto it = options_.find(name);
    return it == options_.end() ? std::vector<std::string>() : it->second;
}

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs,
                    ParsedArguments& out, std::string& error) {
    // Resetting first means a reused object keeps nothing from an earlier parse, even when this
    // one fails.
    out = ParsedArguments();
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Any word not starting with "--" is positional, including single-dash words.
        if (!word.starts_with("--")) {
            out.positional.push_back(word);
            continue;
        }
        const OptionSpec* spec = nullptr;
        // The scan does not stop at a match, so with duplicate specs the last one wins.
        for (const auto& candidate : specs) {
            if (word == candidate.name)
                spec = &candidate;
        }
        if (spec == nullptr) {
            error = "unknown option " + word;
            return false;
        }
        // operator[] creates the entry even for a flag, which is what makes Has true for it; a
        // repeated flag still leaves one entry.
        auto& values = out.options_[word];
        switch (spec->kind) {
            case OptionKind::Flag:
                break;
            case OptionKind::Value:
                if (!values.empty()) {
                    error = word + " is given twice";
                    return false;
                }
                // A value cannot itself begin with "--": "--out --dlc" fails with "--out needs a
                // value".
                if (i + 1 >= words.size() || words[i + 1].starts_with("--")) {
                    error = word + " needs a value";
                    return false;
                }
                values.push_back(words[++i]);
                break;
            case OptionKind::List: {
                size_t before = values.size();
                // Repeated list options append in order: "--dlc a b --dlc c" collects a, b, c.
                while (i + 1 < words.size() && !words[i + 1].starts_with("--")) {
                    values.push_back(words[++i]);
                }
                if (values.size() == before) {
                    error = word + " needs at least one value";
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

bool ParseBoundedInt(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    int64_t parsed = 0;
    const char* end = text.data() + text.size();
    auto [stop, status] = std::from_chars(text.data(), end, parsed);
    // stop != end rejects trailing text such as "12x", and from_chars accepts no leading '+' or
    // spaces. On any failure `value` is left unchanged.
    if (text.empty() || status != std::errc() || stop != end || parsed < min || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// Both printers produce the same line and differ only in the exit code they return.
int UsageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "launcher-publish %s: %s\n", command.c_str(), message.c_str());
    return kExitUsage;
}

int Failure(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "launcher-publish %s: %s\n", command.c_str(), message.c_str());
    return kExitFailure;
}

}  // namespace vh::publish
