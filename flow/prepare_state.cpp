/*
 * Runs the first steps of an update run for the launcher or the game. PrepareState stops any
 * running pre-download and fills the host's local manifest from the version map file; when that
 * file cannot be read, it queues the target's files to be hashed on the first tick. It then asks
 * the gate, whose answer sets content servers and options and may carry the game's version map
 * itself. RequestRemoteState then fetches the version map from the content servers, with its
 * signature first when a key file is present, verifies it and writes it to the temporary map path.
 * Both states hand over through the host's SetState or leave with the recorded failure.
 */
#include "flow/prepare_state.h"

#include "flow/check_state.h"
#include "flow/enter_game_state.h"
#include "flow/file_ops.h"
#include "flow/flow_text.h"
#include "flow/folder_hash.h"
#include "flow/gate_answer.h"
#include "flow/release_trust.h"
#include "flow/transition.h"
#include "manifest/generator.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow {

namespace {

constexpr const char* kUnityResourceDownloadName = "TALO_Data/Resources/unity_default_resources";
constexpr const char* kUnityResourceGameName = "TALO_Data/Resources/unity default resources";

// The launcher-folder files of the package besides its executable and cef/.
constexpr const char* kLauncherPackageFiles[] = {"resources.zip", "SourceHanSansCNRegular.ttf",
                                                 "SourceHanSansCNBold.ttf", "LomaN.ttf",
                                                 "LomaB.ttf"};

std::string VersionOrNone(const std::string& version) {
    return version.empty() ? "(none)" : version;
}

}  // namespace

// The pre-download is stopped first, as it shares the download engine with the run. pendingFiles
// and pendingTotal are cleared before PrepareLauncher or PrepareGame fill them again.
void PrepareState::OnEnter(State*) {
    StopRunningPreDownload();
    Post(MSG_REFRESH_STATE);
    pendingFiles.clear();
    pendingTotal = 0;
    FlowHost& h = host();
    if (target == UpdateTarget::Launcher) {
        h.Log("launcher check started in " + h.Folders().launcher + ", installed version " +
              VersionOrNone(h.LauncherVersion()));
        PrepareLauncher();
    } else {
        h.Log("game update started in " + h.GamePath() + ", installed version " +
              VersionOrNone(h.GameVersion()));
        PrepareGame();
    }
    if (pendingTotal > 0)
        h.Log("no version map: checking " + std::to_string(pendingTotal) + " files by their MD5");
    // Stays Pending until OnRequestFinished settles the gate answer; OnUpdate moves on only once
    // it reads Done or Failed.
    result = StepResult::Pending;
    // The engine's address lists also serve the content servers (RequestRemoteState calls
    // UseCdnUrls), so the gate's addresses are set right before the gate query; the answer comes
    // back to OnRequestFinished through this state's Id.
    host().UseGateUrls();
    host().DownloadMemory(GateQuery(), Id());
}

void PrepareState::StopRunningPreDownload() {
    FlowHost& h = host();
    int step = h.PreDownloadStep();
    // A negative step means no pre-download is running, so nothing is stopped.
    if (step < 0)
        return;
    // Step 4 is PreDownloadState::kDownloading. Only while downloads are in flight is the speed
    // report paused, the engine's downloads reset and both windows told. The requested flag keeps
    // the pre-download wanted unless the player had paused it.
    if (step == 4) {
        h.ReportSpeed("pause");
        h.ResetDownloads(0);
        h.SetFlag(Flag::preDownloadRequested, !h.GetFlag(Flag::preDownloadPaused));
        h.PostToMainWindow(MSG_PREDLC_PAGE, -1, -1);
        h.PostToGameWindows(MSG_PREDLC_STAGE, 0, 2);
    }
    h.StopPreDownload(true);
}

void PrepareState::PrepareLauncher() {
    const FlowFolders folders = host().Folders();
    util::MakeDirectories(folders.update);
    util::MakeDirectories(folders.exception);
    TargetNames names = NamesFor(UpdateTarget::Launcher, folders.launcher);
    localKey = names.localKey;
    remoteKey = names.remoteKey;
    mapPath = names.mapPath;
    tmpMapPath = names.tmpMapPath;
    host().SetResourcesChanged(0);
    // The verification line is logged on every launcher check, whether or not a key file exists.
    host().Log(DescribeReleaseTrust(LoadReleaseTrust(folders.launcher)));

    // Without launcher files to fetch there is nothing to compare them with.
    if (host().GetFlag(Flag::skipLauncherFiles))
        return;
    manifest::VersionManifest& local = host().Manifest(localKey);
    std::string error;
    // On a failed read, the five package files and everything under cef/ are queued for hashing;
    // with 40 files in cef/, pendingTotal becomes 5 + 40 = 45.
    if (!manifest::ReadManifestFile(mapPath, local, error)) {
        baseDir = folders.launcher;
        for (const char* name : kLauncherPackageFiles) {
            pendingFiles.push_back(util::JoinPath(baseDir, name));
        }
        util::ListFilesRecursive(util::JoinPath(baseDir, "cef"), pendingFiles);
        pendingTotal = static_cast<int32_t>(pendingFiles.size());
    }
    // The running executable always decides whether the launcher needs an update.
    int64_t size = 0;
    // The executable's current MD5 and size replace whatever entry the map file gave it. An empty
    // MD5, when the file cannot be hashed, leaves the entry as it was.
    std::string md5 = util::Md5HexOfFile(
        util::JoinPath(folders.launcher, manifest::kLauncherExecutableName), &size);
    if (!md5.empty())
        local[manifest::kLauncherExecutableName] = {md5, size};
}

namespace {

// Keeps the server's version map for the apply, which promotes it once the files are in place;
// without it the apply would promote a stale map, so failing to write it fails the state.
bool WriteVersionMap(FlowHost& host, const std::string& path, const std::string& text,
                     State& state) {
    // A first install starts without the game folder.
    if (util::MakeParentFolders(path) && util::WriteFileAtomically(path, text))
        return true;
    host.Log("could not write " + path);
    // Code 0 with the path as detail; callers return at once, leaving result Failed.
    state.Fail(ErrorCategory::Write, 0, "Write Failed", path);
    return false;
}

}  // namespace

void PrepareState::PrepareGame() {
    const std::string gamePath = host().GamePath();
    const std::string downloaded = util::JoinPath(gamePath, kUnityResourceDownloadName);
    const std::string expected = util::JoinPath(gamePath, kUnityResourceGameName);
    // A resource file under the underscored download name is copied to the spaced name the game
    // loads, only when that name is missing. A failed copy is only logged, and the run goes on.
    if (platform::PathExists(downloaded) && !platform::PathExists(expected) &&
        !util::CopyFileReplacing(downloaded, expected)) {
        host().Log("could not copy " + downloaded + " to the name the game loads");
    }
    TargetNames names = NamesFor(UpdateTarget::Game, gamePath);
    localKey = names.localKey;
    remoteKey = names.remoteKey;
    mapPath = names.mapPath;
    tmpMapPath = names.tmpMapPath;

    std::string error;
    if (!manifest::ReadManifestFile(mapPath, host().Manifest(localKey), error)) {
        baseDir = gamePath;
        util::ListFilesRecursive(gamePath, pendingFiles,
                                 {"save", "update", "exception", "cef_temp"});
        pendingTotal = static_cast<int32_t>(pendingFiles.size());
    }
    // Only ReadGameAnswer sets this, after writing the gate's inline map, so that
    // RequestRemoteState is skipped.
    remoteInline = false;
}

void PrepareState::OnUpdate() {
    // Hashing runs once, on the first tick, before the result is looked at, so a gate answer that
    // came in earlier still waits until the local manifest is complete. Progress reaches the main
    // window as a percent.
    if (!pendingFiles.empty()) {
        FlowHost& h = host();
        // The listing names files after the folder as ListFilesRecursive spells it, whatever
        // way the folder was written ("/x/", "/x//", "/x/.").
        HashFilesIntoManifest(
            pendingFiles, util::NormalizePath(baseDir, true).size(), h.Manifest(localKey),
            [&h](int percent) { h.PostToMainWindow(MSG_CHECK_PROGRESS, 0, percent); });
        // Cleared so that later ticks do not hash again while the gate is still awaited.
        pendingFiles.clear();
    }
    if (result == StepResult::Done) {
        FlowHost& h = host();
        // After Done, a launcher run with skipLauncherFiles goes straight to idle. A game run
        // whose gate sent the map goes to CheckVersionState, and any other run goes to
        // RequestRemoteState.
        if (target == UpdateTarget::Launcher && h.GetFlag(Flag::skipLauncherFiles)) {
            // The options are taken; the launcher itself stays as it is.
            h.SetState(std::make_unique<EnterGameState>(h));
        } else if (remoteInline) {
            h.SetState(std::make_unique<CheckVersionState>(h, target));
        } else {
            h.SetState(std::make_unique<RequestRemoteState>(h, target));
        }
    } else if (result == StepResult::Failed) {
        LeaveWithFailure();
    }
}

void PrepareState::OnExit(State*) {
    // Drops a queue that was never hashed if the state is replaced before its first tick.
    pendingFiles.clear();
    pendingTotal = 0;
}

void PrepareState::OnRequestFinished(int code, const std::string& url, std::string_view body,
                                     const std::string& message) {
    std::string text(body);
    // A negative code is a failed request; the log keeps its message and address, and the
    // per-target reader records the failure.
    if (code < 0) {
        host().Log("gate request failed: " + message + " (code " + std::to_string(code) +
                   "), address " + url);
    } else {
        host().Log("gate answered from " + url);
    }
    if (target == UpdateTarget::Launcher) {
        ReadLauncherAnswer(code, text);
    } else {
        ReadGameAnswer(code, url, text, message);
    }
}

void PrepareState::ReadLauncherAnswer(int code, const std::string& body) {
    // A launcher run records no error: every failure leads silently to the idle state.
    result = StepResult::Failed;
    if (code < 0)
        return;
    FlowHost& h = host();
    LauncherGateAnswer answer = ReadLauncherGateAnswer(body);
    if (!answer.readable) {
        h.Log("the gate's answer is not readable; the launcher stays as it is");
        return;
    }
    // Patch option, web flag, pre-download check and TransToGame are applied before the content
    // servers are checked, so they stay applied even when the answer is refused afterwards.
    if (answer.patchOption)
        h.SetPatchOption(*answer.patchOption);
    if (answer.useWebExtraParam)
        h.SetFlag(Flag::useWebExtraParam, *answer.useWebExtraParam);
    if (answer.preDlcCheck)
        h.SetFlag(Flag::preDlcCheck, *answer.preDlcCheck);
    if (answer.transToGame) {
        const std::string save = h.Folders().save;
        util::MakeDirectories(save);
        if (!util::WriteJsonFile(util::JoinPath(save, "TransToGame"), *answer.transToGame))
            h.Log("could not write " + util::JoinPath(save, "TransToGame") + " for the game");
    }
    if (!answer.cdnUrls) {
        h.Log("the gate named no content servers for the launcher; it stays as it is");
        return;
    }
    // Every address is checked before any is stored, so one address that is not http or https
    // leaves the content servers as they were.
    for (const auto& address : *answer.cdnUrls) {
        if (!IsWebAddress(address)) {
            h.Log(
                "the gate named a launcher content server that is not an http or https address (" +
                address + "); the launcher stays as it is");
            return;
        }
    }
    h.Log("launcher content servers: " + JoinAddresses(*answer.cdnUrls));
    // Cleared first so that a force flag from an earlier answer does not carry over; it is set
    // again only when this answer's forceUpdateLauncher tests true.
    h.SetFlag(Flag::forceUpdateLauncher, false);
    h.SetCdnUrls(*answer.cdnUrls);
    if (answer.activityAddr)
        h.SetActivityAddr(*answer.activityAddr);
    if (answer.forceUpdateLauncher)
        h.SetFlag(Flag::forceUpdateLauncher, true);
    result = StepResult::Done;
}

void PrepareState::ReadGameAnswer(int code, const std::string& url, const std::string& body,
                                  const std::string& message) {
    // As in the launcher reader, the result stays Failed until the end, but here each failure is
    // recorded with Fail for the error state.
    result = StepResult::Failed;
    if (code < 0) {
        Fail(ErrorCategory::Request, code, "Request Failed:" + message, url);
        return;
    }
    GameGateAnswer answer = ReadGameGateAnswer(body);
    if (!answer.error.empty()) {
        // The detail is either the gate's body, passed through BodyAsErrorDetail with the
        // exception folder, or the detail the reader gave.
        Fail(ErrorCategory::GateAnswer, 0, answer.error,
             answer.errorDetailIsBody ? BodyAsErrorDetail(body, host().Folders().exception)
                                      : answer.errorDetail);
        return;
    }
    host().SetCdnUrls(answer.cdnUrls);
    host().Log("game content servers: " + JoinAddresses(answer.cdnUrls));
    if (answer.inlineManifest) {
        const ReleaseTrust trust = LoadReleaseTrust(host().Folders().launcher);
        // With a key file, the inline map is checked in the Game slot; a refused map is dropped
        // and the run fetches it from the content servers instead. Without a key file, the inline
        // map is taken unverified.
        if (trust.active) {
            const std::string refused = CheckSignedDocument(
                trust, host().Folders().save, ReplaySlot::Game, manifest::ReleaseTarget::Game,
                "the gate's inline version map", answer.inlineManifestText, answer.inlineSignature);
            if (!refused.empty()) {
                // The content servers' signed copy decides instead.
                host().Log(refused + "; fetching version_map.txt from the content servers");
                answer.inlineManifest.reset();
            }
        }
    }
    if (answer.inlineManifest) {
        host().Log("the gate sent the game's version map itself, version " +
                   ManifestTextVersion(answer.inlineManifestText));
        host().Manifest(remoteKey) = std::move(*answer.inlineManifest);
        // The inline map goes to the temporary map path like a fetched one; if that write fails,
        // WriteVersionMap has already failed the state.
        if (!WriteVersionMap(host(), tmpMapPath, answer.inlineManifestText, *this))
            return;
        remoteInline = true;
    }
    result = StepResult::Done;
}

void RequestRemoteState::OnEnter(State*) {
    Post(MSG_REFRESH_STATE);
    TargetNames names = NamesFor(target, TargetFolder());
    remoteKey = names.remoteKey;
    tmpMapPath = names.tmpMapPath;
    result = StepResult::Pending;
    host().UseCdnUrls();
    // A key file in the launcher folder switches verification on for this map.
    verifyMap = LoadReleaseTrust(host().Folders().launcher).active;
    signatureText.reset();
    if (verifyMap) {
        // fetchingSignature is true only while this call runs, so OnRequestFinished treats an
        // answer as the signature only when it arrives within it; any other answer is taken as the
        // map.
        fetchingSignature = true;
        host().DownloadMemory(names.mapName + manifest::kSignatureSuffix, Id());
        fetchingSignature = false;
    }
    host().DownloadMemory(names.mapName, Id());
    Post(MSG_CHECK_PROGRESS, 0, 95);
}

void RequestRemoteState::OnRequestFinished(int code, const std::string& url, std::string_view body,
                                           const std::string& message) {
    // A failed signature fetch is only logged. signatureText stays empty, and CheckSignedDocument
    // then refuses the map as unsigned.
    if (fetchingSignature) {
        if (code >= 0)
            signatureText = std::string(body);
        else
            host().Log("no signature for the " + std::string(TargetName(target)) +
                       "'s version map: " + message + " (" + url + ")");
        return;
    }
    result = StepResult::Failed;
    if (code < 0) {
        Fail(ErrorCategory::Request, code, "Request Failed:" + message, url);
        return;
    }
    std::string text(body);
    FlowHost& h = host();
    manifest::VersionManifest& remote = h.Manifest(remoteKey);
    std::string error;
    // The map is parsed into the host's remote manifest before its signature is checked; a parse
    // failure keeps the whole text as detail.
    if (!manifest::ParseManifest(text, remote, error)) {
        Fail(ErrorCategory::Manifest, 0, "Load Failed:" + error, text);
        return;
    }
    if (verifyMap) {
        const bool launcher = target == UpdateTarget::Launcher;
        // The map is checked under its file name (NamesFor with an empty folder) and in its
        // target's slot, so launcher and game signing times are kept apart.
        const std::string refused = CheckSignedDocument(
            LoadReleaseTrust(h.Folders().launcher), h.Folders().save,
            launcher ? ReplaySlot::Launcher : ReplaySlot::Game,
            launcher ? manifest::ReleaseTarget::Launcher : manifest::ReleaseTarget::Game,
            NamesFor(target, "").mapName, text, signatureText);
        if (!refused.empty()) {
            // Nothing of an unverified map is used: the installed files stay as they are.
            remote.clear();
            h.Log(refused + (launcher ? "; the launcher stays as it is" : ""));
            Fail(ErrorCategory::Manifest, 0, "Signature Check Failed:" + refused, url);
            return;
        }
        h.Log(std::string("the ") + TargetName(target) +
              "'s version map is signed by a trusted key");
    }
    // Only a map that parsed and, when required, verified reaches the temporary map path.
    if (!WriteVersionMap(h, tmpMapPath, text, *this))
        return;
    // Both manifest layouts name their version; the listed one keeps it outside the file map.
    const std::string version = ManifestTextVersion(text);
    h.Log(std::string(TargetName(target)) + " version on the server: " + VersionOrNone(version) +
          " (" + url + "), installed: " +
          VersionOrNone(target == UpdateTarget::Game ? h.GameVersion() : h.LauncherVersion()));
    if (target == UpdateTarget::Game)
        h.SetTargetGameVersion(version);
    std::string written;
    // The written file is read back. The host's remote manifest version changes only when the file
    // parses as JSON with a top-level version member, and a failed read-back does not fail the
    // state.
    if (util::ReadWholeFile(tmpMapPath, written)) {
        Json::Value document, found;
        if (util::ParseJsonText(written, document, error) &&
            util::FindMember(document, "version", found)) {
            h.SetRemoteManifestVersion(ManifestTextVersion(written));
        }
    }
    result = StepResult::Done;
}

void RequestRemoteState::OnUpdate() {
    if (result == StepResult::Done) {
        FlowHost& h = host();
        h.SetState(std::make_unique<CheckVersionState>(h, target));
    } else if (result == StepResult::Failed) {
        LeaveWithFailure();
    }
}

}  // namespace vh::flow
