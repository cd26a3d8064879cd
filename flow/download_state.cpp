/*
 * Queues each changed file, or its patch when patching is on, with the download engine. Before
 * queueing it refuses sizes larger than the disk, runs that free space cannot hold, and adopts
 * files that a pre-download of the target version already holds. The engine reports results to
 * OnFileDownloaded, which counts successes or fails the state. OnUpdate moves to ApplyUpdateState
 * once finishedCount reaches startedCount. neededBytes and doneAtStart let a later disk-full error
 * say how much was still to come.
 */
#include "flow/download_state.h"

#include <algorithm>

#include "download/results.h"
#include "flow/adopt.h"
#include "flow/apply_state.h"
#include "flow/disk_space.h"
#include "flow/flow_text.h"
#include "flow/name_checks.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "util/path.h"

namespace vh::flow {

void DownloadFilesState::OnEnter(State*) {
    FlowHost& h = host();
    Post(MSG_REFRESH_STATE);
    result = StepResult::Pending;
    h.UseCdnUrls();
    h.ResetDownloads(0);

    // A pre-download of the target version is only looked at when the version is a plain version
    // text, since it names a folder.
    std::string preDownloadFolder;
    // A pre-download folder is used even when the notice about its temporary map is shown.
    if (target == UpdateTarget::Game && manifest::IsSafeVersionText(h.TargetGameVersion())) {
        std::string folder = util::JoinPath(h.Folders().preDownload, h.TargetGameVersion());
        if (util::IsDirectory(folder)) {
            preDownloadFolder = folder;
            if (platform::PathExists(util::JoinPath(folder, "tmp_predownload_version_map.txt"))) {
                h.ShowMessageBox("STRING_ERROR_NOTICE", "STRING_ERROR_DLC_CLOSE", "",
                                 "STRING_CONFIRM",
                                 [&h](int) { h.PostToMainWindow(MSG_PREDLC_PAGE, 0, 0); });
            }
        }
    }

    h.ResetStats();
    startedCount = finishedCount = 0;
    int64_t total = 0;
    downloadFolder = DownloadFolderOf(h.Folders(), target);
    const std::string recordFolder = RecordFolderOf(h.Folders(), target);
    TargetNames names = NamesFor(target, "");
    const manifest::VersionManifest& update = h.Manifest(names.updateKey);
    const manifest::VersionManifest& patches = h.Manifest(names.patchKey);
    // Patches are used only when the option is on and the patch list has entries.
    const bool usePatch = h.PatchOption() > 0 && !patches.empty();
    int32_t patchCount = 0, adopted = 0;
    // What a manifest asks for must fit the disk at all (free space is another matter): a
    // hostile size would otherwise cost memory for every range of it.
    int64_t wholeSize = 0;
    std::string largest;
    // The sum skips sizes of zero or less and stops at INT64_MAX instead of overflowing. largest
    // keeps the biggest entry so the error can name it.
    for (const auto& [path, entry] : update) {
        if (entry.size > 0)
            wholeSize = entry.size > INT64_MAX - wholeSize ? INT64_MAX : wholeSize + entry.size;
        if (largest.empty() || entry.size > update.at(largest).size)
            largest = path;
    }
    const auto space = platform::QueryDiskSpace(downloadFolder);
    // This compares with the disk's total size, not its free space. When the space cannot be read,
    // the check is skipped.
    if (space && static_cast<uint64_t>(wholeSize) > space->total) {
        h.Log("the server's files need " + SizeInWords(wholeSize) + ", more than the disk holds");
        Fail(ErrorCategory::Download, download::CodeOf(download::FileResult::InvalidSize),
             "invalid size: " + SizeInWords(wholeSize) + ", more than the disk holds", largest);
        return;
    }
    if (!RefuseWithoutSpace(update, patches, usePatch, preDownloadFolder))
        return;
    // Results, also those known at once, reach the state from the engine's pump after this loop.
    for (const auto& [path, entry] : update) {
        std::string name = path;
        std::string remotePath = path;
        manifest::ManifestEntry expected = entry;
        auto patch = patches.find(path);
        // A patch replaces the file only when one is listed for that path. It is then fetched as
        // "<path>.patch", checked against the patch's entry, and counted at the patch's size.
        if (usePatch && patch != patches.end()) {
            name = path + ".patch";
            remotePath = PatchPathFor(name);
            expected = patch->second;
        }
        const std::string local = util::JoinPath(downloadFolder, name);
        // Adopted files are never counted in startedCount, so OnUpdate does not wait for results
        // that will never come.
        if (!preDownloadFolder.empty() && IsMd5Text(expected.md5) &&
            AdoptPreDownloadedFile(preDownloadFolder, downloadFolder, recordFolder, name,
                                   expected.md5)) {
            ++adopted;
            continue;
        }
        if (name != path)
            ++patchCount;
        ++startedCount;
        total += expected.size;
        h.DownloadFile(remotePath, local, util::JoinPath(recordFolder, name), expected.md5,
                       expected.size, Id());
    }
    std::string words = "fetching " + std::to_string(startedCount) + " files (" +
                        std::to_string(patchCount) + " as patches), " + SizeInWords(total);
    if (adopted > 0)
        words += "; " + std::to_string(adopted) + " taken from the pre-download";
    h.Log(words);
    // Queueing counted what partial files hold; only what arrives from now on is new on disk.
    doneAtStart = h.DoneBytes();
    h.SetTotalBytes(total);
    Post(MSG_DOWNLOAD_PROGRESS, total, h.DoneBytes());
}

void DownloadFilesState::OnFileDownloaded(int code, const std::string& url,
                                          const std::string& message) {
    if (code < 0 && IsNoSpaceResult(code, message)) {
        const SpaceShortfall shortfall =
            ShortfallNow(downloadFolder, neededBytes - (host().DoneBytes() - doneAtStart));
        host().Log("the disk refused " + url + ": " + DescribeShortfall(shortfall));
        Fail(ErrorCategory::DiskSpace, code, kNotEnoughSpace, DescribeShortfall(shortfall));
    } else if (code < 0) {
        host().Log("download failed: " + url + ": " + message + " (code " + std::to_string(code) +
                   ")");
        Fail(ErrorCategory::Download, code, message, url);
    } else {
        // Only successes are counted, so after a failure finishedCount stays short and OnUpdate
        // leaves through the Failed branch.
        ++finishedCount;
    }
}

void DownloadFilesState::OnUpdate() {
    if (result == StepResult::Failed) {
        LeaveWithFailure();
        return;
    }
    if (finishedCount < startedCount)
        return;
    FlowHost& h = host();
    h.Log("all " + std::to_string(startedCount) + " files fetched");
    h.ReportSpeed("done");
    // The transfer report differs between a first install and an update.
    if (h.GetFlag(Flag::firstInstall)) {
        h.ReportTransfer("17", "download_game_finish");
    } else {
        h.ReportTransfer("22", "update_game_finish");
    }
    h.SetState(std::make_unique<ApplyUpdateState>(h, target));
}

bool DownloadFilesState::RefuseWithoutSpace(const manifest::VersionManifest& update,
                                            const manifest::VersionManifest& patches, bool usePatch,
                                            const std::string& preDownloadFolder) {
    FlowHost& h = host();
    const std::string gamePath = h.GamePath();
    // Only the game can sit on another file system than its downloads; for the launcher,
    // gameElsewhere is always false.
    const bool gameElsewhere =
        target == UpdateTarget::Game && !OnSameFileSystem(gamePath, downloadFolder);
    int64_t download = 0, game = 0, largest = 0;
    // Values of zero or less add nothing, and the sum stops at INT64_MAX.
    const auto add = [](int64_t& sum, int64_t bytes) {
        if (bytes > 0)
            sum = bytes > INT64_MAX - sum ? INT64_MAX : sum + bytes;
    };
    for (const auto& [path, entry] : update) {
        std::string name = path;
        manifest::ManifestEntry fetched = entry;
        auto patch = patches.find(path);
        if (usePatch && patch != patches.end()) {
            name = path + ".patch";
            fetched = patch->second;
            // The patched file is written beside its patch before it moves.
            add(download, entry.size);
        }
        // A file counts as pre-downloaded when the pre-download folder holds a file named by its
        // MD5; its fetch then adds nothing.
        const bool preDownloaded =
            !preDownloadFolder.empty() && IsMd5Text(fetched.md5) &&
            platform::IsRegularFile(util::JoinPath(preDownloadFolder, fetched.md5));
        if (!preDownloaded) {
            // A partial or finished file already there holds its share.
            const auto present = platform::FileSize(util::JoinPath(downloadFolder, name));
            // The part already on disk is capped at the expected size. For example, 10 MB expected
            // with 4 MB present adds 6 MB, and an oversized partial file adds nothing.
            add(download, fetched.size - (present ? std::min(*present, fetched.size) : 0));
        }
        if (gameElsewhere) {
            // Another disk: the move is a copy next to the old file, which goes afterwards.
            const auto old = platform::FileSize(util::JoinPath(gamePath, path));
            // Only growth counts: a new 5 MB file over an old 8 MB one adds nothing, since add
            // ignores the negative difference.
            add(game, entry.size - (old ? *old : 0));
            largest = std::max(largest, entry.size);
        }
    }
    // neededBytes keeps only the download folder's share, the figure that OnFileDownloaded reports
    // against.
    neededBytes = download;
    std::optional<SpaceShortfall> shortfall = CheckFreeSpace(downloadFolder, download);
    if (!shortfall && gameElsewhere) {
        // The largest file is added once more, for its copy that lies beside the old file until
        // the old one goes.
        add(game, largest);
        shortfall = CheckFreeSpace(gamePath, game);
    }
    if (!shortfall)
        return true;
    h.Log("not enough free space: " + DescribeShortfall(*shortfall));
    Fail(ErrorCategory::DiskSpace, 0, kNotEnoughSpace, DescribeShortfall(*shortfall));
    return false;
}

void DownloadFilesState::OnExit(State*) {
    startedCount = finishedCount = 0;
}

}  // namespace vh::flow
