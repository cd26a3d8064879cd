// The launcher package's manifest writer behind "launcher make_version <version>".
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vh::manifest {

// The launcher executable's platform name ("launcher" here, "launcher.exe" on Windows).
extern const char* const kLauncherExecutableName;
// The self-updater copy's name as older launchers wrote it; still recognised, never written.
extern const char* const kLauncherTempExecutableName;

// The self-updater runs from a copy written under a new name each time: the old name with a
// random token before its extension ("launcher_temp.<token>", "launcher_temp.<token>.exe").
std::string SelfUpdaterCopyName(const std::string& token);
// True for kLauncherTempExecutableName and every name SelfUpdaterCopyName makes (any token of
// letters and digits).
bool IsSelfUpdaterCopyName(const std::string& name);

// The four font files of the launcher package.
inline constexpr std::array<const char*, 4> kLauncherFontFiles = {
    "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf", "LomaN.ttf", "LomaB.ttf"};

// Names (relative, "/"-separated) of the launcher package's files that exist below `root`: the
// executable, resources.zip, the four fonts, the trusted release keys, then everything under
// cef/. The publisher's
// launcher release lists exactly what make_version lists.
std::vector<std::string> LauncherPackageNames(const std::string& root);

// Hashes the launcher package below `root` (the executable, resources.zip, the four fonts and
// everything under cef/) and writes root/launcher_version_map.txt. Files that cannot be read
// are left out; an empty version becomes "1.0.0". False when the manifest cannot be written.
bool MakeVersion(const std::string& root, const std::string& version);

}  // namespace vh::manifest
