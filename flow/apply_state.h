// Putting fetched files in place: the game in time-bounded steps under the apply journal, the
// launcher in one step with its executable, browser runtime and fonts left for the self-updater.
// A patch that fails hands its file back to a download of the whole file.
#pragma once

#include <string>
#include <vector>

#include "flow/flow.h"
#include "flow/journal.h"

namespace vh::flow {

class ApplyUpdateState : public FlowState {
  public:
    ApplyUpdateState(FlowHost& host, UpdateTarget target) : FlowState(host, target) {}
    int Id() const override { return kApplyUpdateStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State* next) override;

    int32_t applyTotal = 0;
    // The game paths to put in place, in order; those before `nextApply` are done.
    std::vector<std::string> pendingApply;
    size_t nextApply = 0;
    std::vector<std::string> failedFiles;
    // Bytes of the files whose move failed because the game folder's disk is full.
    int64_t bytesWithoutSpace = 0;
    ApplyRecord applyRecord;
    // Paths whose patch failed or produced a file with the wrong MD5: fetched whole in the same
    // run before the apply ends.
    std::vector<std::string> refetchFiles;
    int32_t patchesApplied = 0;  // in this apply, for the launcher log
    // With release keys the maps were verified, and each file must match its signed SHA-256.
    bool verifyDigests = false;
    bool CheckDownloadedDigests();
    void FailUnverified();
    std::vector<std::string> unverifiedFiles;

  private:
    void ApplyLauncher();
    void ApplyGameStep();
    // How a patch went; anything but Applied sends the whole file to be fetched.
    enum class PatchUse {
        Applied,
        Refused,        // the applier failed; the launcher log has its code
        DamagedResult,  // the new file's MD5 is not the update manifest's: the old one is damaged
    };
    // Applies the patch update/<path>.patch to the old file, writing update/<path>.
    PatchUse PatchInto(const std::string& path, const std::string& oldFile, int& detail);
    bool UsePatch();
    // Hands the refetch paths to a new download (as whole files); true when it did.
    bool RefetchFailedPatches();
};

// How a launcher-package path is installed.
enum class LauncherFileKind { Executable, BrowserRuntime, Font, Plain };
LauncherFileKind ClassifyLauncherFile(const std::string& path);

}  // namespace vh::flow
