#include "flow/apply_state.h"

#include <set>

#include "flow/check_state.h"
#include "flow/disk_space.h"
#include "flow/download_state.h"
#include "flow/enter_game_state.h"
#include "flow/file_ops.h"
#include "flow/name_checks.h"
#include "flow/release_trust.h"
#include "flow/transition.h"
#include "manifest/generator.h"
#include "manifest/names.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow {

namespace {

constexpr const char* kUnityResourceDownloadName = "TALO_Data/Resources/unity_default_resources";
constexpr const char* kUnityResourceGameName = "TALO_Data/Resources/unity default resources";
constexpr const char* kGameExecutableName = "TALO.exe";
// The code the launcher log shows for a refusal of the in-memory applier, which gives no detail.
constexpr int kInMemoryPatchFailure = 10000;
constexpr int32_t kApplyStepMs = 1000;
// Up to this many files placed in a step are flushed one by one with their folders; more are
// flushed with one flush of the game folder's disk, since a flush per file costs milliseconds.
constexpr size_t kFilesFlushedOneByOne = 16;

std::string JournalPath(FlowHost& host) {
    return util::JoinPath(host.Folders().update, "apply_list.txt");
}

// Makes what a step placed survive a power cut: the files' data and their folders' new entries
// (up to the game folder, as the move may have created folders; names are relative to it). A few
// files are flushed one by one: a flush of the whole disk also waits for whatever else is being
// written to it, another program's copy for instance.
bool FlushPlacedFiles(const std::string& gamePath, const std::vector<std::string>& placed) {
    if (placed.size() > kFilesFlushedOneByOne)
        return platform::SyncFileSystem(gamePath);
    bool flushed = platform::SyncDirectory(gamePath);
    std::set<std::string> folders;
    for (const auto& rel : placed) {
        flushed = platform::SyncFile(util::JoinPath(gamePath, rel)) && flushed;
        for (size_t slash = rel.find('/'); slash != std::string::npos;
             slash = rel.find('/', slash + 1))
            folders.insert(rel.substr(0, slash));
    }
    for (const auto& folder : folders)
        flushed = platform::SyncDirectory(util::JoinPath(gamePath, folder)) && flushed;
    return flushed;
}

}  // namespace

LauncherFileKind ClassifyLauncherFile(const std::string& path) {
    if (path == manifest::kLauncherExecutableName)
        return LauncherFileKind::Executable;
    if (path.rfind("cef", 0) == 0)
        return LauncherFileKind::BrowserRuntime;
    size_t ttf = path.find(".ttf");
    if (ttf != std::string::npos && ttf + 4 == path.size())
        return LauncherFileKind::Font;
    return LauncherFileKind::Plain;
}

void ApplyUpdateState::OnEnter(State*) {
    FlowHost& h = host();
    Post(MSG_REFRESH_STATE);
    result = StepResult::Pending;
    h.ClearExitRequested();
    refetchFiles.clear();
    patchesApplied = 0;
    verifyDigests = LoadReleaseTrust(h.Folders().launcher).active;
    unverifiedFiles.clear();
    if (target == UpdateTarget::Launcher) {
        ApplyLauncher();
        return;
    }
    applyRecord =
        LoadApplyRecord(JournalPath(h), JournalKeyOf(NamesFor(target, TargetFolder()).tmpMapPath));
    pendingApply.clear();
    nextApply = 0;
    // Game files have a download folder of their own: a game file may be called anything the
    // name check lets through, "launcher" included.
    for (const auto& [path, entry] : h.Manifest(NamesFor(UpdateTarget::Game, "").updateKey))
        pendingApply.push_back(path);
    applyTotal = static_cast<int32_t>(pendingApply.size());
    failedFiles.clear();
    bytesWithoutSpace = 0;
    if (verifyDigests && !CheckDownloadedDigests())
        return;
    if (!SaveApplyRecord(JournalPath(h), applyRecord, true))
        h.Log("could not write the apply journal: an interrupted apply checks every file again");
    Post(MSG_CHECK_PROGRESS, 0, 0);
}

void ApplyUpdateState::OnUpdate() {
    FlowHost& h = host();
    if (target == UpdateTarget::Game) {
        if (result == StepResult::Pending) {
            ApplyGameStep();
        } else if (result == StepResult::Failed) {
            LeaveWithFailure();
        } else if (!RefetchFailedPatches()) {
            h.SetState(std::make_unique<EnterGameState>(h));
        }
        return;
    }
    if (result == StepResult::Pending)
        return;
    if (RefetchFailedPatches())
        return;
    if (h.ResourcesChanged() != 0) {
        result = StepResult::Pending;
        ReloadResourcesThenRest();
    } else {
        h.SetState(std::make_unique<EnterGameState>(h));
    }
}

void ApplyUpdateState::OnExit(State*) {
    applyTotal = 0;
    pendingApply.clear();
    nextApply = 0;
}

bool ApplyUpdateState::UsePatch() {
    return host().PatchOption() > 0 && !host().Manifest(NamesFor(target, "").patchKey).empty();
}

ApplyUpdateState::PatchUse ApplyUpdateState::PatchInto(const std::string& path,
                                                       const std::string& oldFile, int& detail) {
    FlowHost& h = host();
    const std::string newFile = util::JoinPath(DownloadFolderOf(h.Folders(), target), path);
    const std::string patchFile = newFile + ".patch";
    int code = 0;
    const std::string applier = h.PatchOption() == 1 ? "in memory" : "streaming";
    if (h.PatchOption() == 1) {
        code = h.ApplyPatchInMemory(oldFile, newFile, patchFile) == 0 ? 0 : kInMemoryPatchFailure;
    } else if (h.ApplyPatchFile(oldFile, newFile, patchFile, detail) != 0) {
        code = detail != 0 ? detail : -1;
    }
    if (code != 0) {
        h.Log("patch for " + path + " refused by the " + applier + " applier (code " +
              std::to_string(code) + "): the whole file is fetched");
        return PatchUse::Refused;
    }
    // A damaged old file gives a damaged new one: it must match the manifest before it is used.
    const manifest::VersionManifest& update = h.Manifest(NamesFor(target, "").updateKey);
    auto entry = update.find(path);
    std::string hex;
    int64_t size = 0;
    if (entry == update.end() || !util::FileMatchesMd5(newFile, entry->second.md5, hex, size)) {
        h.Log("patch for " + path + " gave a file with the wrong MD5 (the old file is damaged): " +
              "the whole file is fetched");
        return PatchUse::DamagedResult;
    }
    if (verifyDigests && !FileMatchesSignedDigest(newFile, entry->second)) {
        h.Log("patch for " + path +
              " gave a file that differs from the signed SHA-256: " + "the whole file is fetched");
        return PatchUse::DamagedResult;
    }
    ++patchesApplied;
    return PatchUse::Applied;
}

bool ApplyUpdateState::RefetchFailedPatches() {
    if (refetchFiles.empty())
        return false;
    FlowHost& h = host();
    TargetNames names = NamesFor(target, "");
    manifest::VersionManifest& update = h.Manifest(names.updateKey);
    manifest::VersionManifest& patches = h.Manifest(names.patchKey);
    manifest::VersionManifest whole;
    for (const auto& path : refetchFiles) {
        auto entry = update.find(path);
        if (entry != update.end())
            whole.insert(*entry);
        patches.erase(path);
        for (const std::string& folder :
             {DownloadFolderOf(h.Folders(), target), RecordFolderOf(h.Folders(), target)}) {
            const std::string local = util::JoinPath(folder, path);
            platform::RemoveFile(local);
            platform::RemoveFile(local + ".patch");
        }
    }
    if (target == UpdateTarget::Launcher) {
        // Files left in update/launcher/ for the self-updater are fetched again as well (the engine
        // finds them complete), so that the second apply lists them again.
        for (const auto& [path, entry] : update) {
            if (ClassifyLauncherFile(path) != LauncherFileKind::Plain)
                whole.insert({path, entry});
        }
        patches.clear();
    }
    update = std::move(whole);
    h.Log("fetching " + std::to_string(update.size()) + " files again as whole files");
    refetchFiles.clear();
    h.SetState(std::make_unique<DownloadFilesState>(h, target));
    return true;
}

void ApplyUpdateState::ApplyLauncher() {
    FlowHost& h = host();
    h.SetFlag(Flag::launcherExePending, false);
    h.SetFlag(Flag::cefUpdatePending, false);
    h.SetFlag(Flag::fontUpdatePending, false);
    const FlowFolders folders = h.Folders();
    const std::string cefList = util::JoinPath(folders.update, "cef_update.txt");
    const std::string fontList = util::JoinPath(folders.update, "font_update.txt");
    const TargetNames names = NamesFor(UpdateTarget::Launcher, folders.launcher);
    const manifest::VersionManifest update = h.Manifest(names.updateKey);
    const std::string downloads = DownloadFolderOf(folders, UpdateTarget::Launcher);
    // Files an earlier apply left for a self-updater that never placed them (it was killed, or
    // the launcher before it started) still wait in the download folder. The version map
    // already names their new digests, so no later update fetches them again: the new lists
    // must carry them on.
    std::vector<std::string> runtimeList, fontFiles;
    auto carryOver = [&](const std::string& list, LauncherFileKind kind,
                         std::vector<std::string>& into) {
        std::string text, error;
        Json::Value root;
        if (!util::ReadWholeFile(list, text) || !util::ParseJsonText(text, root, error) ||
            !root.isArray())
            return;
        for (const auto& element : root) {
            const std::string name = util::JsonText(element).value_or("");
            if (manifest::IsSafeRelativeName(name) && ClassifyLauncherFile(name) == kind &&
                !update.count(name) && platform::IsRegularFile(util::JoinPath(downloads, name)))
                into.push_back(name);
        }
    };
    carryOver(cefList, LauncherFileKind::BrowserRuntime, runtimeList);
    carryOver(fontList, LauncherFileKind::Font, fontFiles);
    h.SetFlag(Flag::cefUpdatePending, !runtimeList.empty());
    h.SetFlag(Flag::fontUpdatePending, !fontFiles.empty());

    std::string errors;
    std::vector<std::string> patchFiles;
    const bool usePatch = UsePatch();
    const manifest::VersionManifest& patches = h.Manifest(names.patchKey);
    // Nothing of a package whose files differ from its signed map is placed or handed to the
    // self-updater.
    if (verifyDigests && !CheckDownloadedDigests())
        return;
    for (const auto& [path, entry] : update) {
        const std::string source = util::JoinPath(downloads, path);
        const std::string target = util::JoinPath(folders.launcher, path);
        util::MakeParentFolders(target);
        if (usePatch && patches.count(path)) {
            int detail = 0;
            if (PatchInto(path, target, detail) != PatchUse::Applied) {
                refetchFiles.push_back(path);
                continue;
            }
            patchFiles.push_back(source + ".patch");
        }
        switch (ClassifyLauncherFile(path)) {
            case LauncherFileKind::Executable:
                h.SetFlag(Flag::launcherExePending, true);
                h.SetFlag(Flag::launcherPromptArmed, true);
                break;
            case LauncherFileKind::BrowserRuntime:
                runtimeList.push_back(path);
                h.SetFlag(Flag::cefUpdatePending, true);
                break;
            case LauncherFileKind::Font:
                fontFiles.push_back(path);
                h.SetFlag(Flag::fontUpdatePending, true);
                break;
            case LauncherFileKind::Plain:
                if (util::CopyFileReplacing(source, target)) {
                    platform::RemoveFile(source);
                    if (path == "resources.zip")
                        h.SetResourcesChanged(1);
                    // Placed for good: a refetch in this run need not fetch it again.
                    h.Manifest(names.updateKey).erase(path);
                } else {
                    errors += " " + path;
                }
                break;
        }
    }
    if (!errors.empty()) {
        // A file that could not be replaced stays old: no refetch may end in a promoted map
        // that claims its new MD5.
        refetchFiles.clear();
        Fail(ErrorCategory::Apply, 0, "Apply Failed", errors);
        return;
    }
    if (!refetchFiles.empty()) {
        // The refetch decides; the lists are written by the apply that follows it.
        for (const auto& file : patchFiles)
            platform::RemoveFile(file);
        result = StepResult::Done;
        return;
    }
    if (PromoteVersionMap(names.tmpMapPath, names.mapPath))
        h.ReadLauncherVersion();
    h.Log("launcher files placed (" + std::to_string(patchesApplied) + " from patches); " +
          std::to_string(runtimeList.size() + fontFiles.size() +
                         (h.GetFlag(Flag::launcherExePending) ? 1 : 0)) +
          " wait for the self-updater; version now " + h.LauncherVersion());
    // The lists are replaced only now: an apply that fails or hands over to a refetch leaves the
    // earlier ones, whose files still wait, for the next apply to carry on.
    auto writeList = [&h](const std::string& path, const std::vector<std::string>& files) {
        if (files.empty()) {
            platform::RemoveFile(path);
            return;
        }
        Json::Value list(Json::arrayValue);
        for (const auto& file : files)
            list.append(file);
        if (!util::WriteJsonFile(path, list))
            h.Log("could not write " + path + ": the self-updater will not place those files");
    };
    writeList(cefList, runtimeList);
    writeList(fontList, fontFiles);
    for (const auto& file : patchFiles)
        platform::RemoveFile(file);
    result = StepResult::Done;
}

bool ApplyUpdateState::CheckDownloadedDigests() {
    // Every whole file is checked before the first one is placed: a game partly replaced by
    // files that are not the studio's would no longer be the version that is installed. Patch
    // results are checked as they are made (PatchInto), and fetched whole when they differ.
    FlowHost& h = host();
    const TargetNames names = NamesFor(target, "");
    const std::string downloads = DownloadFolderOf(h.Folders(), target);
    const bool usePatch = UsePatch();
    const manifest::VersionManifest& update = h.Manifest(names.updateKey);
    const manifest::VersionManifest& patches = h.Manifest(names.patchKey);
    for (const auto& [rel, entry] : update) {
        const std::string source = util::JoinPath(downloads, rel);
        if ((usePatch && patches.count(rel)) || !platform::PathExists(source))
            continue;  // a missing file fails its move or copy as before
        if (!FileMatchesSignedDigest(source, entry)) {
            platform::RemoveFile(source);
            unverifiedFiles.push_back(rel);
        }
    }
    if (unverifiedFiles.empty())
        return true;
    FailUnverified();
    return false;
}

void ApplyUpdateState::FailUnverified() {
    std::string detail;
    for (const auto& file : unverifiedFiles)
        detail += " " + file;
    host().Log("files that differ from the signed version map's SHA-256, not placed:" + detail);
    Fail(ErrorCategory::Manifest, 0,
         "Signature Check Failed:" + std::string(TargetName(target)) +
             " files differ from the signed version map",
         detail);
}

void ApplyUpdateState::ApplyGameStep() {
    FlowHost& h = host();
    const std::string gamePath = h.GamePath();
    const TargetNames names = NamesFor(UpdateTarget::Game, gamePath);
    const std::string updateFolder = DownloadFolderOf(h.Folders(), UpdateTarget::Game);
    const bool usePatch = UsePatch();
    const manifest::VersionManifest& patches = h.Manifest(names.patchKey);
    const int32_t start = h.NowMs();
    std::vector<std::string> placed;
    while (nextApply < pendingApply.size()) {
        if (static_cast<uint32_t>(h.NowMs() - start) >= uint32_t(kApplyStepMs))
            break;
        const std::string& rel = pendingApply[nextApply++];
        const std::string source = util::JoinPath(updateFolder, rel);
        const std::string target = util::JoinPath(gamePath, rel);
        // Checked again here: the downloads took long enough for someone to put a link in the
        // way since the names were checked.
        if (auto link = LinkOnTheWay(gamePath, rel)) {
            h.Log("refused to write " + rel + " through the symbolic link " + *link);
            failedFiles.push_back(rel);
            continue;
        }
        util::MakeParentFolders(target);
        if (usePatch && patches.count(rel)) {
            int detail = 0;
            if (PatchInto(rel, target, detail) != PatchUse::Applied) {
                refetchFiles.push_back(rel);
                continue;
            }
        }
        if (!MoveFileReplacing(source, target)) {
            // A move within one disk needs no space; a copy to another may find it full.
            const auto size = platform::FileSize(source);
            if (size && CheckFreeSpace(gamePath, *size))
                bytesWithoutSpace += *size;
            failedFiles.push_back(rel);
            continue;
        }
        placed.push_back(rel);
        if (rel == kGameExecutableName)
            platform::SetExecutable(target, true);
        if (rel == kUnityResourceDownloadName) {
            if (!util::CopyFileReplacing(target,
                                         util::JoinPath(gamePath, kUnityResourceGameName))) {
                failedFiles.push_back(rel);
                continue;
            }
            placed.push_back(kUnityResourceGameName);
        }
        applyRecord.fileList.push_back(rel);
        float remaining = static_cast<float>(pendingApply.size() - nextApply);
        Post(MSG_CHECK_PROGRESS, 0,
             static_cast<int>(100.0f - remaining * 100.0f / static_cast<float>(applyTotal)));
    }
    // What the journal is about to claim must survive a power cut.
    if (!placed.empty() && !FlushPlacedFiles(gamePath, placed))
        h.Log("could not flush the game folder's disk; the next run checks the placed files");
    if (!SaveApplyRecord(JournalPath(h), applyRecord))
        h.Log("could not write the apply journal: an interrupted apply checks every file again");
    if (usePatch) {
        for (const auto& path : applyRecord.fileList) {
            if (patches.count(path) && manifest::IsSafeRelativeName(path)) {
                platform::RemoveFile(util::JoinPath(updateFolder, path + ".patch"));
            }
        }
    }
    if (nextApply < pendingApply.size())
        return;
    if (bytesWithoutSpace > 0) {
        const SpaceShortfall shortfall = ShortfallNow(gamePath, bytesWithoutSpace);
        h.Log("not enough free space to place the files: " + DescribeShortfall(shortfall));
        Fail(ErrorCategory::DiskSpace, 0, kNotEnoughSpace, DescribeShortfall(shortfall));
        return;
    }
    if (!failedFiles.empty()) {
        std::string detail(1, ' ');
        for (const auto& failed : failedFiles) {
            detail.append(failed);
            detail.push_back(' ');
        }
        Fail(ErrorCategory::Apply, 0, "Apply Failed", std::move(detail));
        return;
    }
    if (!refetchFiles.empty()) {
        result = StepResult::Done;  // OnUpdate hands the refetch to a new download
        return;
    }
    if (PromoteVersionMap(names.tmpMapPath, names.mapPath)) {
        platform::RemoveFile(JournalPath(h));
        h.ReadGameVersion();
        h.Log("game files placed: " + std::to_string(applyRecord.fileList.size()) + " (" +
              std::to_string(patchesApplied) + " from patches); version now " + h.GameVersion());
        // Patches and partial files of paths an interrupted run applied are nobody's now.
        RemoveDownloadLeftovers(updateFolder, RecordFolderOf(h.Folders(), UpdateTarget::Game));
    }
    result = StepResult::Done;
}

}  // namespace vh::flow
