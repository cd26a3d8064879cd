// Command-line words of the publisher's sub-commands: positional words, "--flag",
// "--name VALUE" and "--name VALUE..." (every following word up to the next "--" option, and
// the option may be repeated), plus the shared error reporting.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vh::publish {

enum class OptionKind { Flag, Value, List };

struct OptionSpec {
    const char* name;  // with the leading "--"
    OptionKind kind;
};

class ParsedArguments {
  public:
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return options_.count(name) != 0; }
    // The option's value, or `fallback` when it is absent.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    // Every value a list option collected, in order.
    std::vector<std::string> Values(const std::string& name) const;

  private:
    friend bool ParseArguments(const std::vector<std::string>&, const std::vector<OptionSpec>&,
                               ParsedArguments&, std::string&);
    std::map<std::string, std::vector<std::string>> options_;
};

// False, with a message, for an unknown option, a missing value or a value option given twice.
bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs,
                    ParsedArguments& out, std::string& error);

// A whole decimal number within [min, max]; nothing else around it.
bool ParseBoundedInt(const std::string& text, int64_t min, int64_t max, int64_t& value);

// Prints "launcher-publish COMMAND: message" to standard error; returns kExitUsage (main then
// prints the command's usage).
int UsageError(const std::string& command, const std::string& message);
// Prints "launcher-publish COMMAND: message" to standard error; returns kExitFailure.
int Failure(const std::string& command, const std::string& message);

}  // namespace vh::publish
