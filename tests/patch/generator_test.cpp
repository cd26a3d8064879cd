/*
 * Checks the publish-side patch generator end to end. GeneratePatch diffs each old/new pair, the
 * container is held to a size bound and applied by both appliers, and its conversion to the
 * classic format is applied by the system bspatch. The reverse path runs the system bsdiff and
 * converts its output into the container before applying it. Pairs() supplies the inputs, from
 * empty files to moved blocks and repetitive text, all built from seeded random bytes so every run
 * sees the same data.
 */
#include <gtest/gtest.h>

#include "patch/apply.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/publish/bsdiff40.h"
#include "tools/publish/patch_generator.h"

namespace vh::publish {
namespace {

// Changes `count` bytes at pseudo-random places.
std::string WithPointEdits(std::string data, int count, uint32_t seed) {
    // Each edit takes five noise bytes. Four form a position, read big-endian and reduced modulo
    // the size, and the fifth is the XOR mask with its low bit forced on, so each edit flips at
    // least one bit.
    const std::string noise = test::RandomBytes(static_cast<size_t>(count) * 5, seed);
    for (int i = 0; i < count; ++i) {
        uint32_t at = 0;
        for (int k = 0; k < 4; ++k) {
            at = at << 8 | static_cast<uint8_t>(noise[i * 5 + k]);
        }
        data[at % data.size()] ^= static_cast<char>(noise[i * 5 + 4] | 1);
    }
    return data;
}

// Text with long repeated stretches: many suffixes share long prefixes.
std::string Records(int count, int variant) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // i % 50 and (i * variant) % 7 take few values, so whole lines recur. A different variant
        // pairs the same records with other values.
        text += "record " + std::to_string(i % 50) + " value " + std::to_string((i * variant) % 7) +
                " padding padding padding\n";
    }
    return text;
}

struct Pair {
    const char* name;
    std::string old;
    std::string next;
    size_t maxPatchSize;  // a generator that found no matches would exceed it
};

std::vector<Pair> Pairs() {
    const std::string base = test::RandomBytes(300000, 11);
    const std::string big = test::RandomBytes(1 << 20, 12);
    const std::string insert = test::RandomBytes(4000, 13);
    const std::string block = base.substr(10000, 50000);
    std::string shifted = base;
    // The block is cut at 10000 and put back at 200000 of the shortened data, so the new file
    // holds it further on.
    shifted.erase(10000, 50000);
    shifted.insert(200000, block);
    std::string inserted = base;
    // Inserts go from the highest position down so that each offset still refers to the unedited
    // base; the deletes below use the same order.
    inserted.insert(250000, insert).insert(100000, "xy").insert(7, insert.substr(0, 99));
    std::string deleted = base;
    deleted.erase(250000, 30000).erase(1000, 1);
    const std::string records = Records(20000, 3);
    return {
        {"both empty", "", "", 100},
        {"empty old", "", base.substr(0, 5000), 5200},
        {"empty new", base, "", 100},
        {"identical", base, base, 1000},
        {"one byte changed at each end", base, WithPointEdits(base, 1, 1).replace(0, 1, "Q"), 1000},
        {"scattered point edits", big, WithPointEdits(big, 200, 2), 6000},
        {"inserts", base, inserted, 6000},
        {"deletes", base, deleted, 1000},
        {"moved block", base, shifted, 1500},
        {"unrelated random data", test::RandomBytes(65536, 14), test::RandomBytes(70000, 15),
         71000},
        {"repetitive text", records, WithPointEdits(Records(21000, 4), 30, 3), 40000},
        {"new is old twice", base.substr(0, 100000),
         base.substr(0, 100000) + base.substr(0, 100000), 1000},
    };
}

// Every patch goes through both of our appliers and, converted to the classic format, through
// the stock bspatch: all three must rebuild the new file.
TEST(PatchGeneratorTest, PatchesRebuildTheNewFile) {
    for (const auto& pair : Pairs()) {
        SCOPED_TRACE(pair.name);
        std::string error;
        auto patch = GeneratePatch(pair.old, pair.next, error);
        ASSERT_TRUE(patch) << error;
        // Each bound sits well below what copying the new file whole would cost, except for
        // unrelated random data, whose bound allows roughly that.
        EXPECT_LE(patch->container.size(), pair.maxPatchSize);

        test::TempDir dir;
        const std::string oldPath = dir.Write("old", pair.old);
        const std::string patchPath = dir.Write("patch", patch->container);
        // -99 is not a result code, so the check below shows that a successful apply sets the
        // detail to 0.
        int32_t detail = -99;
        EXPECT_EQ(patch::ApplyPatchFile(oldPath, dir / "streamed", patchPath, detail), 0);
        EXPECT_EQ(detail, 0);
        EXPECT_TRUE(dir.Read("streamed") == pair.next);
        EXPECT_EQ(patch::ApplyPatchInMemory(oldPath, dir / "in_memory", patchPath), 0);
        EXPECT_TRUE(dir.Read("in_memory") == pair.next);

        // The conversion rewrites the same patch into the classic layout, and bspatch takes the
        // old, new and patch paths in that order.
        auto classic = Bsdiff40FromContainer(patch->container);
        ASSERT_TRUE(classic);
        auto run = test::RunProcess(
            {"/usr/bin/bspatch", oldPath, dir / "bspatched", dir.Write("classic", *classic)});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(dir.Read("bspatched") == pair.next);
    }
}

// The other direction: patches made by the stock bsdiff, rewritten into our container.
TEST(PatchGeneratorTest, ClassicPatchesApplyAfterConversion) {
    for (const auto& pair : Pairs()) {
        // Pairs with an empty side, or with an old file over 500000 bytes, are left out of this
        // direction.
        if (pair.old.empty() || pair.next.empty() || pair.old.size() > 500000) {
            continue;
        }
        SCOPED_TRACE(pair.name);
        test::TempDir dir;
        const std::string oldPath = dir.Write("old", pair.old);
        const std::string newPath = dir.Write("new", pair.next);
        auto run = test::RunProcess({"/usr/bin/bsdiff", oldPath, newPath, dir / "classic"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        auto container = ContainerFromBsdiff40(dir.Read("classic"));
        ASSERT_TRUE(container);
        const std::string patchPath = dir.Write("patch", *container);

        int32_t detail = -99;
        EXPECT_EQ(patch::ApplyPatchFile(oldPath, dir / "streamed", patchPath, detail), 0);
        EXPECT_TRUE(dir.Read("streamed") == pair.next);
        EXPECT_EQ(patch::ApplyPatchInMemory(oldPath, dir / "in_memory", patchPath), 0);
        EXPECT_TRUE(dir.Read("in_memory") == pair.next);
    }
}

}  // namespace
}  // namespace vh::publish
