#include <gtest/gtest.h>

#include <regex>

#include "util/system_info.h"

namespace vh::util {
namespace {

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
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{2}:\d{2}:\d{2})"))) << time;
    EXPECT_FALSE(OsVersionString().empty());
    std::vector<std::string> addresses;
    ASSERT_TRUE(LocalIpv4Addresses(addresses));  // loopback at least
    for (const auto& a : addresses) {
        EXPECT_TRUE(std::regex_match(a, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << a;
    }
}

}  // namespace
}  // namespace vh::util
