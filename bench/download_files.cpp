// Downloads a list of files with the launcher's engine, as the update flow queues them, and
// prints how long it took.
//   download_files BASE_URL LIST OUT_DIR [--ca FILE] [--limit KIB]
// LIST lines: "<relative path> <md5 or -> <size>"; "-" downloads without a digest check.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "download/download_manager.h"

namespace {

class BenchHost : public vh::download::DownloadHost {
  public:
    BenchHost(std::string saveFolder, vh::download::SpeedLimit limit)
        : saveFolder_(std::move(saveFolder)), limit_(limit) {}
    void PostToBackground(std::function<void()> task) override { task(); }
    void PostToMainWindow(uint32_t, int64_t, int64_t) override {}
    std::string SaveFolder() override { return saveFolder_; }
    vh::download::SpeedLimit ReadSpeedLimit(int32_t) override { return limit_; }
    bool UseWebExtraParam() override { return false; }
    void ReportLauncherStep(const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, bool) override {}
    void ReportLauncherDetail(const std::string&, const std::string&, const std::string&,
                              const std::string&) override {}
    void ReportAttribution(const std::string&, const std::string&, const std::string&,
                           const std::string&) override {}

  private:
    std::string saveFolder_;
    vh::download::SpeedLimit limit_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: download_files BASE_URL LIST OUT_DIR [--ca FILE] [--limit KIB]\n");
        return 2;
    }
    const std::string base = argv[1], listFile = argv[2], outDir = argv[3];
    vh::download::DownloadSettings settings;
    vh::download::SpeedLimit limit;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ca") == 0)
            settings.caFile = argv[i + 1];
        if (std::strcmp(argv[i], "--limit") == 0)
            limit = {true, std::atoi(argv[i + 1])};
    }
    BenchHost host(outDir + "/.save", limit);
    vh::download::DownloadManager engine;
    engine.Initialize(host, settings);
    engine.SetActiveUrls({base});

    const auto start = std::chrono::steady_clock::now();
    std::ifstream list(listFile);
    std::string line;
    int queued = 0, finished = 0, failed = 0;
    int64_t total = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string path, md5;
        int64_t size = 0;
        if (!(fields >> path >> md5 >> size))
            continue;
        total += size;
        ++queued;
        engine.DownloadFile(
            path, outDir + "/" + path, md5 == "-" ? "" : md5, size,
            [&](int32_t, int32_t code, const std::string& url, const std::string& message) {
                ++finished;
                if (code != 0) {
                    ++failed;
                    std::fprintf(stderr, "%s: %d %s\n", url.c_str(), code, message.c_str());
                }
            },
            nullptr, 1);
    }
    engine.SetTotalBytes(total);
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto cpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    // When the last byte arrived, before the digest check of the whole file.
    double transferSeconds = 0, transferCpu = 0;
    while (finished < queued && engine.HasWork()) {
        engine.Pump();
        if (transferSeconds == 0 && engine.DoneBytes() >= total) {
            transferSeconds = since();
            transferCpu = cpuSeconds();
        }
    }
    const double seconds = since();
    if (transferSeconds == 0) {
        transferSeconds = seconds;
        transferCpu = cpuSeconds();
    }
    std::printf(
        "files=%d failed=%d bytes=%lld seconds=%.3f transfer_seconds=%.3f "
        "transfer_cpu=%.3f\n",
        queued, failed, static_cast<long long>(total), seconds, transferSeconds, transferCpu);
    return failed == 0 && finished == queued ? 0 : 1;
}
