// Checks on names that arrive from servers and list files before they touch the disk.
#pragma once

#include <optional>
#include <string>

#include "manifest/manifest.h"

namespace vh::flow {

// The first entry name (in key order) that is not a safe relative name; nullopt when all are.
std::optional<std::string> FindUnsafeName(const manifest::VersionManifest& manifest);

// The first game name (in key order) that would land on a file the game folder keeps for the
// launcher itself (its version map and the temporary one) or, when `launcherFiles` is given
// (the game folder is the launcher folder), on one of the launcher's own files: a path whose
// first segment is one of them or that `launcherFiles` lists, or whose first segment is the
// first folder of a path it lists (cef/). The detail says why; nullopt when none does.
struct RefusedName {
    std::string name;
    std::string why;
};
std::optional<RefusedName> FindReservedGameName(const manifest::VersionManifest& game,
                                                const manifest::VersionManifest* launcherFiles);

// The first name (in key order) whose way from `folder` leads through a symbolic link: one of
// its parent folders inside `folder` is a link. The launcher makes no links, so such a link was
// put there by someone else, and writing through it would put a server's file wherever it
// points. The detail names the link; nullopt when no name passes one.
std::optional<RefusedName> FindNameThroughLink(const manifest::VersionManifest& names,
                                               const std::string& folder);
// The parent folder of `name` inside `folder` that is a symbolic link, or nullopt.
std::optional<std::string> LinkOnTheWay(const std::string& folder, const std::string& name);

// 32 lower-case hexadecimal digits: the only form in which a digest may name a file.
bool IsMd5Text(const std::string& text);

}  // namespace vh::flow
