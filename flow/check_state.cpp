/*
 * Works out whether the game or the launcher needs files, and which way the run goes next.
 * CheckVersionState diffs the manifests in OnEnter and decides in OnUpdate: it screens every name
 * the server sent, reconciles what an interrupted apply left, and then goes on to the patch-list
 * request, to the download, or, when nothing differs, promotes the version map and enters the
 * game. RequestPatchState fetches the patch list into the patch manifest and then always hands
 * over to DownloadFilesState, even when the list could not be fetched. PromoteVersionMap renames
 * the temporary map over the real one, which marks the target up to date.
 */
#include "flow/check_state.h"

#include "flow/download_state.h"
#include "flow/enter_game_state.h"
#include "flow/journal.h"
#include "flow/name_checks.h"
#include "flow/transition.h"
#include "manifest/manifest.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::flow {

bool PromoteVersionMap(const std::string& tmpMapPath, const std::string& mapPath) {
    // A missing temporary returns false before anything is touched, so mapPath is never removed
    // without a replacement.
    if (!platform::PathExists(tmpMapPath) || !platform::RenameFile(tmpMapPath, mapPath))
        return false;
    // The promotion is the claim that the update is complete; it is made to last as well.
    std::string folder, name;
    // The folder holding the map is synced so the rename itself survives a crash; this is skipped
    // when SplitPath cannot split the path.
    if (util::SplitPath(mapPath, folder, name))
        platform::SyncDirectory(folder);
    // A run killed while it wrote either map left a temporary beside it; the flow owns both.
    util::RemoveLeftoverTemporaries(tmpMapPath);
    util::RemoveLeftoverTemporaries(mapPath);
    return true;
}

// DiffManifests gets the local and remote manifests and leaves its result in the update manifest
// and staleFiles, which OnUpdate reads.
void CheckVersionState::OnEnter(State*) {
    Post(MSG_REFRESH_STATE);
    TargetNames names = NamesFor(target, TargetFolder());
    localKey = names.localKey;
    remoteKey = names.remoteKey;
    updateKey = names.updateKey;
    tmpMapPath = names.tmpMapPath;
    mapPath = names.mapPath;
    staleFiles.clear();
    FlowHost& h = host();
    manifest::DiffManifests(h.Manifest(localKey), h.Manifest(remoteKey), h.Manifest(updateKey),
                            staleFiles);
    Post(MSG_CHECK_PROGRESS, 0, 100);
    // Done is set here at once, so the first OnUpdate goes ahead without waiting on any request.
    result = StepResult::Done;
}

void CheckVersionState::OnUpdate() {
    if (result == StepResult::Pending)
        return;
    FlowHost& h = host();
    manifest::VersionManifest& update = h.Manifest(updateKey);

    // Names from the server are checked before any of them reaches the disk.
    if (auto bad = FindUnsafeName(update)) {
        Fail(ErrorCategory::Manifest, 0, "Invalid file name", *bad);
        // Clearing the update manifest leaves nothing of the refused list for a later state to act
        // on.
        update.clear();
        LeaveWithFailure();
        return;
    }

    if (target == UpdateTarget::Game) {
        // With the game right in the launcher folder, a game name may not land on what the
        // launcher keeps there (its settings, its executable, its waiting downloads).
        std::optional<manifest::VersionManifest> launcherFiles;
        // Folders are compared by identity rather than by text, so two spellings of one folder
        // still match. When the game folder has no identity, launcherFiles stays empty and only
        // the fixed names are checked.
        const auto gameFolder = platform::PathIdentity(h.GamePath());
        if (gameFolder && gameFolder == platform::PathIdentity(h.Folders().launcher)) {
            launcherFiles.emplace();
            std::string error;
            static_cast<void>(manifest::ReadManifestFile(
                util::JoinPath(h.Folders().launcher, "launcher_version_map.txt"), *launcherFiles,
                error));  // without a readable map the fixed names still hold
        }
        // Reserved names are checked against the whole remote manifest, but links are checked only
        // against the files about to be written.
        auto refused =
            FindReservedGameName(h.Manifest(remoteKey), launcherFiles ? &*launcherFiles : nullptr);
        if (!refused)
            refused = FindNameThroughLink(update, h.GamePath());
        if (refused) {
            h.Log("refused the game file " + refused->name + ": " + refused->why);
            Fail(ErrorCategory::Manifest, 0, "Invalid file name",
                 refused->name + " (" + refused->why + ")");
            update.clear();
            LeaveWithFailure();
            return;
        }
        // The apply journal is checked against the game folder. Only when it reports a match are
        // the files already in place dropped from the update manifest.
        if (ReconcileJournalledFiles(util::JoinPath(h.Folders().update, "apply_list.txt"),
                                     JournalKeyOf(tmpMapPath), h.GamePath(), h.Manifest(remoteKey),
                                     update)) {
            DropFilesAlreadyInPlace(h.GamePath(), update);
        }
    } else {
        // For the launcher, a stale resources.zip is taken out of the stale list and deleted here.
        // A negative ResourcesChanged then makes the check reload resources further down.
        auto stale = std::find(staleFiles.begin(), staleFiles.end(), "resources.zip");
        if (stale != staleFiles.end()) {
            staleFiles.erase(stale);
            const std::string resources = util::JoinPath(h.Folders().launcher, "resources.zip");
            if (platform::PathExists(resources)) {
                platform::RemoveFile(resources);
                h.SetResourcesChanged(-1);
            }
        }
    }

    if (!update.empty()) {
        const std::string installed =
            target == UpdateTarget::Game ? h.GameVersion() : h.LauncherVersion();
        h.Log(std::to_string(update.size()) + " " + TargetName(target) +
              " files differ from the server's version");
        // The previous patch list is cleared whichever way the run goes, so a download never uses
        // an old run's patches.
        h.Manifest(NamesFor(target, "").patchKey).clear();
        if (h.PatchOption() > 0 && !installed.empty()) {
            h.SetState(std::make_unique<RequestPatchState>(h, target));
        } else {
            h.SetState(std::make_unique<DownloadFilesState>(h, target));
        }
        return;
    }

    h.Log(std::string("the ") + TargetName(target) + " is up to date");
    // Without a temporary map, nothing is promoted, reread or cleaned up.
    if (PromoteVersionMap(tmpMapPath, mapPath)) {
        if (target == UpdateTarget::Game) {
            h.ReadGameVersion();
            // The apply journal and the download leftovers go only after the promoted map has made
            // the game complete.
            platform::RemoveFile(util::JoinPath(h.Folders().update, "apply_list.txt"));
            // An interrupted apply may have finished the game: what its downloads left goes.
            RemoveDownloadLeftovers(DownloadFolderOf(h.Folders(), UpdateTarget::Game),
                                    RecordFolderOf(h.Folders(), UpdateTarget::Game));
        } else {
            h.ReadLauncherVersion();
        }
    }
    if (h.ResourcesChanged() != 0) {
        // Pending makes OnUpdate return early while the resources reload.
        result = StepResult::Pending;
        ReloadResourcesThenRest();
    } else {
        h.SetState(std::make_unique<EnterGameState>(h));
    }
}

void CheckVersionState::OnExit(State*) {
    staleFiles.clear();
}

// The state stays Pending until OnRequestFinished answers the request made under this state's Id.
void RequestPatchState::OnEnter(State*) {
    patchKey = NamesFor(target, "").patchKey;
    host().Manifest(patchKey).clear();
    result = StepResult::Pending;
    host().UseCdnUrls();
    host().DownloadMemory(PatchPathFor("patch_list.txt"), Id());
}

void RequestPatchState::OnRequestFinished(int code, const std::string& url, std::string_view body,
                                          const std::string& message) {
    // Failed is set first: when there is no list, the patch manifest stays empty, and OnUpdate
    // still moves to the download, which then fetches whole files.
    result = StepResult::Failed;
    if (code < 0) {
        host().Log("no patch list (" + message + ", code " + std::to_string(code) + ", " + url +
                   "): whole files are fetched");
        return;
    }
    std::string text(body);
    std::string error;
    // A parse error is not checked; whatever ParseManifest left in the manifest is what gets used.
    manifest::ParseManifest(text, host().Manifest(patchKey), error);
    host().Log("patch list: " + std::to_string(host().Manifest(patchKey).size()) + " patches");
    result = StepResult::Done;
}

void RequestPatchState::OnUpdate() {
    if (result == StepResult::Pending)
        return;
    FlowHost& h = host();
    // One unsafe name in the patch list fails the whole run, not just the patching.
    if (auto bad = FindUnsafeName(h.Manifest(patchKey))) {
        h.Manifest(patchKey).clear();
        Fail(ErrorCategory::Manifest, 0, "Invalid file name", *bad);
        LeaveWithFailure();
        return;
    }
    h.SetState(std::make_unique<DownloadFilesState>(h, target));
}

}  // namespace vh::flow
