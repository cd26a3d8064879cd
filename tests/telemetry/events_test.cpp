// The rules of the report bodies that need no endpoint.
#include <gtest/gtest.h>

#include "telemetry/events.h"

namespace vh::telemetry {
namespace {

TEST(EventRulesTest, IfInstallPlay) {
    struct Case {
        const char* name;
        std::string preDownload, installed, target;
        bool running, starting;
        const char* expected;
    } cases[] = {
        {"no pre-download", "", "1_0_1", "1_0_2", true, true, "-1"},
        {"newer, game starting", "1_0_2", "1_0_1", "1_0_2", false, true, "1"},
        {"newer, game running", "1_0_2", "1_0_1", "1_0_2", true, false, "1"},
        {"newer, game neither", "1_0_2", "1_0_1", "", false, false, "0"},
        {"not newer than the installed one", "1_0_1", "1_0_1", "", true, true, "-1"},
        {"no installed version", "1_0_2", "", "", false, true, "-1"},
    };
    for (const Case& c : cases) {
        LauncherFacts facts;
        facts.preDownloadVersion = c.preDownload;
        facts.gameVersion = c.installed;
        facts.targetGameVersion = c.target;
        facts.gameRunning = c.running;
        EXPECT_EQ(IfInstallPlay(facts, c.starting), c.expected) << c.name;
    }
}

TEST(EventRulesTest, LowerCasingTouchesAsciiLettersOnly) {
    EXPECT_EQ(LowerAscii("Install PAUSE_2"), "install pause_2");
    EXPECT_EQ(LowerAscii("\xc3\x9c"
                         "BER"),
              "\xc3\x9c"
              "ber");  // "Ü" stays
}

TEST(EventRulesTest, EventTimes) {
    const EventTime leap{2024, 2, 29, 23, 59, 58};
    EXPECT_EQ(leap.Date(), "2024-02-29");
    EXPECT_EQ(leap.DateAndTime(), "2024-02-29 23:59:58");
    EXPECT_EQ(leap.SecondsSinceEpoch(), 1709251198);
    EXPECT_EQ(EventTime{}.SecondsSinceEpoch(), 0);
}

}  // namespace
}  // namespace vh::telemetry
