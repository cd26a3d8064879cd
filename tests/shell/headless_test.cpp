/*
 * Checks the headless shell's text. ParseHeadlessOptions turns arguments into options or a usage
 * error, and ExplainRunFailure turns a failure record into one sentence. HeadlessPresenter writes
 * engine messages in JSON, plain-line or terminal-bar style. Capture gives the presenter one
 * temporary file for its output and another for notices, then reads each back after the calls. The
 * presenter cases drive it with numbered messages carrying two 64-bit values, and one injects a
 * clock so the measured speed is known.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>

#include "shell/failure_text.h"
#include "shell/headless_options.h"
#include "shell/headless_presenter.h"
#include "util/text.h"

namespace vh::app {
namespace {

TEST(HeadlessOptionsTest, ParsesEveryOption) {
    // --gate may repeat and its values gather in order. --no-launcher-update clears launcherUpdate
    // and the other bare flags set theirs. --limit and --predownload-limit take a whole number,
    // with 0 accepted.
    auto parsed = ParseHeadlessOptions({"--game-path", "g", "--gate", "https://a/", "--gate",
                                        "https://b/", "--ca-file", "ca.pem", "--no-launcher-update",
                                        "--repair", "--play", "--predownload", "--limit", "512",
                                        "--predownload-limit", "0", "--json"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_EQ(o.gamePath, "g");
    EXPECT_EQ(o.gates, (std::vector<std::string>{"https://a/", "https://b/"}));
    EXPECT_EQ(o.caFile, "ca.pem");
    EXPECT_FALSE(o.launcherUpdate);
    EXPECT_TRUE(o.repair && o.play && o.predownload && o.json);
    EXPECT_EQ(o.limitKib, 512);
    EXPECT_EQ(o.predownloadLimitKib, 0);

    auto defaults = ParseHeadlessOptions({});
    ASSERT_TRUE(defaults.ok);
    EXPECT_TRUE(defaults.options.launcherUpdate);
    // Options not given test false, so gamePath and limitKib carry no value by default, while
    // launcherUpdate starts true.
    EXPECT_FALSE(defaults.options.gamePath || defaults.options.limitKib);
    EXPECT_TRUE(ParseHeadlessOptions({"--help"}).options.help);
}

TEST(HeadlessOptionsTest, UsageErrors) {
    // Each list fails with a non-empty message: an option missing its value, a limit that is not a
    // plain non-negative integer (word, minus sign or unit suffix), an empty game path, an unknown
    // option and a bare positional word.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--gate"},
                                                                  {"--limit", "fast"},
                                                                  {"--limit", "-5"},
                                                                  {"--limit", "12k"},
                                                                  {"--game-path", ""},
                                                                  {"--bogus"},
                                                                  {"play"}}) {
        auto parsed = ParseHeadlessOptions(args);
        EXPECT_FALSE(parsed.ok) << args[0];
        EXPECT_FALSE(parsed.error.empty()) << args[0];
    }
}

TEST(FailureTextTest, SaysWhatFailedWhereAndWhy) {
    using enum flow::ErrorCategory;
    struct Case {
        RunFailure failure;
        std::string expected;
    } cases[] = {
        {{Download, -3, "3,0,URL using bad/illegal format or missing URL",
          "Data/unity default resources", "https://cdn.example/g/Data/unity%20default%20resources"},
         "What failed: downloading \"Data/unity default resources\" from "
         "https://cdn.example/g/Data/unity%20default%20resources: the transfer failed (error 3: "
         "URL using bad/illegal format or missing URL)"},
        {{Download, -3, "22,404", "levels/a #1.bin", "https://cdn.example/g/levels/a%20%231.bin"},
         "What failed: downloading \"levels/a #1.bin\" from "
         "https://cdn.example/g/levels/a%20%231.bin: the server answered HTTP 404"},
        {{Download, -3, "0,0", "x", ""},
         "What failed: downloading \"x\": the transfer failed (error 0)"},
        {{Request, -2, "Request Failed:Couldn't connect to server", "get/urls?key=K",
          "https://gate.example/get/urls?key=K"},
         "What failed: the request to https://gate.example/get/urls?key=K: Couldn't connect to "
         "server"},
        {{Request, -2, "Request Failed:404", "version_map.txt/", ""},
         "What failed: the request to version_map.txt/: the server answered HTTP 404"},
        {{Manifest, 0, "Load Failed:unexpected end", "{\"list\"", ""},
         "What failed: the manifest the content server sent could not be read (unexpected end)"},
        {{Apply, 0, "Apply Failed", " TALO.exe data/ä.bin ", ""},
         "What failed: these files could not be put into the folder: TALO.exe data/ä.bin "},
        {{Download, -4, "check md5 error", "data/b.bin", ""},
         "What failed: \"data/b.bin\" arrived, but its content does not match the manifest's "
         "MD5"},
        {{Download, -2, "open:(/g/data/b.bin) failed", "data/b.bin", ""},
         "What failed: downloading \"data/b.bin\": open:(/g/data/b.bin) failed"},
        {{Write, 0, "Write Failed", "/g/tmp_version_map.txt", ""},
         "What failed: the launcher could not write /g/tmp_version_map.txt"},
        {{GateAnswer, 0, "Invalid DlcAddr", "{}", ""}, "What failed: Invalid DlcAddr ({})"},
        {{DiskSpace, 0, "Not Enough Space",
          "/g: 12.0 MiB (12582912 bytes) needed, 1.0 MiB "
          "(1048576 bytes) free",
          ""},
         "What failed: the disk is too full. /g: 12.0 MiB (12582912 bytes) needed, 1.0 MiB "
         "(1048576 bytes) free. Free some space (or choose another folder) and run again: nothing "
         "is lost, the next run goes on where this one stopped"},
        {RunFailure{}, ""},
    };
    // The record's category and code pick the sentence, and its message is parsed to fill it. For
    // a download whose message is "22,404" the answer is HTTP 404, and "3,0,text" becomes transfer
    // error 3 with its text; with no URL the " from" part is left out. Request and manifest
    // messages lose their "Request Failed:" and "Load Failed:" prefixes. A download with code -4
    // reports an MD5 mismatch, and an empty record gives an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(ExplainRunFailure(c.failure), c.expected) << c.failure.message;
}

// Runs the presenter into a temporary file and returns what it wrote.
struct Capture {
    // Both streams are temporary files that the destructor closes, so each case's output is its
    // own.
    std::FILE* out = std::tmpfile();
    std::FILE* notices = std::tmpfile();
    ~Capture() {
        std::fclose(out);
        std::fclose(notices);
    }
    // Read flushes buffered output and rewinds before reading, so it gets everything written so
    // far from the start and can be called while the presenter is still alive.
    static std::string Read(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        return text;
    }
};

TEST(HeadlessPresenterTest, JsonLinesForEveryMessageAndTheEnd) {
    Capture capture;
    HeadlessPresenter presenter(HeadlessPresenter::Style::Json, capture.out, capture.notices);
    // 5000000000 is past 32 bits, so the JSON line shows that w is written in full.
    presenter.OnMessage(2129, 5000000000LL, 45);
    presenter.OnMessage(2326, -1, -1);
    presenter.ShowDialog("UPDATE NOTICE", "text", "", "confirm");
    presenter.Finish(1, "-2\nRequest Failed:\"x\"");

    // Only three lines reach out: one for each message plus the end object from Finish, since the
    // dialog goes to notices.
    auto lines = util::SplitString(Capture::Read(capture.out), "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              R"({"msg": 2129, "name": "MSG_DOWNLOAD_PROGRESS", "w": 5000000000, "l": 45})");
    Json::Value end;
    Json::Reader reader;
    // The end line is read back with jsoncpp, so the newline and quotes inside the error text must
    // be escaped for it to parse and compare equal.
    ASSERT_TRUE(reader.parse(lines[2], end));
    EXPECT_TRUE(end["end"].asBool());
    EXPECT_EQ(end["exit"].asInt(), 1);
    EXPECT_EQ(end["error"].asString(), "-2\nRequest Failed:\"x\"");
    EXPECT_NE(lines[1].find("MSG_PREDLC_PAGE"), std::string::npos);
    // Dialogs stay out of the JSON stream.
    EXPECT_NE(Capture::Read(capture.notices).find("UPDATE NOTICE"), std::string::npos);
}

TEST(HeadlessPresenterTest, PlainLinesEveryTenPercentWithSpeedAndTimeLeft) {
    Capture capture;
    HeadlessPresenter presenter(HeadlessPresenter::Style::Lines, capture.out, capture.notices);
    // Ninety-one check messages print only at each tenth percent, giving ten lines from 0% to 90%.
    // The four download messages each print one, fourteen lines in all.
    for (int p = 0; p <= 90; ++p)
        presenter.OnMessage(2127, 0, p);
    // Before any 2128 message the line shows 0B/s and --:--:--. The expected lines show that 2128
    // carries seconds left in w and bytes per second in l: 65 prints as 00:01:05 and 2 << 20 as
    // 2.00M/s, and those figures stay on the later lines.
    presenter.OnMessage(2129, 4 << 20, 0);
    presenter.OnMessage(2128, 65, 2 << 20);
    // 1 << 20 of 4 << 20 is 25%. Sizes use binary megabytes with two decimals, so 4 << 20 prints
    // as 4.00M.
    presenter.OnMessage(2129, 4 << 20, 1 << 20);
    presenter.OnMessage(2129, 4 << 20, 4 << 20);
    presenter.Finish(0, "");
    auto lines = util::SplitString(Capture::Read(capture.out), "\n");
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "check   0%");
    EXPECT_EQ(lines[9], "check  90%");
    EXPECT_EQ(lines[10], "download   0% 0B/4.00M 0B/s --:--:-- left");
    EXPECT_EQ(lines[11], "download   0% 0B/4.00M 2.00M/s 00:01:05 left");
    EXPECT_EQ(lines[12], "download  25% 1.00M/4.00M 2.00M/s 00:01:05 left");
    EXPECT_EQ(lines[13], "download 100% 4.00M/4.00M 2.00M/s 00:01:05 left");
}

// A download that ends before the engine's first speed figure shows the speed it had, measured
// from its own progress, rather than "0B/s".
TEST(HeadlessPresenterTest, FinishedDownloadShowsTheMeasuredSpeed) {
    for (auto style : {HeadlessPresenter::Style::Lines, HeadlessPresenter::Style::Bar}) {
        Capture capture;
        int64_t now = 5000;
        // The injected clock moves 2000 units between the two progress messages while 4 MiB
        // arrive. The expected 2.00M/s shows the units are milliseconds: 4 MiB over 2 seconds.
        HeadlessPresenter presenter(style, capture.out, capture.notices, [&] { return now; });
        presenter.OnMessage(2129, 4 << 20, 0);
        now += 2000;
        presenter.OnMessage(2129, 4 << 20, 4 << 20);
        presenter.Finish(0, "");
        const std::string text = Capture::Read(capture.out);
        const size_t finished = text.rfind("100%");
        ASSERT_NE(finished, std::string::npos) << text;
        EXPECT_NE(text.find(" 2.00M/s", finished), std::string::npos) << text;
    }
}

TEST(HeadlessPresenterTest, TerminalBarRedrawsInPlace) {
    Capture capture;
    HeadlessPresenter presenter(HeadlessPresenter::Style::Bar, capture.out, capture.notices);
    // 500 of 1000 is 50%, drawn as 15 of the bar's 30 cells.
    presenter.OnMessage(2129, 1000, 500);
    presenter.OnMessage(2129, 1000, 500);  // unchanged: not drawn again
    // A speed message redraws the bar, with 3 seconds left at 250 bytes per second; together with
    // the skipped repeat that makes two draws.
    presenter.OnMessage(2128, 3, 250);
    presenter.ShowStatus("game: applying");
    presenter.Finish(0, "");
    std::string text = Capture::Read(capture.out);
    EXPECT_NE(text.find("\rdownload [###############...............]  50%"), std::string::npos);
    EXPECT_NE(text.find("250B/s 00:00:03 left"), std::string::npos);
    size_t draws = 0;
    for (size_t at = text.find("\rdownload"); at != std::string::npos;
         at = text.find("\rdownload", at + 1)) {
        ++draws;
    }
    EXPECT_EQ(draws, 2u);
    // ShowStatus clears the bar line with a carriage return and the ANSI erase-to-end-of-line
    // sequence, then prints the status on its own line.
    EXPECT_NE(text.find("\r\x1b[Kgame: applying\n"), std::string::npos);
}

}  // namespace
}  // namespace vh::app
