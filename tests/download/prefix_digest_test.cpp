// The digest computed while a file arrives in pieces must equal the digest of the finished
// file, in whatever order the pieces come and whatever was on disk before.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "download/prefix_digest.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/md5.h"

namespace vh::download {
namespace {

struct Piece {
    int64_t offset, size;
};

// Writes each piece to the file, tells the digest, and lets it catch up a little in between,
// as the engine's pump does.
std::string DigestWhileWriting(const std::string& path, const std::string& content,
                               const std::vector<Piece>& order, int64_t catchUpPerPiece) {
    platform::File file = platform::File::OpenForUpdate(path);
    PrefixDigest digest(path, static_cast<int64_t>(content.size()));
    for (const auto& piece : order) {
        EXPECT_TRUE(file.WriteAllAt(content.data() + piece.offset, piece.size, piece.offset));
        digest.Written(piece.offset, content.data() + piece.offset,
                       static_cast<size_t>(piece.size));
        digest.CatchUp(catchUpPerPiece);
    }
    while (digest.HasCatchUpWork())
        digest.CatchUp(1 << 20);  // what the pump does once the last byte is in
    EXPECT_TRUE(digest.Complete());
    return digest.FinishHex();
}

std::vector<Piece> Cut(int64_t size, int64_t pieceSize) {
    std::vector<Piece> pieces;
    for (int64_t at = 0; at < size; at += pieceSize)
        pieces.push_back({at, std::min(pieceSize, size - at)});
    return pieces;
}

TEST(PrefixDigestTest, PiecesInAnyOrderGiveTheFileDigest) {
    test::TempDir tmp;
    const std::string content = test::RandomBytes(3 * 1048576 + 12345, 1);
    const std::string expected = util::Md5HexOfBytes(content);
    const int64_t size = static_cast<int64_t>(content.size());

    std::vector<Piece> reversed = Cut(size, 65536);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<Piece> shuffled = Cut(size, 40000);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    // Five ranges side by side, as five transfers deliver them: blocks taken round-robin.
    std::vector<Piece> interleaved;
    {
        const int64_t range = size / 5 + 1;
        std::vector<std::vector<Piece>> ranges;
        for (int64_t begin = 0; begin < size; begin += range) {
            ranges.push_back({});
            for (int64_t at = begin; at < std::min(size, begin + range); at += 16384)
                ranges.back().push_back(
                    {at, std::min<int64_t>(16384, std::min(size, begin + range) - at)});
        }
        for (size_t i = 0; interleaved.size() < static_cast<size_t>((size + 16383) / 16384) + 5;
             ++i) {
            bool any = false;
            for (auto& blocks : ranges) {
                if (i < blocks.size()) {
                    interleaved.push_back(blocks[i]);
                    any = true;
                }
            }
            if (!any)
                break;
        }
    }
    struct Case {
        const char* name;
        std::vector<Piece> order;
        int64_t catchUp;
    } cases[] = {
        {"in order", Cut(size, 262144), 0},
        {"reversed, no catch-up until the end", reversed, 0},
        {"reversed", reversed, 100000},
        {"shuffled", shuffled, 50000},
        {"five ranges at once", interleaved, 1 << 20},
    };
    for (const auto& c : cases) {
        const std::string path = tmp.Write(std::string("out/") + c.name, "");
        EXPECT_EQ(DigestWhileWriting(path, content, c.order, c.catchUp), expected) << c.name;
    }
}

// A restart: what the resume record does not list as outstanding is on disk and is read back
// once; the rest arrives.
TEST(PrefixDigestTest, BytesOnDiskFromAnEarlierRunAreReadBack) {
    test::TempDir tmp;
    const std::string content = test::RandomBytes(2000000, 2);
    const std::string path =
        tmp.Write("f.bin", content.substr(0, 700000) + std::string(1300000, '\0'));
    PrefixDigest digest(path, 2000000);
    digest.Present(0, 500000);  // the record lags behind the disk: 500000-699999 comes again
    platform::File file = platform::File::OpenForUpdate(path);
    for (int64_t at = 500000; at < 2000000; at += 100000) {
        ASSERT_TRUE(file.WriteAllAt(content.data() + at, 100000, at));
        digest.Written(at, content.data() + at, 100000);
    }
    while (digest.HasCatchUpWork())
        digest.CatchUp(300000);
    ASSERT_TRUE(digest.Complete());
    EXPECT_EQ(digest.FinishHex(), util::Md5HexOfBytes(content));
}

TEST(PrefixDigestTest, WhatCannotBeTrustedIsHashedFromDisk) {
    test::TempDir tmp;
    const std::string content = test::RandomBytes(100000, 3);
    {
        // Bytes the digest holds are written again with other content: the disk decides.
        const std::string path = tmp.Write("rewritten.bin", content);
        PrefixDigest digest(path, 100000);
        digest.Written(0, content.data(), 100000);
        const std::string other(1000, 'x');
        platform::File file = platform::File::OpenForUpdate(path);
        ASSERT_TRUE(file.WriteAllAt(other.data(), other.size(), 5000));
        digest.Written(5000, other.data(), other.size());
        ASSERT_TRUE(digest.Complete());
        EXPECT_EQ(digest.FinishHex(), util::Md5HexOfFile(path));
        EXPECT_NE(digest.FinishHex(), util::Md5HexOfBytes(content));
    }
    {
        // Present bytes that are not there (a file cut short behind the record's back).
        const std::string path = tmp.Write("short.bin", content.substr(0, 40000));
        PrefixDigest digest(path, 100000);
        digest.Present(0, 100000);
        digest.CatchUp(1 << 20);
        ASSERT_TRUE(digest.Complete());
        EXPECT_NE(digest.FinishHex(), util::Md5HexOfBytes(content));
    }
}

}  // namespace
}  // namespace vh::download
