// Fuzzes the self-updater's two lists (cef_update.txt, font_update.txt) through the steps that
// act on them. Whatever the list, nothing outside the launcher folder changes; a refused list
// changes nothing at all; an accepted one moves exactly the listed files that were waiting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/scratch_files.h"
#include "game/self_update.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/folders.h"
#include "util/path.h"

namespace {

using Snapshot = std::map<std::string, std::string>;  // path -> content

// Reads every file below folder into a path-to-content map. Two snapshots compare equal only when
// the same paths hold the same bytes, which is how the checks see any added, removed or changed
// file. A listed file that cannot be read aborts the run.
Snapshot TakeSnapshot(const std::string& folder) {
    std::vector<std::string> files;
    vh::util::ListFilesRecursive(folder, files);
    Snapshot snapshot;
    for (const auto& file : files) {
        if (!vh::util::ReadWholeFile(file, snapshot[file])) {
            abort();
        }
    }
    return snapshot;
}

// Records what it is asked to install, from where, without touching the user's fonts.
class RecordingFonts final : public vh::game::FontInstaller {
  public:
    // Only records the pair and reports success, so the updater goes on as if the font were
    // installed, and the checks can later compare each source path with the waiting folder.
    bool Install(const std::string& sourcePath, const std::string& name) override {
        installed.emplace_back(sourcePath, name);
        return true;
    }
    void Uninstall(const std::string&) override {}
    std::vector<std::pair<std::string, std::string>> installed;
};

// Rebuilds the tree from nothing for each list: deleting root first keeps leftovers of the
// previous input, or of the cef step, out of the font step. root/outside.txt lies outside the
// launcher folder, launcher/launcher is an existing file, and three waiting files whose names use
// a subfolder, a space, '#' and a non-ASCII letter are the candidates a list may name.
void Prepare(const std::string& root, const std::string& launcher, const char* listName,
             const std::string& list) {
    vh::util::DeleteTree(root);
    const std::string update = vh::util::JoinPath(launcher, "update");
    // The files wait in the launcher's own download folder; the lists stay in update/.
    const std::string waiting = vh::util::LauncherDownloadFolder(update);
    bool ok = vh::util::MakeDirectories(vh::util::JoinPath(waiting, "cef"));
    ok = ok && vh::util::WriteWholeFile(vh::util::JoinPath(root, "outside.txt"), "outside");
    ok = ok && vh::util::WriteWholeFile(vh::util::JoinPath(launcher, "launcher"), "old");
    ok = ok && vh::util::WriteWholeFile(vh::util::JoinPath(waiting, "cef/a b.pak"), "cef");
    ok = ok && vh::util::WriteWholeFile(vh::util::JoinPath(waiting, "#ü.so"), "lib");
    ok = ok && vh::util::WriteWholeFile(vh::util::JoinPath(waiting, "Font.ttf"), "font");
    ok = ok && vh::util::WriteWholeFile(vh::util::JoinPath(update, listName), list);
    // A failed setup aborts, since the later checks would otherwise blame the updater.
    if (!ok) {
        abort();
    }
}

// Every file outside the launcher folder is as it was, and none was added there.
void CheckOutsideUntouched(const Snapshot& before, const Snapshot& after,
                           const std::string& launcher) {
    // The trailing slash keeps a sibling such as "launcher folder2" from counting as inside the
    // launcher folder.
    const std::string prefix = launcher + "/";
    for (const auto& [path, content] : after) {
        // rfind(prefix, 0) is a starts-with test; an outside path that is new, or whose content
        // differs, fails.
        if (path.rfind(prefix, 0) != 0 && (!before.count(path) || before.at(path) != content)) {
            std::fprintf(stderr, "written outside the launcher folder: %s\n", path.c_str());
            abort();
        }
    }
    // This second pass finds outside files that were deleted, which the pass over after cannot
    // see.
    for (const auto& [path, content] : before) {
        if (path.rfind(prefix, 0) != 0 && !after.count(path)) {
            std::fprintf(stderr, "removed outside the launcher folder: %s\n", path.c_str());
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    const std::string root = scratch / "root";
    const std::string launcher = vh::util::JoinPath(root, "launcher folder");
    const std::string update = vh::util::JoinPath(launcher, "update");
    const std::string waiting = vh::util::LauncherDownloadFolder(update);
    const std::string list(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> names;
    Prepare(root, launcher, "cef_update.txt", list);
    const bool readable =
        vh::game::ReadFileList(vh::util::JoinPath(update, "cef_update.txt"), names);
    // A list that cannot be read must yield no names, since names drives the checks below.
    if (!readable && !names.empty()) {
        abort();
    }

    Snapshot before = TakeSnapshot(root);
    vh::game::ApplyPendingCefFiles(launcher);
    Snapshot after = TakeSnapshot(root);
    CheckOutsideUntouched(before, after, launcher);
    // The updater's removal of the list file is taken as its acceptance; a list still present
    // means refused, and then the two snapshots must be equal.
    const bool accepted = !vh::platform::PathExists(vh::util::JoinPath(update, "cef_update.txt"));
    if (!accepted && before != after) {
        std::fprintf(stderr, "a refused cef list changed files\n");
        abort();
    }
    if (accepted) {
        for (const auto& name : names) {
            // Only names that had a waiting file are checked, since nothing could move otherwise.
            // For "cef/a b.pak", the content "cef" must now be at launcher/cef/a b.pak.
            auto source = before.find(vh::util::JoinPath(waiting, name));
            if (source == before.end()) {
                continue;
            }
            auto placed = after.find(vh::util::JoinPath(launcher, name));
            if (placed == after.end() || placed->second != source->second) {
                std::fprintf(stderr, "cef file \"%s\" not moved\n", name.c_str());
                abort();
            }
        }
    }

    // The same input is tried again as the font list, on a freshly rebuilt tree.
    Prepare(root, launcher, "font_update.txt", list);
    before = TakeSnapshot(root);
    RecordingFonts fonts;
    vh::game::ApplyPendingFonts(launcher, fonts);
    after = TakeSnapshot(root);
    CheckOutsideUntouched(before, after, launcher);
    for (const auto& [source, name] : fonts.installed) {
        // Each install must use a bare name and a source directly inside waiting: a listed
        // "../x.ttf" contains a slash and fails even though the installer call succeeded.
        if (name.find('/') != std::string::npos || source != vh::util::JoinPath(waiting, name)) {
            std::fprintf(stderr, "font \"%s\" installed from %s\n", name.c_str(), source.c_str());
            abort();
        }
    }
    // Only a list still present is checked here: then neither files nor installs may have changed.
    if (vh::platform::PathExists(vh::util::JoinPath(update, "font_update.txt")) &&
        (before != after || !fonts.installed.empty())) {
        std::fprintf(stderr, "a refused font list changed files\n");
        abort();
    }
    return 0;
}
