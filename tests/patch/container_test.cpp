/*
 * Checks ReadPatchContainer's result codes against containers built byte by byte: a 4-byte
 * little-endian declared length L, a 4-byte compressed length C, then the zlib stream. Each case
 * is written to a file and read through platform::File. The cases run from a short length field,
 * through inflate failures, to a good file. A second test checks that declaring L below the
 * inflated size keeps just the first L bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "patch/container.h"
#include "platform/files.h"
#include "tests/patch/patch_builder.h"
#include "tests/support/temp_dir.h"

namespace vh::patch {
namespace {

// Writes the low byte first, the order in which the container's length fields are laid out.
std::string LittleEndian32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

int32_t ReadFile(const std::string& path, DecompressedPatch& out) {
    platform::File file = platform::File::OpenForRead(path);
    return ReadPatchContainer(file, out);
}

TEST(PatchContainerTest, ResultCodes) {
    test::TempDir dir;
    const std::string body = test::RandomBytes(3000, 1) + std::string(5000, 'z');
    const std::string good = test::Container(body);
    // Dropping the first eight bytes leaves the zlib stream alone, ready to pair with hand-written
    // length fields.
    const std::string stream = good.substr(8);
    const auto size = static_cast<uint32_t>(body.size());
    // A C of 0x80000000 has its top bit set and is refused as unreadable, while 0x7fffffff runs
    // past the file. The body is 8000 bytes, so L = size / 3 is 2666, and twice that, 5332, still
    // cannot hold the stream.
    struct Case {
        const char* name;
        std::string file;
        int32_t result;
    } cases[] = {
        {"empty file", "", kContainerLengthShort},
        {"three bytes", "abc", kContainerLengthShort},
        {"L only", LittleEndian32(size), kContainerCompressedLengthShort},
        {"L and part of C", LittleEndian32(size) + "ab", kContainerCompressedLengthShort},
        {"negative C", LittleEndian32(size) + LittleEndian32(0x80000000u) + stream,
         kContainerDataUnreadable},
        {"C beyond the file", LittleEndian32(size) + LittleEndian32(0x7fffffff) + stream,
         kContainerDataShort},
        {"stream cut short", good.substr(0, good.size() - 1), kContainerDataShort},
        {"not zlib", LittleEndian32(size) + LittleEndian32(4) + "junk", kContainerInflateFailed},
        {"deflate data damaged", good.substr(0, 20) + std::string(good.size() - 20, '\x55'),
         kContainerInflateFailed},
        {"L above what the stream holds", test::ContainerDeclaring(body, size + 1),
         kContainerInflateFailed},
        {"L beyond any inflation of C", LittleEndian32(0x7fffffff) + LittleEndian32(4) + "junk",
         kContainerInflateFailed},
        {"L above 2 GiB", test::ContainerDeclaring(body, 0x80000001u), kContainerInflateFailed},
        {"stream more than twice L", test::ContainerDeclaring(body, size / 3),
         kContainerInflateFailed},
        {"good", good, kContainerRead},
    };
    for (const auto& c : cases) {
        DecompressedPatch out;
        EXPECT_EQ(ReadFile(dir.Write("p", c.file), out), c.result) << c.name;
    }
    DecompressedPatch out;
    // Opening a folder succeeds or fails on the platform's terms, but reading its first length
    // field fails.
    EXPECT_EQ(ReadFile(dir.path(), out), kContainerLengthUnreadable) << "a folder cannot be read";
}

// L below the inflated size: within 1000 bytes the first inflation fits, beyond that the retry
// into 2 x L does; either way the patch is the first L bytes.
TEST(PatchContainerTest, LBelowTheInflatedSizeKeepsTheFirstLBytes) {
    test::TempDir dir;
    const std::string body = test::RandomBytes(6000, 2);
    // 6000 is the exact size, and 5500 lies within 1000 bytes of it. 4000 and 3000 need the retry
    // into 8000 and 6000 bytes, the latter fitting exactly.
    for (uint32_t declared : {6000u, 5500u, 4000u, 3000u}) {
        DecompressedPatch out;
        ASSERT_EQ(ReadFile(dir.Write("p", test::ContainerDeclaring(body, declared)), out),
                  kContainerRead)
            << declared;
        ASSERT_EQ(out.length, declared);
        EXPECT_EQ(std::memcmp(out.data(), body.data(), declared), 0) << declared;
    }
}

}  // namespace
}  // namespace vh::patch
