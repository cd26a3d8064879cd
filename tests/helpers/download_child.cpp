// Downloads one file with the engine, so that tests can kill a download in flight and start it
// again in a fresh process.
//   download_child BASE_URL PATH TARGET MD5 SIZE SAVE_FOLDER [LIMIT_KIB [CA_FILE]]
// Prints "queued done=N" once the file is queued (N: bytes already on disk), then
// "result CODE MESSAGE"; exits 0 when the download succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/download_manager.h"

namespace {

class ChildHost : public vh::download::DownloadHost {
  public:
    ChildHost(std::string saveFolder, vh::download::SpeedLimit limit)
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
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: %s BASE_URL PATH TARGET MD5 SIZE SAVE_FOLDER [LIMIT_KIB [CA_FILE]]\n",
                     argv[0]);
        return 2;
    }
    vh::download::SpeedLimit limit;
    if (argc > 7 && std::atoi(argv[7]) > 0)
        limit = {true, std::atoi(argv[7])};
    ChildHost host(argv[6], limit);
    vh::download::DownloadManager engine;
    vh::download::DownloadSettings settings;
    if (argc > 8)
        settings.caFile = argv[8];
    engine.Initialize(host, settings);
    engine.SetActiveUrls({argv[1]});
    const int64_t size = std::atoll(argv[5]);
    engine.SetTotalBytes(size);
    bool finished = false;
    int32_t code = 1;
    std::string message;
    engine.DownloadFile(
        argv[2], argv[3], argv[4], size,
        [&](int32_t, int32_t c, const std::string&, const std::string& m) {
            finished = true;
            code = c;
            message = m;
        },
        nullptr, 1);
    std::printf("queued done=%lld\n", static_cast<long long>(engine.DoneBytes()));
    std::fflush(stdout);
    while (!finished && engine.HasWork())
        engine.Pump();
    std::printf("result %d %s\n", code, message.c_str());
    return code == 0 ? 0 : 1;
}
