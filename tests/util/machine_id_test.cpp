#include <gtest/gtest.h>

#include "platform/machine.h"
#include "util/machine_id.h"

namespace vh::util {
namespace {

constexpr std::array<uint8_t, 16> kExampleApplication = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

TEST(MachineIdTest, AKeyedHashOfTheMachineIdAsSystemdDerivesIt) {
    // Computed with `systemd-id128 machine-id --app-specific=00112233445566778899aabbccddeeff`
    // on a machine whose /etc/machine-id is 3d1219c7c4c5404aaa1f6d2a48adfda4.
    const std::string expected = "006ece317ed44a318d215c418b3f1de4";
    EXPECT_EQ(AppSpecificMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4", kExampleApplication),
              expected);
    // A Windows MachineGuid spells the same 16 bytes with dashes and may use capitals.
    EXPECT_EQ(AppSpecificMachineId("3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4", kExampleApplication),
              expected);
    // Another application gets an unrelated identifier from the same machine.
    EXPECT_NE(AppSpecificMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4", kLauncherApplicationId),
              expected);
    // Ids of another form still give the same 32-digit form; no id gives nothing.
    const std::string odd = AppSpecificMachineId("not-a-hex-id", kExampleApplication);
    EXPECT_EQ(odd.size(), 32u);
    EXPECT_EQ(odd.find_first_not_of("0123456789abcdef"), std::string::npos) << odd;
    EXPECT_EQ(AppSpecificMachineId("", kExampleApplication), "");
}

TEST(MachineIdTest, ThisMachinesIdentifierIsNeitherTheRawIdNorTheHostName) {
    const std::string raw = platform::MachineGuid();
    const std::string host = platform::HostName();
    if (raw.empty())
        GTEST_SKIP() << "this machine has no /etc/machine-id";
    const std::string id = MachineId();
    EXPECT_EQ(id, AppSpecificMachineId(raw, kLauncherApplicationId));
    EXPECT_EQ(id, MachineId());
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find(raw), std::string::npos);
    if (!host.empty()) {
        EXPECT_EQ(id.find(host), std::string::npos) << host;
    }
}

}  // namespace
}  // namespace vh::util
