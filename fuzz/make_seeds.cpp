// Writes the fuzzers' seed inputs, made from patches our generator produces for small pairs:
//   make_seeds FOLDER   ->  FOLDER/<fuzzer>/seed-N
#include <cstdio>
#include <string>
#include <vector>

#include "patch/container.h"
#include "tools/publish/patch_generator.h"
#include "util/file_io.h"
#include "util/path.h"

namespace {

std::string Text(int lines, int variant) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "entry " + std::to_string(i) + " = " + std::to_string(i * variant % 13) + "\n";
    }
    return text;
}

// Each byte is taken from bits 16 to 23 of a seed advanced by a fixed recurrence, so the same seed
// always writes the same bytes.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Prefixes the old file's length as two little-endian bytes, the input layout the apply and
// generator fuzzers read; 1500 bytes become 0xdc, 0x05, and every pair here stays far below 65535.
std::string WithOldLength(const std::string& old, const std::string& rest) {
    std::string input;
    input += static_cast<char>(old.size() & 0xff);
    input += static_cast<char>(old.size() >> 8);
    return input + old + rest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string noise = Noise(1500, 7);
    // moved rotates the noise by 700 bytes, and edited flips one bit and inserts eight bytes,
    // giving the generator shifted and changed blocks to find.
    std::string moved = noise.substr(700) + noise.substr(0, 700);
    std::string edited = noise;
    edited[10] ^= 1;
    edited.insert(400, "inserted");
    // The pairs cover empty files on either side, identical text, changed text and unrelated
    // random bytes.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"", ""},
        {"", "only new bytes"},
        {"only old bytes", ""},
        {Text(40, 3), Text(40, 3)},
        {Text(40, 3), Text(45, 5)},
        {noise, edited},
        {noise, moved},
        {Noise(300, 1), Noise(300, 2)},
    };
    const char* fuzzers[] = {"patch_container_fuzzer", "patch_apply_fuzzer",
                             "patch_generator_fuzzer"};
    for (const char* f : fuzzers) {
        vh::util::MakeDirectories(root + "/" + f);
    }

    int n = 0;
    for (const auto& [old, next] : pairs) {
        std::string error;
        auto patch = vh::publish::GeneratePatch(old, next, error);
        if (!patch) {
            std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
            return 1;
        }
        // The container's deflated body starts at byte 8; inflating it gives the apply fuzzer the
        // decompressed patch, which that harness wraps into a container itself.
        const auto* bytes = reinterpret_cast<const uint8_t*>(patch->container.data());
        vh::patch::DecompressedPatch body;
        vh::patch::InflatePatch(static_cast<uint32_t>(patch->decompressedLength), bytes + 8,
                                static_cast<int64_t>(patch->container.size()) - 8, body);
        // One index per pair is shared by all three folders, so seed-N in each comes from the same
        // pair.
        const std::string name = "/seed-" + std::to_string(n++);
        const std::string decompressed(reinterpret_cast<const char*>(body.data()),
                                       static_cast<size_t>(body.length));
        bool written =
            vh::util::WriteWholeFile(root + "/patch_container_fuzzer" + name, patch->container) &&
            vh::util::WriteWholeFile(root + "/patch_apply_fuzzer" + name,
                                     WithOldLength(old, decompressed)) &&
            vh::util::WriteWholeFile(root + "/patch_generator_fuzzer" + name,
                                     WithOldLength(old, next));
        if (!written) {
            std::fprintf(stderr, "make_seeds: cannot write below %s\n", root.c_str());
            return 1;
        }
    }
    return 0;
}
