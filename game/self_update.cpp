#include "game/self_update.h"

#include <cstdlib>

#include "game/game_process.h"
#include "manifest/generator.h"
#include "manifest/names.h"
#include "platform/clock.h"
#include "platform/files.h"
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

int ReplaceWaitMs() {
    int32_t value = 0;
    auto text = platform::GetEnv(kReplaceWaitVariable);
    if (text && util::ParseLeadingInt32(*text, value) && value >= 0 && value <= kReplaceWaitMs) {
        return value;
    }
    return kReplaceWaitMs;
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

bool LaunchSelfUpdater(const std::string& launcherFolder, const std::string& program,
                       bool replaceLauncher) {
    // Always the launcher's own file in its own folder, by full path: never a name looked up
    // elsewhere, never whatever the working folder happens to hold.
    const std::string folder = FolderPrefix(launcherFolder);
    const std::string executable = folder + manifest::kLauncherExecutableName;
    const std::string updater = folder + manifest::kLauncherTempExecutableName;
    // When the copy fails, the copy an earlier start left runs instead (see the header).
    static_cast<void>(util::CopyFileReplacing(executable, updater, true));
    std::string source, target;
    if (replaceLauncher) {
        source = WaitingPrefix(launcherFolder) + manifest::kLauncherExecutableName;
        target = executable;
    }
    return RunProgram({updater, "replace", source, target, program});
}

bool HandOverPendingFiles(const std::string& launcherFolder, const PendingLauncherFiles& pending,
                          FontInstaller& fonts) {
    if (!pending.launcherExe && !pending.cef && !pending.fonts)
        return false;
    if (pending.fonts)
        UninstallFonts(fonts);
    return LaunchSelfUpdater(launcherFolder, "", pending.launcherExe);
}

bool LaunchSelfUpdaterAndRestart(const std::string& launcherFolder, bool replaceLauncher) {
    return LaunchSelfUpdater(launcherFolder,
                             FolderPrefix(launcherFolder) + manifest::kLauncherExecutableName,
                             replaceLauncher);
}

void ReplaceLauncherFiles(const std::string& launcherFolder, const std::string& source,
                          const std::string& target, const std::string& program,
                          FontInstaller& fonts) {
    auto resolve = [&](const std::string& path) {
        return path.empty() || path.front() == '/' ? path : FolderPrefix(launcherFolder) + path;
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
    if (util::SplitPath(self, folder, name) && name == manifest::kLauncherTempExecutableName) {
        platform::RemoveFile(self);
    }
    std::exit(0);
}

void RunReplaceMode(const std::string& source, const std::string& target,
                    const std::string& program) {
    platform::SleepMs(ReplaceWaitMs());
    UserFontFolder fonts;
    ReplaceLauncherFiles(platform::ModuleFolder(), source, target, program, fonts);
    DeleteSelfAndExit();
}

}  // namespace vh::game
