#include <gtest/gtest.h>

#include "download/curl_handles.h"

namespace vh::download {
namespace {

// A refused option is remembered even when later ones are taken: a handle set up with it must
// not be used (with Schannel, for instance, the certificate-store hook is not built).
TEST(EasyOptionsTest, KeepsTheFirstRefusedOptionThroughLaterSuccesses) {
    EnsureCurlInitialized();
    CurlEasy handle(curl_easy_init());
    ASSERT_NE(handle, nullptr);
    EasyOptions options(handle.get());
    options.Set(CURLOPT_URL, "http://localhost/").Set(CURLOPT_MAXREDIRS, 10L);
    EXPECT_TRUE(options.Ok());
    EXPECT_EQ(options.Failure(), "");

    options
        .Set(CURLOPT_SSLVERSION, 999L)                 // no such TLS version
        .Set(CURLOPT_PROTOCOLS_STR, "no-such-scheme")  // refused too, but second
        .Set(CURLOPT_NOSIGNAL, 1L);
    EXPECT_FALSE(options.Ok());
    EXPECT_EQ(
        options.Failure().rfind("option " + std::to_string(CURLOPT_SSLVERSION) + " refused: ", 0),
        0u)
        << options.Failure();
}

TEST(EasyOptionsTest, TheTrustSettingsAreTakenByThisBuildsLibcurl) {
    EnsureCurlInitialized();
    CurlEasy handle(curl_easy_init());
    TlsTrust trust;
    EXPECT_TRUE(trust.Apply(handle.get()));
}

TEST(EasyOptionsTest, MultiplexingIsTaken) {
    CurlMulti multi(curl_multi_init());
    EXPECT_TRUE(SetMultiOption(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX));
    EXPECT_FALSE(SetMultiOption(multi.get(), static_cast<CURLMoption>(99999), 1L));
}

}  // namespace
}  // namespace vh::download
