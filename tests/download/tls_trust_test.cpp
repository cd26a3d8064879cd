// The extra certificate file a player names ("CaFile", --ca-file): read only when it is a
// regular file of a sensible size.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "download/curl_handles.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"

namespace vh::download {
namespace {

using vh::test::TempDir;

TEST(TlsTrustTest, OnlyARegularFileOfBoundedSizeIsRead) {
    TempDir dir;
    const std::string pem = dir / "ca.pem";
    auto made = test::RunProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048",
                                  "-nodes", "-keyout", dir / "ca.key", "-out", pem, "-days", "1",
                                  "-subj", "/CN=test ca"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // A good certificate at the front, then padding (a sparse file) past the bound.
    std::string certificate;
    ASSERT_TRUE(util::ReadWholeFile(pem, certificate));
    const std::string huge = dir.Write("huge.pem", certificate);
    ASSERT_EQ(::truncate(huge.c_str(), TlsTrust::kMaxCertificateFileBytes + 1), 0);
    const std::string fifo = dir / "fifo.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.Write("folder.pem/inside", certificate);

    struct Case {
        std::string path;
        bool trusted;
        std::string problem;  // a part of the words given back
    } cases[] = {
        {pem, true, ""},
        {huge, false, "larger than"},
        {"/dev/zero", false, "not a regular file"},
        {fifo, false, "not a regular file"},
        {dir / "folder.pem", false, "not a regular file"},
        {dir / "missing.pem", false, "no such file"},
        {dir.Write("empty.pem", ""), false, "no PEM certificate"},
    };
    for (const Case& c : cases) {
        TlsTrust trust;
        std::string problem;
        EXPECT_EQ(trust.LoadExtraCertificates(c.path, &problem), c.trusted) << c.path;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
}

}  // namespace
}  // namespace vh::download
