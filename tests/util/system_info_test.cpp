#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cctype>

#include "util/system_info.h"

namespace vh::util {
namespace {

// Digits where `shape` has '9', the same character elsewhere.
bool HasShape(const std::string& text, const std::string& shape) {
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

TEST(SystemInfoTest, HardwareAddressChecksum) {
    EXPECT_EQ(HardwareAddressChecksum({}), 0);
    EXPECT_EQ(HardwareAddressChecksum({0x7f}), 0x7f);
    EXPECT_EQ(HardwareAddressChecksum({0x01, 0x02}), 0x0201);
    // 0x0201 + 0x0403 + 0x05 = 0x0609
    EXPECT_EQ(HardwareAddressChecksum({0x01, 0x02, 0x03, 0x04, 0x05}), 0x0609);
    // Wraps modulo 65536: 0xffff + 0xffff + 0xffff = 0x2fffd -> 0xfffd
    EXPECT_EQ(HardwareAddressChecksum({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), 0xfffd);
}

TEST(SystemInfoTest, ComposeMachineId) {
    const uint32_t cpuid[4] = {0x00010002, 0x00030004, 0, 0xffff0000};
    // 1+2+3+4+0xffff = 65545
    EXPECT_EQ(ComposeMachineId("host", cpuid, {}), "host65545");
    EXPECT_EQ(ComposeMachineId("host", cpuid, {{0x01, 0x02}}), "host65545513");
    // Two adapters: (smaller << 16) | larger = (0x0201 << 16) | 0x0403
    EXPECT_EQ(ComposeMachineId("h", cpuid, {{0x03, 0x04}, {0x01, 0x02}, {0x09}}),
              "h65545" + std::to_string((0x0201u << 16) | 0x0403u));
}

TEST(SystemInfoTest, MachineFactsAreStableAndFormatted) {
    EXPECT_FALSE(MachineId().empty());
    EXPECT_EQ(MachineId(), MachineId());
    std::string date, time;
    EXPECT_TRUE(CurrentUtcDateTime(date, time));
    EXPECT_TRUE(HasShape(date, "9999-99-99")) << date;
    EXPECT_TRUE(HasShape(time, "99:99:99")) << time;
    EXPECT_FALSE(OsVersionString().empty());
    std::vector<std::string> addresses;
    ASSERT_TRUE(LocalIpv4Addresses(addresses));  // loopback at least
    for (const auto& a : addresses) {
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, a.c_str(), &parsed), 1) << a;
    }
}

}  // namespace
}  // namespace vh::util
