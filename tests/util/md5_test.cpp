/*
 * Checks the MD5 helpers three ways: against the RFC 1321 test strings, against the system md5sum
 * on a random file of just over 3 MiB, and incremental hashing against one-shot hashing of the
 * same bytes. It also pins what FileMatchesMd5 leaves in its digest and byte-count outputs when
 * the digest does not match and when the file is missing.
 */
#include <gtest/gtest.h>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/md5.h"

namespace vh::util {
namespace {

TEST(Md5Test, Rfc1321Vectors) {
    struct Case {
        std::string in, hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5HexOfBytes(c.in), c.hex) << c.in;
}

TEST(Md5Test, FileDigestAgreesWithMd5sum) {
    test::TempDir tmp;
    // Not a multiple of the read block, so the last partial block is exercised.
    std::string path = tmp.Write("data.bin", test::RandomBytes((3 << 20) + 12345, 7));
    auto reference = test::RunProcess({"/usr/bin/md5sum", path});
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    // md5sum prints the 32 hex digits first and then the path, so the first 32 characters are the
    // digest.
    std::string expected = reference.output.substr(0, 32);

    std::string hex;
    // Starts at -1 so that the later check proves the call writes the count.
    int64_t count = -1;
    EXPECT_TRUE(FileMatchesMd5(path, expected, hex, count));
    EXPECT_EQ(hex, expected);
    EXPECT_EQ(count, (3 << 20) + 12345);

    std::string upper = expected;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    // The comparison is case-sensitive: the same digest in capitals fails to match.
    EXPECT_FALSE(FileMatchesMd5(path, upper, hex, count));
    EXPECT_EQ(hex, expected);  // the digest is still reported

    // A missing file clears the digest and reports zero bytes, as the two checks below expect.
    EXPECT_FALSE(FileMatchesMd5(tmp / "missing", expected, hex, count));
    EXPECT_EQ(hex, "");
    EXPECT_EQ(count, 0);
}

TEST(Md5Test, IncrementalEqualsOneShot) {
    std::string data = test::RandomBytes(100000, 3);
    Md5Hasher hasher;
    for (size_t i = 0; i < data.size(); i += 777) {
        // 777 does not divide 100000, so after 128 full pieces (99456 bytes) the last Update call
        // gets 544 bytes.
        hasher.Update(data.data() + i, std::min<size_t>(777, data.size() - i));
    }
    EXPECT_EQ(hasher.FinishHex(), Md5HexOfBytes(data));
    EXPECT_EQ(hasher.FinishHex(), Md5HexOfBytes(""));  // starts over after finishing
}

}  // namespace
}  // namespace vh::util
