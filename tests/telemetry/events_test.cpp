// The rules of the report bodies that need no endpoint.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "telemetry/events.h"
#include "util/json.h"
#include "util/machine_id.h"

namespace vh::telemetry {
namespace {

// `starting` is passed beside the facts, and the answer is a text. Per these cases, the result is
// "-1" whenever the pre-download version is empty, equals the installed one, or there is no
// installed version. Otherwise it is "1" when the game is starting or running, and "0" when
// neither. The target version differs between cases without changing that pattern.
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
        // A fresh `LauncherFacts` per case, so no field carries over from the previous case.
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
    // Only the ASCII letters are lowered; the two-byte sequence before "BER" must pass through
    // byte for byte.
    EXPECT_EQ(LowerAscii("\xc3\x9c"
                         "BER"),
              "\xc3\x9c"
              "ber");  // "Ü" stays
}

TEST(EventRulesTest, EventTimes) {
    const EventTime leap{2024, 2, 29, 23, 59, 58};
    EXPECT_EQ(leap.Date(), "2024-02-29");
    EXPECT_EQ(leap.DateAndTime(), "2024-02-29 23:59:58");
    // 2024-03-01 00:00:00 UTC is 1709251200, so 1709251198 is two seconds before it. The time is
    // therefore read as UTC, and the leap day is counted.
    EXPECT_EQ(leap.SecondsSinceEpoch(), 1709251198);
    EXPECT_EQ(EventTime{}.SecondsSinceEpoch(), 0);
}

// Every place a report names the machine carries the launcher's keyed identifier, and nothing
// in a report gives away the raw machine id or the host name.
TEST(EventRulesTest, ReportsNameTheMachineOnlyByItsKeyedIdentifier) {
    const std::string raw = platform::MachineGuid();
    const std::string host = platform::HostName();
    if (raw.empty())
        GTEST_SKIP() << "this machine has no /etc/machine-id";
    ReportValues values;
    values.machine = MachineFacts::ForThisMachine();
    const std::string id = util::MachineId();
    // Each body and the query below must carry exactly this 32-character value.
    ASSERT_EQ(id.size(), 32u);
    struct Body {
        std::string text;
        const char* key;  // the member that names the machine
    } bodies[] = {
        {UiClickBody(values, "Start", "Click"), "pc_id"},
        {LauncherDetailBody(values, "15", "1", "2", "3"), "idfa"},
        {LauncherStepBody(values, {"", "", "", "install", "pre_install"}), "pc_id"},
        {SettingsBody(values, "1", "0", 0, 0), "pc_id"},
    };
    for (const Body& body : bodies) {
        Json::Value root;
        std::string error;
        ASSERT_TRUE(util::ParseJsonText(body.text, root, error)) << body.text;
        EXPECT_EQ(root[body.key].asString(), id) << body.text;
        // A plain substring search, so the raw id may not appear in any member, whether whole or
        // embedded in a longer text.
        EXPECT_EQ(body.text.find(raw), std::string::npos) << body.text;
        // Only host names of 4 characters or more are searched for, since a shorter string could
        // match unrelated text in a body.
        if (host.size() >= 4) {
            EXPECT_EQ(body.text.find(host), std::string::npos) << body.text;
        }
    }
    const std::string query = AttributionQuery(values, "launch_game", "", "", "");
    // The id is matched with '&' on both sides, so it must be a whole parameter in the middle of
    // the query.
    EXPECT_NE(query.find("&uuid=" + id + "&"), std::string::npos) << query;
    EXPECT_EQ(query.find(raw), std::string::npos) << query;
    if (host.size() >= 4) {
        EXPECT_EQ(query.find(host), std::string::npos) << query;
    }
}

}  // namespace
}  // namespace vh::telemetry
