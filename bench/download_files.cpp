// Downloads a list of files with the launcher's engine, as the update flow queues them, and
// prints how long it took.
//   download_files BASE_URL LIST OUT_DIR [--ca FILE] [--limit KIB] [--tick MS]
// LIST lines: "<relative path> <md5 or -> <size>"; "-" downloads without a digest check.
// Output: files=N failed=N bytes=N seconds=S transfer_seconds=S transfer_cpu=S, where the
// transfer figures stop at the last byte's arrival, before the digest check it triggers.
// --tick pumps as the launcher's background thread does: a turn at most every MS milliseconds
// (the default pumps back to back).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "download/download_manager.h"
#include "download/messages.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class BenchHost : public vh::download::DownloadHost {
  public:
    BenchHost(std::string saveFolder, vh::download::SpeedLimit limit)
        : saveFolder_(std::move(saveFolder)), limit_(limit) {}
    void PostToBackground(std::function<void()> task) override { task(); }
    // The progress message that reports the total reached comes with the last byte, before
    // the digest check of the file it completed.
    void PostToMainWindow(uint32_t message, int64_t total, int64_t done) override {
        if (message == vh::download::MSG_DOWNLOAD_PROGRESS && total > 0 && done >= total &&
            !lastByte) {
            lastByte = std::chrono::steady_clock::now();
            cpuAtLastByte = CpuSeconds();
        }
    }
    std::string SaveFolder() override { return saveFolder_; }
    vh::download::SpeedLimit ReadSpeedLimit(int32_t) override { return limit_; }
    bool UseWebExtraParam() override { return false; }
    void ReportLauncherStep(const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, bool) override {}
    void ReportLauncherDetail(const std::string&, const std::string&, const std::string&,
                              const std::string&) override {}
    void ReportAttribution(const std::string&, const std::string&, const std::string&,
                           const std::string&) override {}

    std::optional<std::chrono::steady_clock::time_point> lastByte;
    double cpuAtLastByte = 0;

  private:
    std::string saveFolder_;
    vh::download::SpeedLimit limit_;
};

struct Entry {
    std::string path, md5;
    int64_t size = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: download_files BASE_URL LIST OUT_DIR [--ca FILE] [--limit KIB] "
                     "[--tick MS]\n");
        return 2;
    }
    const std::string base = argv[1], listFile = argv[2], outDir = argv[3];
    vh::download::DownloadSettings settings;
    vh::download::SpeedLimit limit;
    std::chrono::milliseconds tick{0};
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ca") == 0)
            settings.caFile = argv[i + 1];
        if (std::strcmp(argv[i], "--limit") == 0)
            limit = {true, std::atoi(argv[i + 1])};
        if (std::strcmp(argv[i], "--tick") == 0)
            tick = std::chrono::milliseconds(std::atoi(argv[i + 1]));
    }
    std::vector<Entry> entries;
    int64_t total = 0;
    std::ifstream list(listFile);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        Entry entry;
        if (fields >> entry.path >> entry.md5 >> entry.size) {
            total += entry.size;
            entries.push_back(std::move(entry));
        }
    }

    BenchHost host(outDir + "/.save", limit);
    vh::download::DownloadManager engine;
    engine.Initialize(host, settings);
    engine.SetActiveUrls({base});
    const auto start = std::chrono::steady_clock::now();
    // As the flow does: the total is known before the files are queued.
    engine.SetTotalBytes(total);
    int finished = 0, failed = 0;
    for (const auto& entry : entries) {
        engine.DownloadFile(
            entry.path, outDir + "/" + entry.path, entry.md5 == "-" ? "" : entry.md5, entry.size,
            [&](int32_t, int32_t code, const std::string& url, const std::string& message) {
                ++finished;
                if (code != 0) {
                    ++failed;
                    std::fprintf(stderr, "%s: %d %s\n", url.c_str(), code, message.c_str());
                }
            },
            nullptr, 1);
    }
    // The launcher's repeating task: the next turn is due a period after the last was due, or
    // a period from now when the turn overran it.
    auto due = std::chrono::steady_clock::now();
    while (finished < static_cast<int>(entries.size()) && engine.HasWork()) {
        engine.Pump();
        if (tick.count() > 0) {
            due += tick;
            if (const auto now = std::chrono::steady_clock::now(); due <= now)
                due = now + tick;
            std::this_thread::sleep_until(due);
        }
    }
    const auto since = [&](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration<double>(at - start).count();
    };
    const double seconds = since(std::chrono::steady_clock::now());
    const double transferSeconds = host.lastByte ? since(*host.lastByte) : seconds;
    const double transferCpu = host.lastByte ? host.cpuAtLastByte : CpuSeconds();
    std::printf(
        "files=%zu failed=%d bytes=%lld seconds=%.3f transfer_seconds=%.3f "
        "transfer_cpu=%.3f\n",
        entries.size(), failed, static_cast<long long>(total), seconds, transferSeconds,
        transferCpu);
    return failed == 0 && finished == static_cast<int>(entries.size()) ? 0 : 1;
}
