// Times the check a launcher with release keys makes of a fetched version map: the signature
// (SHA-256 of the map text, Ed25519) and reading the map, for a map of many entries.
//   verify_map [ENTRIES] [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "manifest/release_signature.h"
#include "platform/clock.h"
#include "util/md5.h"
#include "util/signature.h"

// Both arguments are read with std::atoi, so text that is not a number counts as 0; without
// arguments the run is 10000 entries over 50 rounds.
int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    vh::manifest::VersionManifest files;
    for (int i = 0; i < entries; ++i) {
        // Names are grouped 100 to a level folder, so i = 250 gives
        // "TALO_Data/level2/asset250.bundle"; both digests are computed from the name and the size
        // is 100000 + i, so every entry differs.
        const std::string name =
            "TALO_Data/level" + std::to_string(i / 100) + "/asset" + std::to_string(i) + ".bundle";
        files[name] = {vh::util::Md5HexOfBytes(name), 100000 + i, vh::util::Sha256HexOfBytes(name)};
    }
    // The formatted text is what is signed, verified and parsed; the version "1_0_2" given here
    // must match the one passed to SignReleaseDocument and VerifyReleaseDocument.
    const std::string map = vh::manifest::FormatManifest(files, "1_0_2");
    std::string pem, signature, error;
    vh::util::Ed25519PublicKey publicKey{};
    // A key pair is made fresh on each run, so the benchmark needs no key files; the public key
    // then goes through FormatReleaseKeyLine and ParseReleaseKeys, the same key list path a
    // launcher reads.
    if (!vh::util::GenerateEd25519(pem, publicKey) ||
        !vh::manifest::SignReleaseDocument(pem, map, vh::manifest::ReleaseTarget::Game, "1_0_2",
                                           1000, signature, error)) {
        std::fprintf(stderr, "cannot sign: %s\n", error.c_str());
        return 1;
    }
    std::vector<vh::manifest::ReleaseKey> keys;
    if (!vh::manifest::ParseReleaseKeys(vh::manifest::FormatReleaseKeyLine(publicKey, ""), keys,
                                        error))
        return 1;

    // Wall time, and the process's CPU time: on a busy machine the first also counts the time
    // other processes held the core.
    std::vector<double> verifyMs, verifyCpuMs, parseMs;
    for (int round = 0; round < rounds; ++round) {
        // std::clock counts this process's CPU time only, next to the wall clock read just after
        // it.
        const std::clock_t cpuStart = std::clock();
        const int64_t start = vh::platform::MonotonicMs();
        int64_t when = 0;
        // Ten verifications per round, with the total divided by 10, give MonotonicMs's whole
        // milliseconds a resolution of 0.1 ms: 23 ms for ten is 2.30 ms each.
        for (int i = 0; i < 10; ++i) {
            if (!vh::manifest::VerifyReleaseDocument(keys, map, signature,
                                                     vh::manifest::ReleaseTarget::Game, "1_0_2",
                                                     when, error)) {
                std::fprintf(stderr, "did not verify: %s\n", error.c_str());
                return 1;
            }
        }
        const int64_t verified = vh::platform::MonotonicMs();
        // Clock ticks become milliseconds through CLOCKS_PER_SEC, then are divided by the ten
        // verifications.
        verifyCpuMs.push_back(static_cast<double>(std::clock() - cpuStart) * 1000.0 /
                              CLOCKS_PER_SEC / 10.0);
        vh::manifest::VersionManifest read;
        // A map that parses to a different number of entries than was formatted ends the run with
        // status 1 and no message.
        if (!vh::manifest::ParseManifest(map, read, error) || read.size() != files.size())
            return 1;
        const int64_t parsed = vh::platform::MonotonicMs();
        verifyMs.push_back(static_cast<double>(verified - start) / 10.0);
        // Reading is timed once per round and not divided, so it is in whole milliseconds.
        parseMs.push_back(static_cast<double>(parsed - verified));
    }
    // Each list is sorted so the middle element is the median; with 50 rounds index 25 is the
    // upper of the two middle values.
    std::sort(verifyMs.begin(), verifyMs.end());
    std::sort(parseMs.begin(), parseMs.end());
    std::sort(verifyCpuMs.begin(), verifyCpuMs.end());
    std::printf("map of %d entries, %zu bytes\n", entries, map.size());
    std::printf("verify (SHA-256 + Ed25519): median %.2f ms, CPU %.2f ms\n",
                verifyMs[verifyMs.size() / 2], verifyCpuMs[verifyCpuMs.size() / 2]);
    std::printf("read the map (JSON, existing): median %.2f ms\n", parseMs[parseMs.size() / 2]);
    // The RESULT line is key=value pairs on one line; goal_verify_ms is printed as a fixed value
    // of 5.
    std::printf("RESULT verify_ms=%.2f verify_cpu_ms=%.2f read_ms=%.2f goal_verify_ms=5\n",
                verifyMs[verifyMs.size() / 2], verifyCpuMs[verifyCpuMs.size() / 2],
                parseMs[parseMs.size() / 2]);
    return 0;
}
