/*
 * Smoke-tests the system information helpers on the running machine: the UTC date and time come
 * back in fixed digit shapes, the OS version is not empty, and every local IPv4 address reported
 * parses as dotted-quad text.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cctype>

#include "util/system_info.h"

namespace vh::util {
namespace {

// Digits where `shape` has '9', the same character elsewhere.
bool HasShape(const std::string& text, const std::string& shape) {
    // The length check comes first, so a value missing a leading zero fails even when every digit
    // it has is in place.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool ok = shape[i] == '9' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                  : text[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

TEST(SystemInfoTest, MachineFactsAreStableAndFormatted) {
    std::string date, time;
    EXPECT_TRUE(CurrentUtcDateTime(date, time));
    EXPECT_TRUE(HasShape(date, "9999-99-99")) << date;
    EXPECT_TRUE(HasShape(time, "99:99:99")) << time;
    EXPECT_FALSE(OsVersionString().empty());
    std::vector<std::string> addresses;
    ASSERT_TRUE(LocalIpv4Addresses(addresses));  // loopback at least
    for (const auto& a : addresses) {
        in_addr parsed{};
        // inet_pton returns 1 only when the text is a valid IPv4 address.
        EXPECT_EQ(::inet_pton(AF_INET, a.c_str(), &parsed), 1) << a;
    }
}

}  // namespace
}  // namespace vh::util
