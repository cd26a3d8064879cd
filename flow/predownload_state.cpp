/*
 * Runs a pre-download of the next game version as a step machine driven by OnUpdate. The gate
 * announces addresses, and the next version's version_map.txt is fetched (with its signature when
 * release trust is active) and checked. An optional patch list is then read, and the differing
 * files are fetched, named by digest, into a folder named after the version. `step` holds the
 * current step and `stepResult` whether it waits (0), is to start (positive) or failed (-1); the
 * request and file callbacks set both through MoveTo and FailStep. Finish or StopWithError ends
 * the run through the host, after which the state may be gone.
 */
#include "flow/predownload_state.h"

#include "flow/release_trust.h"

#include <algorithm>

#include "download/resume_file.h"
#include "flow/disk_space.h"
#include "flow/file_ops.h"
#include "flow/flow_text.h"
#include "flow/name_checks.h"
#include "manifest/documents.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::flow {

namespace {

// Names under which the host keeps this run's manifests: the next version's remote manifest, the
// files that differ from the installed game, and the patch list.
constexpr const char* kRemoteKey = "_remote_predownload_version_";
constexpr const char* kUpdateKey = "_update_predownload_version_";
constexpr const char* kPatchKey = "_predownload_patch_version_";

// The failed step's number as the error texts carry it.
const std::string kFailedStepText = "6";

}  // namespace

void PreDownloadState::MoveTo(int32_t next) {
    step = next;
    // Every step change is published to the host, the failed and finished ones included.
    host().PublishPreDownloadStep(next);
}

void PreDownloadState::FailStep(ErrorCategory category, int32_t code, std::string message,
                                std::string detail) {
    // Setting stepResult to -1 is what keeps later file failures from raising a second error in
    // OnFileDownloaded.
    Fail(category, code, std::move(message), std::move(detail));
    MoveTo(kFailed);
    stepResult = -1;
}

void PreDownloadState::UseOwnAddresses() {
    // Points requests at the addresses read from the gate's pre-download list; only the gate
    // request itself uses the gate addresses.
    host().SetCdnUrls(addresses);
    host().UseCdnUrls();
}

std::string PreDownloadState::VersionFolder() {
    return util::JoinPath(host().Folders().preDownload, host().PreDownloadVersion());
}

void PreDownloadState::OnEnter(State*) {
    FlowHost& h = host();
    target = UpdateTarget::Game;
    util::MakeDirectories(h.Folders().preDownload);
    // hasWork and outstanding start clean, and stepResult 1 makes the next OnUpdate send the gate
    // request.
    hasWork = false;
    outstanding = 0;
    MoveTo(kGateRequest);
    stepResult = 1;
    h.Log(std::string("pre-download started") +
          (h.GetFlag(Flag::preDownloadRequested) ? "" : " (only looking)"));
    Post(MSG_PREDLC_PAGE, 2, 0);
}

void PreDownloadState::OnUpdate() {
    FlowHost& h = host();
    // While a step waits, only the download step has something to poll: CheckDownloads ends it
    // once no file is outstanding.
    if (stepResult == 0) {
        if (step == kDownloading)
            CheckDownloads();
        return;
    }
    if (stepResult > 0) {
        switch (step) {
            case kGateRequest:
                // Each request step sets stepResult to 0 first, so it is sent only once; the
                // answer arrives in OnRequestFinished.
                stepResult = 0;
                h.UseGateUrls();
                h.DownloadMemory(GateQuery(), Id());
                return;
            case kRemoteManifest:
                stepResult = 0;
                UseOwnAddresses();
                // Release trust is loaded afresh on each run. When it is not active, the map is
                // fetched without a signature and no signature check follows.
                verifyMap = LoadReleaseTrust(h.Folders().launcher).active;
                signatureText.reset();
                // While fetchingSignature is set, an answer delivered to OnRequestFinished is kept
                // as the signature text instead of being read as the step's answer. The map itself
                // is requested after the flag is cleared.
                if (verifyMap) {
                    fetchingSignature = true;
                    h.DownloadMemory(std::string("version_map.txt") + manifest::kSignatureSuffix,
                                     Id());
                    fetchingSignature = false;
                }
                h.DownloadMemory("version_map.txt", Id());
                return;
            case kPatchList:
                stepResult = 0;
                UseOwnAddresses();
                h.DownloadMemory(PatchPathFor("patch_list.txt"), Id());
                return;
            case kDownloading:
                StartDownloads();
                return;
            case kFinishing:
                Finish();  // the state is gone afterwards
                return;
            default:
                return;
        }
    }
    if (step == kFailed)
        StopWithError();  // the state may be gone afterwards
}

void PreDownloadState::OnRequestFinished(int code, const std::string& url, std::string_view body,
                                         const std::string& message) {
    // A failed signature fetch only leaves signatureText unset.
    if (fetchingSignature) {
        if (code >= 0)
            signatureText = std::string(body);
        return;
    }
    // stepResult stays -1 unless the answer's handler moves on to another step.
    stepResult = -1;
    if (code < 0 && step == kPatchList) {
        // The patch list is optional: whole files are fetched instead.
        host().Log("pre-download: no patch list (" + message + "), fetching whole files");
        // An empty patch map makes StartDownloads fetch every file whole, since usePatch needs a
        // non-empty map.
        host().Manifest(kPatchKey).clear();
        MoveTo(kDownloading);
        stepResult = kDownloading;
        return;
    }
    if (code < 0) {
        FailStep(ErrorCategory::Request, code,
                 "PreDlc Request:" + kFailedStepText + " Failed:" + message, url);
        return;
    }
    const std::string text(body);
    switch (step) {
        case kGateRequest:
            ReadGateAnswer(text);
            return;
        case kRemoteManifest:
            ReadRemoteManifest(text);
            return;
        case kPatchList: {
            std::string error;
            manifest::VersionManifest& patches = host().Manifest(kPatchKey);
            if (!manifest::ParseManifest(text, patches, error))
                patches.clear();  // an unreadable list only means whole files
            MoveTo(kDownloading);
            stepResult = kDownloading;
            return;
        }
        default:
            FailStep(ErrorCategory::Request, 0,
                     "PreDlc Request:" + kFailedStepText + " Failed: unknown", url);
            return;
    }
}

void PreDownloadState::ReadGateAnswer(const std::string& body) {
    std::vector<std::string> dlc, preDlc;
    std::string error;
    // ParseDlcAddresses yields both the current and the pre-download address lists; only the
    // latter is used here.
    if (!manifest::ParseDlcAddresses(body, dlc, preDlc, error)) {
        FailStep(ErrorCategory::GateAnswer, 0, "PreDlc parse gate dlcAddr Failed:" + error, body);
        return;
    }
    if (preDlc.empty()) {
        // Nothing is announced: a silent stop.
        host().Log("pre-download: the gate announces no next version");
        // An empty message makes StopWithError stop without a dialog.
        FailStep(ErrorCategory::None, 0, "", "");
        return;
    }
    addresses = preDlc;
    host().SetCdnUrls(addresses);
    host().Log("pre-download: next version from " + JoinAddresses(addresses));
    MoveTo(kRemoteManifest);
    stepResult = kRemoteManifest;
}

void PreDownloadState::ReadRemoteManifest(const std::string& body) {
    FlowHost& h = host();
    manifest::VersionManifest& remote = h.Manifest(kRemoteKey);
    std::string error;
    if (!manifest::ParseManifest(body, remote, error)) {
        FailStep(ErrorCategory::Manifest, 0, "PreDlc parse remote Failed: :" + error, body);
        return;
    }
    if (verifyMap) {
        const std::string refused =
            CheckSignedDocument(LoadReleaseTrust(h.Folders().launcher), h.Folders().save,
                                ReplaySlot::PreDownload, manifest::ReleaseTarget::Game,
                                "the next version's version_map.txt", body, signatureText);
        if (!refused.empty()) {
            // A refused map is cleared, so nothing later reads it.
            remote.clear();
            h.Log("pre-download: " + refused);
            FailStep(ErrorCategory::Manifest, 0, "PreDlc Signature Check Failed:" + refused, "");
            return;
        }
    }
    const std::string version = ManifestTextVersion(body);
    // Only a result of 1 lets the version be offered. The results -7, -6 and -5 have their own
    // texts, and any other result is shown by its number.
    const int compared = manifest::CompareVersions(version, h.GameVersion(), h.TargetGameVersion());
    if (compared != 1) {
        std::string message;
        switch (compared) {
            case -7:
                message = h.LanguageText("STRING_ERROR_DLC_OUTDATED");
                break;
            case -6:
                message = h.LanguageText("STRING_ERROR_DLC_LAST");
                break;
            case -5:
                message = h.LanguageText("STRING_ERROR_DLC_FIRST");
                break;
            default:
                message = "PreDlc check failed:" + std::to_string(compared);
                break;
        }
        h.Log("pre-download: version " + version + " against installed " + h.GameVersion() +
              (h.TargetGameVersion().empty() ? "" : ", pending " + h.TargetGameVersion()) +
              ": not offered (" + std::to_string(compared) + ")");
        FailStep(ErrorCategory::Manifest, 0, std::move(message), "");
        return;
    }
    // The version names a folder; the entries' digests name its files.
    if (!manifest::IsSafeVersionText(version)) {
        FailStep(ErrorCategory::Manifest, 0, "PreDlc check failed: version not usable as a folder",
                 version);
        return;
    }
    if (auto bad = FindUnsafeName(remote)) {
        FailStep(ErrorCategory::Manifest, 0, "Invalid file name", *bad);
        return;
    }
    // Set only after every check has passed, since VersionFolder derives the folder from it.
    h.SetPreDownloadVersion(version);

    manifest::VersionManifest& update = h.Manifest(kUpdateKey);
    // Cleared so that the diff starts from nothing.
    update.clear();
    // The diff trims the local manifest it is given: it works on a copy, and the installed
    // manifest stays as the main flow read it. Without one every file is needed.
    manifest::VersionManifest local;
    if (h.LoadLocalGameManifest())
        local = h.Manifest("_local_game_version_");
    std::vector<std::string> stale;
    manifest::DiffManifests(local, remote, update, stale);
    // Digests name the fetched files.
    for (const auto& [name, entry] : update) {
        if (!IsMd5Text(entry.md5)) {
            FailStep(ErrorCategory::Manifest, 0, "Invalid file digest", name);
            return;
        }
    }

    const std::string folder = VersionFolder();
    util::MakeDirectories(folder);
    // Without a request the run only looks: the map is not written and nothing is fetched. hasWork
    // then tells Finish whether files are still to be fetched.
    const bool requested = h.GetFlag(Flag::preDownloadRequested);
    if (requested &&
        !util::WriteFileAtomically(util::JoinPath(folder, kPreDownloadTmpMapName), body)) {
        FailStep(ErrorCategory::Write, 0, "PreDlc write map Failed",
                 util::JoinPath(folder, kPreDownloadTmpMapName));
        return;
    }
    h.Log("pre-download: version " + version + ", " + std::to_string(update.size()) +
          " files differ from the installed game");
    if (update.empty() || !requested) {
        hasWork = !update.empty();
        MoveTo(kFinishing);
        stepResult = kFinishing;
        return;
    }
    hasWork = true;
    h.Manifest(kPatchKey).clear();
    // Patches are asked for only when the patch option is on and a game is installed to patch
    // against; otherwise whole files are fetched.
    const int32_t next =
        h.PatchOption() > 0 && !h.GameVersion().empty() ? kPatchList : kDownloading;
    MoveTo(next);
    stepResult = next;
}

void PreDownloadState::StartDownloads() {
    FlowHost& h = host();
    UseOwnAddresses();
    h.ResetDownloads(1);
    stepResult = 0;
    h.ResetStats();
    const manifest::VersionManifest& update = h.Manifest(kUpdateKey);
    const manifest::VersionManifest& patches = h.Manifest(kPatchKey);
    const bool usePatch = h.PatchOption() > 0 && !patches.empty();
    const std::string folder = VersionFolder();
    // Fetched files wait here until the update takes them: the space is needed now, less what
    // files already fetched hold.
    int64_t needed = 0;
    for (const auto& [path, entry] : update) {
        auto patch = patches.find(path);
        const manifest::ManifestEntry& fetched =
            usePatch && patch != patches.end() && IsMd5Text(patch->second.md5) ? patch->second
                                                                               : entry;
        const auto present = platform::FileSize(util::JoinPath(folder, fetched.md5));
        // For example, a 100-byte file with 40 bytes already present adds 60. With 150 bytes
        // present, min caps it at 100 and it adds 0. An entry of size 0 adds nothing.
        if (fetched.size > 0)
            needed += fetched.size - (present ? std::min(*present, fetched.size) : 0);
    }
    if (const auto shortfall = CheckFreeSpace(folder, needed)) {
        h.Log("pre-download: not enough free space: " + DescribeShortfall(*shortfall));
        FailStep(ErrorCategory::DiskSpace, 0, kNotEnoughSpace, DescribeShortfall(*shortfall));
        return;
    }
    // Kept for OnFileDownloaded, which measures a later disk refusal against it.
    preDownloadNeeded = needed;
    // Every file in the update counts once; OnFileDownloaded lowers the count on each success.
    outstanding = static_cast<int32_t>(update.size());
    int64_t total = 0;
    int32_t patchCount = 0;
    for (const auto& [path, entry] : update) {
        manifest::ManifestEntry expected = entry;
        std::string remotePath = path;
        auto patch = patches.find(path);
        // A patch's digest names its file too: one that cannot is fetched whole instead.
        if (usePatch && patch != patches.end() && IsMd5Text(patch->second.md5)) {
            remotePath = PatchPathFor(path + ".patch");
            expected = patch->second;
            ++patchCount;
        }
        total += expected.size;
        // Named by its digest, a file keeps its resume record beside it.
        const std::string local = util::JoinPath(folder, expected.md5);
        // The digest and size passed along are those of the fetched file, which is the patch's
        // when one is used, not the final file's.
        h.DownloadFile(remotePath, local, download::ResumeFilePath(local), expected.md5,
                       expected.size, Id());
    }
    h.Log("pre-download: fetching " + std::to_string(outstanding) + " files (" +
          std::to_string(patchCount) + " as patches), " + SizeInWords(total) + " into " + folder);
    h.SetTotalBytes(total);
    h.SetPreDownloadBytes(total);
    Post(MSG_DOWNLOAD_PROGRESS, total, h.DoneBytes());
    Post(MSG_PREDLC_PAGE, 2, 1);
    h.PostToGameWindows(MSG_PREDLC_STAGE, 0, 3);
}

void PreDownloadState::OnFileDownloaded(int code, const std::string& url,
                                        const std::string& message) {
    if (code >= 0) {
        --outstanding;
        return;
    }
    // Only the first failure counts: one error, one dialog.
    if (stepResult >= 0 && IsNoSpaceResult(code, message)) {
        const SpaceShortfall shortfall =
            ShortfallNow(VersionFolder(), preDownloadNeeded - host().DoneBytes());
        host().Log("pre-download: the disk refused " + url + ": " + DescribeShortfall(shortfall));
        FailStep(ErrorCategory::DiskSpace, code, kNotEnoughSpace, DescribeShortfall(shortfall));
    } else if (stepResult >= 0) {
        host().Log("pre-download: download failed: " + url + ": " + message + " (code " +
                   std::to_string(code) + ")");
        FailStep(ErrorCategory::Download, code, message, url);
    }
}

void PreDownloadState::OnProgress(double bytes) {
    host().AddSpeedSample(bytes);
}

void PreDownloadState::CheckDownloads() {
    // Runs on each OnUpdate while waiting; nothing happens until every file has arrived.
    if (outstanding > 0)
        return;
    FlowHost& h = host();
    const std::string folder = VersionFolder();
    const std::string tmpMap = util::JoinPath(folder, kPreDownloadTmpMapName);
    // The temporary map takes its final name only after all files have arrived, so the final map
    // is written only once the version's files are fetched.
    if (platform::PathExists(tmpMap) &&
        !MoveFileReplacing(tmpMap, util::JoinPath(folder, kPreDownloadMapName))) {
        FailStep(ErrorCategory::Write, 0, "PreDlc write map Failed", tmpMap);
        return;
    }
    hasWork = false;
    MoveTo(kFinishing);
    stepResult = kFinishing;
    h.ReportSpeed("done");
}

void PreDownloadState::Finish() {
    FlowHost& h = host();
    MoveTo(kFinished);
    stepResult = 0;
    result = StepResult::Done;
    // hasWork is true when differing files were found but not fetched (a looking-only run), so the
    // version is offered. Otherwise it is recorded as a complete pre-download folder.
    if (hasWork) {
        h.Log("pre-download: version " + h.PreDownloadVersion() + " is offered");
        Post(MSG_PREDLC_PAGE, 1, 0);
    } else {
        h.AddPreDownloadFolder(h.PreDownloadVersion());
        h.Log("pre-download: version " + h.PreDownloadVersion() + " is complete");
        Post(MSG_PREDLC_PAGE, 3, 0);
        h.PostToGameWindows(MSG_PREDLC_STAGE, 0, 4);
    }
    h.SetFlag(Flag::preDownloadRequested, false);
    h.StopPreDownload(true);
}

void PreDownloadState::StopWithError() {
    FlowHost& h = host();
    MoveTo(kFinished);
    Post(MSG_PREDLC_PAGE, 0, 0);
    h.SetFlag(Flag::preDownloadRequested, false);
    // An empty message comes from a silent stop, such as a gate that announces no next version.
    if (errorMessage.empty()) {
        h.StopPreDownload(true);
        return;
    }
    // Shown once: with step 0 no step runs again, and with the result still failed later file
    // failures change nothing while the dialog is open.
    h.Log("pre-download stopped: " + ComposeUpdateErrorText(errorCode, errorMessage, errorDetail));
    // The dialog's answer only ends the run; StopPreDownload gets false here, where the other
    // endings pass true.
    ShowUpdateError(h, *this, "", "STRING_CONFIRM", [&h](bool) { h.StopPreDownload(false); });
}

void PreDownloadState::OnExit(State*) {
    // Transfers still under way (stopped while downloading, or after a failed file) are
    // cancelled; what they fetched stays in the version folder with its resume records.
    if (step == kDownloading || outstanding > 0)
        host().ResetDownloads(1);
    MoveTo(kFinished);
    outstanding = 0;
    stepResult = 0;
}

}  // namespace vh::flow
