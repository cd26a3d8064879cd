// Path text helpers. Paths use "/"; normalisation also accepts "\" from Windows-style input.
#pragma once

#include <string>

namespace vh::util {

// directory + "/" + name, without normalisation.
std::string JoinPath(const std::string& directory, const std::string& name);

// Turns every "\" into "/". With a trailing separator requested, appends one "/" unless the
// path already ends with one (an empty path becomes "/"); otherwise strips all trailing ones.
std::string NormalizePath(const std::string& path, bool trailingSeparator);

// Splits at the last separator. False (outputs untouched) when there is none or it is the
// first character.
bool SplitPath(const std::string& path, std::string& directory, std::string& name);

// Creates every missing folder along the path; false only for an empty path.
bool MakeDirectories(const std::string& path);

// True when the path (relative ones against the current directory) names a folder.
bool IsDirectory(const std::string& path);

}  // namespace vh::util
