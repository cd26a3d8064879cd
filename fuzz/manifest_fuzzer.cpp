// Fuzzes the manifest reader with whole documents of either layout. What it accepts must come
// back unchanged from the writer: an update decides what to fetch and delete from this map.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_files.h"
#include "manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    const std::string text(reinterpret_cast<const char*>(data), size);

    vh::manifest::VersionManifest manifest;
    std::string error;
    const bool parsed = vh::manifest::ParseManifest(text, manifest, error);
    if (!parsed && !manifest.empty()) {
        // A refused manifest must not hand half of its entries to the caller.
        abort();
    }
    for (const auto& [name, entry] : manifest) {
        if (entry.size < 0) {
            abort();
        }
    }

    const std::string path = scratch.Write("manifest", data, size);
    vh::manifest::VersionManifest fromFile;
    if (vh::manifest::ReadManifestFile(path, fromFile, error) != parsed || fromFile != manifest) {
        std::fprintf(stderr, "the file reader and the text reader disagree\n");
        abort();
    }
    (void)vh::manifest::ReadVersionString(path, "fallback");
    if (!parsed) {
        return 0;
    }

    const std::string version = vh::manifest::ManifestVersion(manifest);
    const std::string written = vh::manifest::FormatManifest(manifest, version);
    vh::manifest::VersionManifest again;
    if (!vh::manifest::ParseManifest(written, again, error) || again != manifest) {
        std::fprintf(stderr, "written manifest reads back differently\n");
        abort();
    }
    const std::string rewritten = scratch / "rewritten";
    if (vh::manifest::WriteManifestFile(rewritten, manifest, version) &&
        vh::manifest::ReadVersionString(rewritten, "fallback") != version) {
        std::fprintf(stderr, "written manifest loses its version\n");
        abort();
    }

    // The difference against itself is empty, and against nothing is everything but "version".
    vh::manifest::VersionManifest local = manifest, update;
    std::vector<std::string> stale;
    vh::manifest::DiffManifests(local, manifest, update, stale);
    if (!update.empty() || !stale.empty()) {
        abort();
    }
    vh::manifest::VersionManifest empty;
    vh::manifest::DiffManifests(empty, manifest, update, stale);
    if (update.size() != manifest.size() - manifest.count("version")) {
        abort();
    }
    return 0;
}
