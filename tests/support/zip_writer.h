// Zips for the resource package tests: entries written as given (deflated or stored), and the
// package folder of the build as a zip with some of its files replaced.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vh::test {

struct ZipEntry {
    std::string name;
    std::string bytes;
};

// Writes `entries` deflated into a new zip at `target`.
bool WriteZip(const std::string& target, const std::vector<ZipEntry>& entries);

// Every file below `packageDir` as an entry named by its path relative to it, with the entries
// named in `replaced` taking the given bytes instead.
std::vector<ZipEntry> PackageEntries(const std::string& packageDir,
                                     const std::map<std::string, std::string>& replaced = {});

}  // namespace vh::test
