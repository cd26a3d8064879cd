// Rewrites one of our patch files as the classic BSDIFF40 file with the same blocks, so that
// bspatch can be timed on the equivalent patch:  patch_convert OURS CLASSIC
#include <cstdio>

#include "tools/publish/bsdiff40.h"
#include "util/file_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: patch_convert OURS CLASSIC\n");
        return 2;
    }
    std::string ours;
    if (!vh::util::ReadWholeFile(argv[1], ours)) {
        return 1;
    }
    auto classic = vh::publish::Bsdiff40FromContainer(ours);
    return classic && vh::util::WriteWholeFile(argv[2], *classic) ? 0 : 1;
}
