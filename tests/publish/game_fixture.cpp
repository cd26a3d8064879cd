/*
 * Writes a generated game folder whose file contents come from RandomBytes with fixed seeds. Later
 * versions are derived from version 1 by applying each version's changes in turn. Put writes one
 * file, creating its parent folders. EditInPlace overwrites 64-byte blocks spread across a buffer.
 * WriteGameVersion builds the buffers, applies steps 2 up to the requested version, then writes
 * the fixed set of files plus the ones added or removed by version.
 */
#include "tests/publish/game_fixture.h"

#include <stdexcept>

#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::test {
namespace {

void Put(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    std::string parent, base;
    // When the path cannot be split, no parent folder is made and the write alone decides.
    if (util::SplitPath(path, parent, base))
        util::MakeDirectories(parent);
    // The function returns nothing, so a failed write throws instead of leaving a half-built
    // folder unnoticed.
    if (!util::WriteWholeFile(path, bytes))
        throw std::runtime_error("cannot write " + path);
}

// Overwrites a few bytes at spread-out offsets, as a rebuilt executable changes.
std::string EditInPlace(std::string bytes, uint32_t seed) {
    // Blocks start at 1000 + seed and step by a fifth of the size, stopping before a block would
    // pass the end. For example, 614400 bytes with seed 20 gives blocks at 1020, 123900, 246780,
    // 369660 and 492540. Empty or short buffers come back unchanged.
    for (size_t at = 1000 + seed; at + 64 < bytes.size(); at += bytes.size() / 5) {
        // Seeding each block with seed plus offset makes every block's new bytes differ.
        bytes.replace(at, 64, RandomBytes(64, seed + static_cast<uint32_t>(at)));
    }
    return bytes;
}

}  // namespace

void WriteGameVersion(const std::string& folder, int version) {
    util::MakeDirectories(folder);
    std::string executable = RandomBytes(600 * 1024, 1);
    std::string data = RandomBytes(1200 * 1024, 2);
    std::string level0 = RandomBytes(200 * 1024, 3);
    std::string assembly = RandomBytes(300 * 1024, 4);
    std::string config = "quality=high\nlanguage=en\nversion=" + std::to_string(version) + "\n";
    // Version 3 applies the step for v = 2 and then the one for v = 3, so each version is an edit
    // of the one before.
    for (int v = 2; v <= version; ++v) {
        executable = EditInPlace(executable, 10 * v);
        // The 4096-byte insertion in the middle shifts everything after it before the in-place
        // edits land.
        data.insert(data.size() / 2, RandomBytes(4096, 20 * v));
        data = EditInPlace(data, 30 * v);
        // level0 is replaced outright each version, so it shares nothing with its earlier bytes.
        level0 = RandomBytes(200 * 1024, 40 * v);
        assembly = EditInPlace(assembly, 50 * v);
    }
    Put(folder, "TALO", executable);
    Put(folder, "TALO_Data/data.unity3d", data);
    Put(folder, "TALO_Data/level0", level0);
    Put(folder, "TALO_Data/Managed/Assembly-CSharp.dll", assembly);
    // Seed 5 in every version keeps this file unchanged between releases.
    Put(folder, "TALO_Data/Resources/unity_default_resources", RandomBytes(100 * 1024, 5));
    Put(folder, "config/settings.ini", config);
    Put(folder, "readme.txt", std::string(1024, 'r'));
    Put(folder, "empty.dat", "");
    // Names an address cannot carry as they are.
    Put(folder, "TALO_Data/unity default resources",
        EditInPlace(RandomBytes(120 * 1024, 8), version));
    Put(folder, "Sound #2/bank 1.bnk", RandomBytes(8 * 1024, 9));
    Put(folder, "literally 100%20.txt", "percent");
    Put(folder, "c++ runtime/a+b.dll", RandomBytes(4 * 1024, 10));
    Put(folder,
        "Donn\xc3\xa9"
        "es/\xc3\xbc"
        "ber.txt",
        "version " + std::to_string(version));
    // old_intro.dat exists in versions 1 and 2 only, and level1 first appears in version 2.
    if (version < 3)
        Put(folder, "old_intro.dat", RandomBytes(10 * 1024, 6));
    if (version >= 2)
        Put(folder, "TALO_Data/level1", RandomBytes(150 * 1024, 7));
}

}  // namespace vh::test
