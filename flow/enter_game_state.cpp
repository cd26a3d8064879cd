/*
 * Serves as the idle state once the game is current. It offers the launcher's self-update, starts
 * the game when asked to, and on each tick posts content refreshes and restarts the launcher check
 * on a period. It also runs a background chain of requests that looks for a pre-download.
 * backgroundStep numbers that chain: 1 is the gate query for addresses, 2 the game's version map,
 * 3 the pre-download version map, 4 the pre-download patch list, and 0 means nothing is
 * outstanding. EvaluatePreDownloadOffer ends the chain with a MSG_PREDLC_PAGE code. ExceptionState
 * shows the error and reruns the flow on confirmation.
 */
#include "flow/enter_game_state.h"

#include "flow/file_ops.h"
#include "flow/flow_text.h"
#include "manifest/documents.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow {

namespace {

bool Elapsed(int32_t now, int32_t stamp, int32_t period) {
    // The difference is compared as unsigned, and a period of 0 is always elapsed.
    return static_cast<uint32_t>(now - stamp) >= static_cast<uint32_t>(period);
}

// Hands a file from the launcher's save folder over to the game's.
void HandOver(const std::string& name, const std::string& launcherSave,
              const std::string& gameSave) {
    const std::string source = util::JoinPath(launcherSave, name);
    // The source is removed only after a successful copy, so a failed copy leaves the launcher's
    // file in place.
    if (platform::PathExists(source) &&
        util::CopyFileReplacing(source, util::JoinPath(gameSave, name))) {
        platform::RemoveFile(source);
    }
}

}  // namespace

IdlePeriods IdlePeriodsFor(int64_t refreshInterval, int64_t updateInterval) {
    // Intervals are minutes from 1 to 99; anything else gets a default of 28800000 ms (8 h) for
    // the refresh and 43200000 ms (12 h) for the recheck. The pre-download check runs one minute
    // after the recheck period: with 10 minutes that is 660000 ms, and by default 1860000 ms.
    auto inRange = [](int64_t minutes) { return minutes >= 1 && minutes <= 99; };
    IdlePeriods periods;
    periods.refreshMs = inRange(refreshInterval) ? int32_t(refreshInterval * 60000) : 28800000;
    periods.recheckMs = inRange(updateInterval) ? int32_t(updateInterval * 60000) : 43200000;
    periods.preDownloadCheckMs =
        60000 + (inRange(updateInterval) ? int32_t(updateInterval * 60000) : 1800000);
    return periods;
}

void EnterGameState::OnEnter(State*) {
    Post(MSG_REFRESH_STATE);
    result = StepResult::Pending;
    backgroundStep = 0;
    dlcAddresses.clear();
    preDlcAddresses.clear();
    FlowSettings settings = host().Settings();
    IdlePeriods periods = IdlePeriodsFor(settings.refreshInterval, settings.updateInterval);
    refreshMs = periods.refreshMs;
    recheckMs = periods.recheckMs;
    preDownloadCheckMs = periods.preDownloadCheckMs;
    // The recheck waits a full period from entry. The pre-download check is measured from 0, so it
    // can be due at the first tick.
    lastRecheckMs = host().NowMs();
    lastPreDownloadCheckMs = 0;

    // While the launcher prompt is shown, the game is not started on this entry.
    if (OfferLauncherUpdate())
        return;
    if (host().GetFlag(Flag::startGameAfterFlow))
        StartGame();
}

bool EnterGameState::OfferLauncherUpdate() {
    FlowHost& h = host();
    const bool pending = h.GetFlag(Flag::launcherExePending) || h.GetFlag(Flag::cefUpdatePending) ||
                         h.GetFlag(Flag::fontUpdatePending);
    if (!pending || !h.GetFlag(Flag::launcherPromptArmed))
        return false;
    // The flag is cleared before the box is shown, so the prompt appears once until something arms
    // it again.
    h.SetFlag(Flag::launcherPromptArmed, false);
    Post(MSG_SHOW_WINDOW);
    const bool forced = h.GetFlag(Flag::forceUpdateLauncher);
    // A forced update gets no cancel button, and the callback goes ahead when forced or when
    // button 1 is pressed.
    h.ShowMessageBox("STRING_UPDATE_NOTICE", "STRING_UPDATE_LAUNCHER",
                     forced ? "" : "STRING_CANCEL", "STRING_CONFIRM", [&h, forced](int button) {
                         if (!(forced || button == 1))
                             return;
                         // The launcher stays open and the game playable; the files wait for
                         // the next exit, which tries again.
                         if (std::string problem = h.StartSelfUpdate(); !problem.empty()) {
                             h.ShowUpdateErrorBox("The launcher could not update itself: " +
                                                      problem + ". The game can still be played.",
                                                  "", "STRING_CONFIRM", nullptr);
                         }
                     });
    return true;
}

void EnterGameState::StartGame() {
    FlowHost& h = host();
    const std::string gamePath = h.GamePath();
    const std::string digest = util::Md5HexOfFile(util::JoinPath(gamePath, "version_map.txt"));
    // An empty digest means the game's version map could not be hashed, so the game is not
    // started. Otherwise the digest goes to RunGame.
    if (digest.empty()) {
        h.ShowMessageBox("STRING_ERROR_NOTICE", "STRING_ERROR_CHECK_GAME_FAILED", "",
                         "STRING_CONFIRM", nullptr);
        return;
    }
    const std::string gameSave = util::JoinPath(gamePath, "save");
    // The launcher makes no links: a save folder that is one leads wherever someone else chose.
    if (platform::IsSymbolicLink(gameSave)) {
        h.Log("nothing handed to the game: its save folder " + gameSave + " is a symbolic link");
    } else {
        util::MakeDirectories(gameSave);
        const std::string launcherSave = h.Folders().save;
        HandOver("gid.txt", launcherSave, gameSave);
        HandOver("TransToGame", launcherSave, gameSave);
    }
    Post(MSG_HIDE_TO_TRAY);
    h.Log("starting the game in " + gamePath);
    h.RunGame(digest);
    // The first start after an install clears the flag and saves the download log once.
    if (h.GetFlag(Flag::firstInstall)) {
        h.SetFlag(Flag::firstInstall, false);
        h.SaveDownloadLog();
    }
}

void EnterGameState::OnUpdate() {
    FlowHost& h = host();
    const int32_t now = h.NowMs();
    // The content refresh uses the host's stamp and runs before the background check, so it
    // continues while a request is outstanding.
    if (Elapsed(now, h.LastContentRefreshMs(), refreshMs)) {
        h.SetLastContentRefreshMs(now);
        Post(MSG_RELOAD_CONTENT);
    }
    if (backgroundStep != 0)
        return;
    h.SendQueuedReport();
    // A recheck ends this tick; the pre-download check waits for a later one.
    if (Elapsed(now, lastRecheckMs, recheckMs)) {
        lastRecheckMs = now;
        h.RestartLauncherCheck();
        return;
    }
    if (!Elapsed(now, lastPreDownloadCheckMs, preDownloadCheckMs))
        return;
    // Without an installed version the stamp is not updated, so the check is tried again on each
    // tick.
    if (h.GameVersion().empty())
        return;
    lastPreDownloadCheckMs = now;
    backgroundStep = 1;
    h.UseGateUrls();
    h.DownloadMemory(GateQuery(), Id());
}

// The CDN addresses are replaced by those found at step 1 before the request goes out.
void EnterGameState::RequestFrom(const std::vector<std::string>& urls, int step,
                                 const std::string& path) {
    host().SetCdnUrls(urls);
    backgroundStep = step;
    host().UseCdnUrls();
    host().DownloadMemory(path, Id());
}

void EnterGameState::OnRequestFinished(int code, const std::string&, std::string_view body,
                                       const std::string&) {
    FlowHost& h = host();
    std::string text(body);
    // The step is copied and cleared first, so any early exit frees OnUpdate to start a new chain;
    // RequestFrom sets it again for the next step.
    const int step = backgroundStep;
    backgroundStep = 0;
    if (code < 0) {
        // A failed patch-list request still leads to the offer, with the patch manifest cleared so
        // whole-file sizes are counted. A failure at any other step just ends the chain until the
        // next period.
        if (step == 4) {
            h.Manifest("_predownload_patch_version_").clear();
            EvaluatePreDownloadOffer();
        }
        return;
    }
    std::string error;
    switch (step) {
        case 1:
            if (manifest::ParseDlcAddresses(text, dlcAddresses, preDlcAddresses, error)) {
                RequestFrom(dlcAddresses, 2, "version_map.txt");
            }
            break;
        case 2: {
            const std::string target = ManifestTextVersion(text);
            if (target.empty())
                break;
            h.SetTargetGameVersion(target);
            const std::string installed = h.GameVersion();
            // The game button is refreshed when the server's version differs from the installed
            // one.
            if (!installed.empty() && target != installed)
                Post(MSG_REFRESH_GAME_BUTTON);
            // A running or paused pre-download ends the chain once the target version is known.
            if (h.PreDownloadState() || h.GetFlag(Flag::preDownloadPaused))
                break;
            if (!h.PreDownloadFolders().empty() && h.PrunePreDownloadFolders() <= 0) {
                Post(MSG_PREDLC_PAGE, 0, 0);
            }
            if (preDlcAddresses.empty()) {
                Post(MSG_PREDLC_PAGE, 0, 0);
            } else {
                RequestFrom(preDlcAddresses, 3, "version_map.txt");
            }
            break;
        }
        case 3: {
            manifest::VersionManifest& remote = h.Manifest("_remote_predownload_version_");
            if (!manifest::ParseManifest(text, remote, error))
                break;
            const std::string version = ManifestTextVersion(text);
            if (version.empty())
                break;
            h.SetPreDownloadVersion(version);
            // Any result but 1 from CompareVersions drops the offer with page code 0.
            if (manifest::CompareVersions(version, h.GameVersion(), h.TargetGameVersion()) != 1) {
                Post(MSG_PREDLC_PAGE, 0, 0);
            } else if (h.PatchOption() > 0) {
                RequestFrom(preDlcAddresses, 4, PatchPathFor("patch_list.txt"));
            } else {
                EvaluatePreDownloadOffer();
            }
            break;
        }
        case 4:
            manifest::ParseManifest(text, h.Manifest("_predownload_patch_version_"), error);
            EvaluatePreDownloadOffer();
            break;
        default:
            break;
    }
}

void EnterGameState::EvaluatePreDownloadOffer() {
    FlowHost& h = host();
    // A negative result posts page 0 and zero posts page 3; only a positive result goes on to the
    // steps below.
    const int complete = h.CheckPreDownloadComplete();
    if (complete < 0) {
        Post(MSG_PREDLC_PAGE, 0, 0);
        return;
    }
    if (complete == 0) {
        Post(MSG_PREDLC_PAGE, 3, 0);
        return;
    }
    // A pre-download the player already asked for starts straight away, without the size estimate.
    if (h.GetFlag(Flag::preDownloadRequested)) {
        h.StartPreDownload();
        return;
    }
    if (!h.LoadLocalGameManifest()) {
        Post(MSG_PREDLC_PAGE, 0, 0);
        return;
    }
    manifest::VersionManifest& update = h.Manifest("_update_predownload_version_");
    std::vector<std::string> stale;
    // The local game manifest is diffed with the pre-download's; an empty result posts page 3.
    manifest::DiffManifests(h.Manifest("_local_game_version_"),
                            h.Manifest("_remote_predownload_version_"), update, stale);
    if (update.empty()) {
        Post(MSG_PREDLC_PAGE, 3, 0);
        return;
    }
    const manifest::VersionManifest& patches = h.Manifest("_predownload_patch_version_");
    const bool usePatch = h.PatchOption() > 0 && !patches.empty();
    int64_t bytes = 0;
    // Each file counts at its patch's size when a patch is used. For example, files of 50 MB and
    // 10 MB with a 5 MB patch for the first come to 15 MB.
    for (const auto& [path, entry] : update) {
        auto patch = patches.find(path);
        bytes += usePatch && patch != patches.end() ? patch->second.size : entry.size;
    }
    h.SetPreDownloadBytes(bytes);
    Post(MSG_PREDLC_PAGE, 1, 0);
}

void ExceptionState::OnEnter(State*) {
    Post(MSG_REFRESH_STATE);
    FlowHost& h = host();
    // Only a confirmation reruns the game flow, with true; cancelling leaves the state where it
    // is.
    ShowUpdateError(h, *this, "STRING_CANCEL", "STRING_ERROR_RETRY", [&h](bool confirmed) {
        if (confirmed)
            h.RunGameFlow(true);
    });
}

}  // namespace vh::flow
