#include "game/self_update.h"

#include <cstdlib>

#include "game/game_process.h"
#include "manifest/generator.h"
#include "manifest/names.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "util/file_io.h"
#include "util/folders.h"
#include "util/json.h"
#include "util/path.h"
#include "util/text.h"

namespace vh::game {
namespace {

constexpr const char* kCefListName = "cef_update.txt";
constexpr const char* kFontListName = "font_update.txt";

std::string FolderPrefix(const std::string& launcherFolder) {
    return util::NormalizePath(launcherFolder, true);
}

// The lists lie in update/; the files they name wait in update/launcher/, where no game file
// can be downloaded.
std::string UpdatePrefix(const std::string& launcherFolder) {
    return FolderPrefix(launcherFolder) + "update/";
}
std::string WaitingPrefix(const std::string& launcherFolder) {
    return util::NormalizePath(
        util::LauncherDownloadFolder(FolderPrefix(launcherFolder) + "update"), true);
}

bool EndsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i])
            return false;
    }
    return true;
}

// Every name must stay inside its folder before anything is copied or deleted, and name only
// what its list is for: the runtime's files under cef/, fonts as bare font file names. A list
// that names anything else (the launcher, its settings) is refused as a whole.
bool AllNamesSafe(const std::vector<std::string>& names, bool fonts) {
    for (const auto& name : names) {
        if (!manifest::IsSafeRelativeName(name))
            return false;
        if (fonts &&
            (name.find('/') != std::string::npos ||
             !(EndsWith(name, ".ttf") || EndsWith(name, ".otf") || EndsWith(name, ".ttc")))) {
            return false;
        }
        if (!fonts && name.rfind("cef/", 0) != 0)
            return false;
    }
    return true;
}

// `limit`, or the shorter bound a test set.
int WaitBound(int limit) {
    int32_t value = 0;
    auto text = platform::GetEnv(kReplaceWaitVariable);
    if (text && util::ParseLeadingInt32(*text, value) && value >= 0 && value <= limit)
        return value;
    return limit;
}

}  // namespace

bool ReadFileList(const std::string& path, std::vector<std::string>& out) {
    std::string text, error;
    Json::Value root;
    if (!util::ReadWholeFile(path, text) || !util::ParseJsonText(text, root, error) ||
        !root.isArray()) {
        return false;
    }
    for (const auto& element : root)
        out.push_back(util::JsonText(element).value_or(""));
    return true;
}

void ApplyPendingCefFiles(const std::string& launcherFolder) {
    const std::string update = WaitingPrefix(launcherFolder);
    const std::string list = UpdatePrefix(launcherFolder) + kCefListName;
    std::vector<std::string> names;
    if (!ReadFileList(list, names) || !AllNamesSafe(names, false))
        return;
    for (const auto& name : names) {
        std::string target = FolderPrefix(launcherFolder) + name;
        std::string folder, file;
        if (util::SplitPath(target, folder, file))
            util::MakeDirectories(folder);
        if (util::CopyFileReplacing(update + name, target))
            platform::RemoveFile(update + name);
    }
    // Not retried: a file that could not be moved stays in update/ for the next launcher
    // update to bring again.
    platform::RemoveFile(list);
}

void ApplyPendingFonts(const std::string& launcherFolder, FontInstaller& fonts) {
    const std::string update = WaitingPrefix(launcherFolder);
    const std::string list = UpdatePrefix(launcherFolder) + kFontListName;
    std::vector<std::string> names;
    if (!ReadFileList(list, names) || !AllNamesSafe(names, true))
        return;
    bool failed = false;
    for (const auto& name : names) {
        std::string source = update + name;
        // Moved by an earlier pass that had to keep the list for another font.
        if (!platform::PathExists(source))
            continue;
        if (!fonts.Install(source, name)) {
            failed = true;
            continue;
        }
        if (util::CopyFileReplacing(source, FolderPrefix(launcherFolder) + name)) {
            platform::RemoveFile(source);
        }
    }
    if (!failed)
        platform::RemoveFile(list);
}

void UninstallFonts(FontInstaller& fonts) {
    for (const char* name : kLauncherFontFiles)
        fonts.Uninstall(name);
}

namespace {

// Leftovers of self-updaters that were killed before they could delete themselves. One that
// still runs keeps its file open; removing the name does not disturb it.
void RemoveOldUpdaterCopies(const std::string& folder) {
    auto entries = platform::ListDirectory(folder);
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        if (entry.kind == platform::EntryKind::File &&
            manifest::IsSelfUpdaterCopyName(entry.name)) {
            platform::RemoveFile(folder + entry.name);
        }
    }
}

bool SameBytes(platform::File& a, platform::File& b) {
    std::string left(1 << 20, '\0'), right(1 << 20, '\0');
    for (int64_t offset = 0;; offset += static_cast<int64_t>(left.size())) {
        int64_t n = a.ReadAt(left.data(), left.size(), offset);
        int64_t m = b.ReadAt(right.data(), right.size(), offset);
        if (n < 0 || n != m || left.compare(0, n, right, 0, m) != 0)
            return false;
        if (n < static_cast<int64_t>(left.size()))
            return true;
    }
}

// Writes the launcher to a new file of its own under a name nobody could have prepared
// (mode 0700), then reads it back by that name: the result names a file holding exactly the
// launcher's bytes, or is empty with `problem` saying why.
std::string WriteUpdaterCopy(const std::string& folder, const std::string& executable,
                             std::string& problem) {
    platform::File source = platform::File::OpenForRead(executable);
    const auto sourceIdentity = source.Identity();
    if (!sourceIdentity || !sourceIdentity->regular) {
        problem = "cannot read " + executable;
        return {};
    }
    RemoveOldUpdaterCopies(folder);
    std::string copy;
    platform::File target;
    for (int attempt = 0; attempt < 8 && !target.IsOpen(); ++attempt) {
        copy = folder + manifest::SelfUpdaterCopyName(platform::RandomToken());
        target = platform::File::CreateNew(copy, platform::FileUse::Program);
    }
    if (!target.IsOpen()) {
        problem = "cannot create a new file in " + folder;
        return {};
    }
    const auto copyIdentity = target.Identity();
    std::string buffer(1 << 20, '\0');
    bool written = copyIdentity.has_value();
    for (int64_t offset = 0; written; offset += static_cast<int64_t>(buffer.size())) {
        const int64_t n = source.ReadAt(buffer.data(), buffer.size(), offset);
        written = n >= 0 && target.WriteAll(buffer.data(), static_cast<size_t>(n));
        if (n < static_cast<int64_t>(buffer.size()))
            break;
    }
    written = written && target.Sync();
    target.Close();
    platform::File check = platform::File::OpenForRead(copy);
    const bool verified = written && check.Identity() == copyIdentity && SameBytes(source, check);
    if (!verified) {
        platform::RemoveFile(copy);
        problem = "the copy " + copy + " does not hold the launcher's bytes";
        return {};
    }
    return copy;
}

}  // namespace

SelfUpdaterStart LaunchSelfUpdater(const std::string& launcherFolder, const std::string& program,
                                   bool replaceLauncher) {
    // Always the launcher's own file in its own folder, by full path: never a name looked up
    // elsewhere, never whatever the working folder happens to hold.
    const std::string folder = FolderPrefix(launcherFolder);
    const std::string executable = folder + manifest::kLauncherExecutableName;
    SelfUpdaterStart result;
    // Another user who can change the folder or the launcher could swap what runs as the
    // player between the copy and its start, or plant what the update would then keep.
    for (const std::string& path : {folder, executable}) {
        // A missing launcher is reported by the copy below.
        if (platform::OthersCanModify(path) && platform::PathExists(path)) {
            result.problem = path + " can be changed by other users (or cannot be examined); " +
                             "the launcher does not update itself there";
            return result;
        }
    }
    const std::string updater = WriteUpdaterCopy(folder, executable, result.problem);
    if (updater.empty())
        return result;
    std::string source, target;
    if (replaceLauncher) {
        source = WaitingPrefix(launcherFolder) + manifest::kLauncherExecutableName;
        target = executable;
    }
    result.started = RunProgram({updater, "replace", source, target, program,
                                 std::to_string(platform::CurrentProcessId())});
    if (!result.started) {
        platform::RemoveFile(updater);
        result.problem = "could not start " + updater;
    }
    return result;
}

SelfUpdaterStart HandOverPendingFiles(const std::string& launcherFolder,
                                      const PendingLauncherFiles& pending, FontInstaller& fonts) {
    if (!pending.launcherExe && !pending.cef && !pending.fonts)
        return {};
    if (pending.fonts)
        UninstallFonts(fonts);
    return LaunchSelfUpdater(launcherFolder, "", pending.launcherExe);
}

SelfUpdaterStart LaunchSelfUpdaterAndRestart(const std::string& launcherFolder,
                                             bool replaceLauncher) {
    return LaunchSelfUpdater(launcherFolder,
                             FolderPrefix(launcherFolder) + manifest::kLauncherExecutableName,
                             replaceLauncher);
}

void ReplaceLauncherFiles(const std::string& launcherFolder, const std::string& source,
                          const std::string& target, const std::string& program,
                          FontInstaller& fonts) {
    auto resolve = [&](const std::string& path) {
        return path.empty() || platform::IsAbsolutePath(path) ? path
                                                              : FolderPrefix(launcherFolder) + path;
    };
    if (!source.empty() && !target.empty()) {
        // On failure the old launcher starts again; it finds its executable differs from the
        // server's and updates it once more.
        static_cast<void>(util::CopyFileReplacing(resolve(source), resolve(target), true));
    }
    ApplyPendingCefFiles(launcherFolder);
    ApplyPendingFonts(launcherFolder, fonts);
    if (!program.empty())
        RunProgram({resolve(program)});
}

void DeleteSelfAndExit() {
    std::string self = platform::ModulePath();
    std::string folder, name;
    if (util::SplitPath(self, folder, name) && manifest::IsSelfUpdaterCopyName(name)) {
        platform::RemoveFile(self);
    }
    std::exit(0);
}

void RunReplaceMode(const std::string& source, const std::string& target,
                    const std::string& program, const std::string& launcherProcess) {
    int32_t pid = 0;
    if (util::ParseLeadingInt32(launcherProcess, pid) && pid > 0) {
        // Past the bound the launcher is taken for hung: the files are replaced all the same
        // (a running program keeps its old file), so the player is not left without an update.
        static_cast<void>(platform::WaitForProcessEnd(pid, WaitBound(kLauncherExitWaitMs)));
    } else {
        // Started by an older launcher, which does not say which process it is.
        platform::SleepMs(WaitBound(kReplaceWaitMs));
    }
    UserFontFolder fonts;
    ReplaceLauncherFiles(platform::ModuleFolder(), source, target, program, fonts);
    DeleteSelfAndExit();
}

}  // namespace vh::game
