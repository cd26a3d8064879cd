// Path text helpers. Paths use "/"; normalisation also accepts "\" from Windows-style input.
#pragma once

#include <string>

namespace vh::util {

// directory + "/" + name, without normalisation.
std::string JoinPath(const std::string& directory, const std::string& name);

// Turns every "\" into "/". With a trailing separator requested, appends one "/" unless the
// path already ends with one (an empty path becomes "/"); otherwise strips all trailing ones.
std::string NormalizePath(const std::string& path, bool trailingSeparator);

// A folder as a person may write it, in one canonical form: "\\" becomes "/", repeated
// separators and "." segments go, and no separator trails ("/" stays the root). "~" and ".."
// are left alone. Every folder the launcher takes from a person passes through this, so that
// names made relative to it never depend on how it was written.
std::string NormalizeFolderPath(const std::string& path);

// Splits at the last separator. False (outputs untouched) when there is none or it is the
// first character.
bool SplitPath(const std::string& path, std::string& directory, std::string& name);

// Creates every missing folder along the path; false only for an empty path.
bool MakeDirectories(const std::string& path);

// Creates the folders above the file `path` when missing; true when there are none to make.
bool MakeParentFolders(const std::string& path);

// True when the path (relative ones against the current directory) names a folder.
bool IsDirectory(const std::string& path);

}  // namespace vh::util
