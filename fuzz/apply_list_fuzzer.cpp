// Fuzzes the apply journal: the reader, the record the apply resumes from, and the reconcile
// step that trusts the journalled paths only as far as the disk and the remote manifest agree.
// A journal that is read back after a write holds what was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "flow/journal.h"
#include "fuzz/scratch_files.h"
#include "manifest/documents.h"
#include "manifest/manifest.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/md5.h"
#include "util/path.h"

namespace {

const vh::manifest::VersionManifest& Remote() {
    static const vh::manifest::VersionManifest remote = {
        {"version", {"1_0_2", 0}},
        {"Data/a b.pak", {vh::util::Md5HexOfBytes("abc"), 3}},
        {"Data/#ü.pak", {vh::util::Md5HexOfBytes("new"), 3}},
        {"bin/game", {vh::util::Md5HexOfBytes("game"), 4}},
    };
    return remote;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    static const bool prepared = [] {
        // The game folder: one file already new, one still old, one missing.
        const std::string folder = scratch / "game";
        return vh::util::MakeDirectories(vh::util::JoinPath(folder, "Data")) &&
               vh::util::WriteWholeFile(vh::util::JoinPath(folder, "Data/a b.pak"), "abc") &&
               vh::util::WriteWholeFile(vh::util::JoinPath(folder, "Data/#ü.pak"), "old");
    }();
    if (!prepared) {
        abort();
    }
    const std::string journal = scratch.Write("apply_list.txt", data, size);

    std::string version, md5;
    std::vector<std::string> files;
    const bool read = vh::manifest::ReadApplyList(journal, version, files, &md5);

    // The apply resumes only from a journal of its own key.
    const vh::flow::JournalKey key{version, md5};
    vh::flow::ApplyRecord record = vh::flow::LoadApplyRecord(journal, key);
    if (!(record.key == key) || (read && record.fileList != files) ||
        (!read && !record.fileList.empty() && !(key == vh::flow::JournalKey{}))) {
        abort();
    }
    const vh::flow::ApplyRecord other = vh::flow::LoadApplyRecord(journal, {"9_9_9", "x"});
    if (!other.fileList.empty() && !(read && version == "9_9_9" && md5 == "x")) {
        abort();
    }

    if (read && !version.empty() && !files.empty()) {
        const std::string copy = scratch / "copy.txt";
        if (!vh::manifest::WriteApplyList(copy, version, files, md5)) {
            abort();
        }
        std::string version2, md52;
        std::vector<std::string> files2;
        if (!vh::manifest::ReadApplyList(copy, version2, files2, &md52) || version2 != version ||
            files2 != files || md52 != md5) {
            std::fprintf(stderr, "a written journal reads back differently\n");
            abort();
        }
    }

    // Reconcile: only paths of the remote manifest, never "version", may join the update.
    vh::manifest::VersionManifest update;
    (void)vh::flow::ReconcileJournalledFiles(journal, {"1_0_2", "m"}, scratch / "game", Remote(),
                                             update);
    for (const auto& [name, entry] : update) {
        auto found = Remote().find(name);
        if (name == "version" || found == Remote().end() || !(found->second == entry)) {
            std::fprintf(stderr, "reconcile added \"%s\"\n", name.c_str());
            abort();
        }
        if (name == "Data/a b.pak") {
            std::fprintf(stderr, "reconcile fetches a file that is in place\n");
            abort();
        }
    }
    return 0;
}
