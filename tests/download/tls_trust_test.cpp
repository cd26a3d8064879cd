// The extra certificate file a player names ("CaFile", --ca-file): a real certificate is read,
// a device or a pipe is not even waited for (the refusals that need no POSIX call are in
// ca_file_bound_test.cpp).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "download/curl_handles.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace vh::download {
namespace {

using vh::test::TempDir;

TEST(TlsTrustTest, ACertificateIsReadAndDevicesAndPipesAreNot) {
    TempDir dir;
    const std::string pem = dir / "ca.pem";
    auto made = test::RunProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048",
                                  "-nodes", "-keyout", dir / "ca.key", "-out", pem, "-days", "1",
                                  "-subj", "/CN=test ca"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string fifo = dir / "fifo.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        bool trusted;
        std::string problem;  // a part of the words given back
    } cases[] = {
        {pem, true, ""},
        {"/dev/zero", false, "not a regular file"},
        {fifo, false, "not a regular file"},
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
