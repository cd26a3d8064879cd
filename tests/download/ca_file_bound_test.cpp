// The extra certificate file a player names ("CaFile", --ca-file) is refused, with the reason,
// when it is missing, a folder, too large or holds no certificate, whichever TLS library the
// build uses.
#include <gtest/gtest.h>

#include "download/curl_handles.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vh::download {
namespace {

using vh::test::TempDir;

TEST(CaFileBoundTest, WhatIsNotASmallCertificateFileIsRefusedWithTheReason) {
    TempDir dir;
    // A certificate's first line, then zeros up to one byte past the bound.
    const std::string huge = dir.Write("huge.pem", "-----BEGIN CERTIFICATE-----\n");
    {
        platform::File file = platform::File::OpenForUpdate(huge);
        ASSERT_TRUE(file.IsOpen() && file.Truncate(TlsTrust::kMaxCertificateFileBytes + 1));
    }
    dir.Write("folder.pem/inside", "-----BEGIN CERTIFICATE-----\n");

    struct Case {
        std::string path;
        std::string problem;  // a part of the words given back
    } cases[] = {
        {huge, "larger than"},
        {dir / "folder.pem", "not a regular file"},
        {dir / "missing.pem", "no such file"},
        {dir.Write("empty.pem", ""), "no PEM certificate"},
    };
    for (const Case& c : cases) {
        TlsTrust trust;
        std::string problem;
        EXPECT_FALSE(trust.LoadExtraCertificates(c.path, &problem)) << c.path;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
    // No file at all is no extra trust, not a failure.
    TlsTrust trust;
    EXPECT_TRUE(trust.LoadExtraCertificates(""));
}

}  // namespace
}  // namespace vh::download
