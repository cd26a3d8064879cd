// The pre-download: while the installed game stays playable, the next version the gate announces
// under "PreDlcAddr" is fetched into a folder of its own, each file named by its MD5, for the
// next game update to take instead of downloading it. It runs beside the current state in the
// context's pre-download slot, shares the download engine with it and removes itself at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flow/flow.h"

namespace vh::flow {

// The remote manifest of the version being pre-downloaded, while files are missing, and under its
// final name once every file is there (the completion marker).
inline constexpr const char* kPreDownloadTmpMapName = "tmp_predownload_version_map.txt";
inline constexpr const char* kPreDownloadMapName = "predownload_version_map.txt";

class PreDownloadState : public FlowState {
  public:
    // Where the pre-download stands.
    enum Step : int32_t {
        kFinished = 0,
        kGateRequest = 1,
        kRemoteManifest = 2,
        kPatchList = 3,
        kDownloading = 4,
        kFinishing = 5,
        kFailed = 6,
    };

    explicit PreDownloadState(FlowHost& host) : FlowState(host, UpdateTarget::Game) {}
    int Id() const override { return kPreDownloadStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State* next) override;
    void OnRequestFinished(int code, const std::string& url, std::string_view body,
                           const std::string& message) override;
    void OnFileDownloaded(int code, const std::string& url, const std::string& message) override;
    void OnProgress(double bytes) override;

    int32_t step = kFinished;
    // Positive: the next tick runs the current step; 0: waiting for an answer; -1: failed.
    int32_t stepResult = 0;
    int32_t outstanding = 0;        // queued downloads not yet reported successful
    int64_t preDownloadNeeded = 0;  // bytes the queued downloads write, for a refused write's error
    // The next version has files the installed game lacks that are not all fetched yet.
    bool hasWork = false;
    // The gate's "PreDlcAddr" addresses. The engine's address lists are shared with the idle
    // state's background check, which may point them at "DlcAddr" between two of these steps:
    // every step sets them again before it asks.
    // Signed releases: the next version's map is verified like the installed one's.
    bool verifyMap = false;
    bool fetchingSignature = false;
    std::optional<std::string> signatureText;
    std::vector<std::string> addresses;

  private:
    void MoveTo(int32_t next);
    void UseOwnAddresses();
    void FailStep(ErrorCategory category, int32_t code, std::string message, std::string detail);
    std::string VersionFolder();
    void ReadGateAnswer(const std::string& body);
    void ReadRemoteManifest(const std::string& body);
    void StartDownloads();
    void CheckDownloads();
    void Finish();
    void StopWithError();
};

}  // namespace vh::flow
