#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace vh::platform {
namespace {

// Interfaces that come and go (bridges, container and VPN ends) have no device behind them and
// often sort before the real adapters: only adapters with a device count, in name order.
TEST(MachineTest, OnlyPhysicalAdaptersInNameOrder) {
    test::TempDir net;
    struct Interface {
        const char* name;
        const char* address;
        bool device;
    } interfaces[] = {
        {"br-1a2b", "02:42:ac:11:00:01", false},
        {"docker0", "02:42:00:00:00:02", false},
        {"enp3s0", "10:20:30:40:50:60", true},
        {"lo", "00:00:00:00:00:00", false},
        {"tun0", "", false},
        {"veth9", "aa:bb:cc:dd:ee:ff", false},
        {"wlp2s0", "01:02:03:04:05:06", true},
        {"eth9", "00:00:00:00:00:00", true},
    };
    for (const auto& i : interfaces) {
        net.Write(std::string(i.name) + "/address", std::string(i.address) + "\n");
        if (i.device) {
            net.Write(std::string(i.name) + "/real-device/vendor", "0x8086\n");
            ASSERT_EQ(::symlink("real-device", (net / i.name + "/device").c_str()), 0);
        }
    }
    auto addresses = AdapterHardwareAddresses(net.path());
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
    EXPECT_EQ(addresses[1], (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_TRUE(AdapterHardwareAddresses(net / "missing").empty());
}

}  // namespace
}  // namespace vh::platform
