// Hashes every file below a folder on one core with the launcher's MD5 routine, printing
// "<md5>  <path>" lines like md5sum, so the benchmark can check both agree.
#include <cstdio>
#include <string>
#include <vector>

#include "util/file_io.h"
#include "util/md5.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hash_folder DIR\n");
        return 2;
    }
    std::vector<std::string> files;
    if (vh::util::ListFilesRecursive(argv[1], files) < 0) {
        std::fprintf(stderr, "hash_folder: cannot read %s\n", argv[1]);
        return 1;
    }
    for (const auto& path : files) {
        std::string hex = vh::util::Md5HexOfFile(path);
        if (hex.empty()) {
            std::fprintf(stderr, "hash_folder: cannot read %s\n", path.c_str());
            return 1;
        }
        std::printf("%s  %s\n", hex.c_str(), path.c_str());
    }
    return 0;
}
