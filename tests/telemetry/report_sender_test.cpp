// The report sender against the fault server on loopback: the order reports leave in, the
// bounded queues, endpoints that rest after a failed send, and the bounded finish at exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "telemetry/report_sender.h"
#include "tests/support/fault_server.h"

namespace vh::telemetry {
namespace {

using test::FaultReply;

class ReportSenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(sender.Configure({server.Url() + "track", server.Url() + "v1/adjust", ""}));
    }
    // What the idle flow does, one tick after the other, until nothing is queued.
    void SendEveryQueued() {
        for (size_t left = sender.QueuedCount(); left > 0; --left) {
            sender.SendOneQueued();
            sender.Drain();
        }
    }

    test::FaultServer server;
    ReportSender sender;
};

TEST(DefaultReportEndpointsTest, StayUnderTheReservedDomainInTheirDocumentedForms) {
    const std::string attribution = DefaultAttributionUrl();
    EXPECT_EQ(attribution.rfind("https://", 0), 0u);
    EXPECT_NE(attribution.find(".invalid/v1/adjust"), std::string::npos);

    const std::string track = DefaultTrackUrl();
    const std::string marker = ".invalid/track/json_track?token=";
    auto at = track.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string token = track.substr(at + marker.size());
    EXPECT_EQ(token.size(), 24u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(ReportSenderTest, QueuedReportsLeaveOnePerTickInUrlOrderAfterTheImmediateOnes) {
    const std::string second = server.Url() + "t2";
    const std::string first = server.Url() + "t1";
    sender.Submit("s1", second, false);
    sender.Submit("f1", first, false);
    sender.Submit("f2", first, false);
    sender.Submit("now", second, true);
    sender.Drain();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, "now");

    std::vector<std::string> sent;
    for (int tick = 0; tick < 4; ++tick) {
        sender.SendOneQueued();
        sender.Drain();
        auto requests = server.Requests();
        sent.push_back(requests.back().path + ":" + requests.back().body);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"/t1:f1", "/t1:f2", "/t2:s1", "/t2:s1"}));
    EXPECT_EQ(server.Requests().size(), 4u);  // the fourth tick found nothing left
}

TEST_F(ReportSenderTest, TheAttributionEndpointGetsAGetWithTheBodyAsItsQuery) {
    sender.Submit("activity_kind=pc_starter&event_name=e", sender.AttributionUrl(), true);
    sender.Submit(R"({"log_type":"x"})", sender.TrackUrl(), true);
    sender.Drain();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/adjust");
    EXPECT_EQ(requests[0].query, "activity_kind=pc_starter&event_name=e");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].contentType, "application/json; charset=UTF-8");
    EXPECT_EQ(requests[1].body, R"({"log_type":"x"})");
}

TEST_F(ReportSenderTest, TheQueueKeepsTheNewestReportsPerUrl) {
    const std::string url = server.Url() + "t";
    for (size_t i = 0; i <= ReportSender::kMaxWaiting; ++i)
        sender.Submit(std::to_string(i), url, false);
    sender.Submit("nowhere", "", false);
    EXPECT_EQ(sender.QueuedCount(), ReportSender::kMaxWaiting);
    sender.SendOneQueued();
    sender.Drain();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "1");  // "0" gave way
}

// One failed attempt per rest, not one per report: after a send that got no answer, immediate
// reports for that endpoint are dropped and queued ones wait; other endpoints go on.
TEST_F(ReportSenderTest, AnEndpointThatDidNotAnswerRests) {
    const std::string broken = server.Url() + "broken";
    const std::string healthy = server.Url() + "ok";
    server.Script("/broken", {FaultReply::Reset()});
    sender.Submit("first", broken, true);
    sender.Drain();
    sender.Submit("second", broken, true);
    sender.Submit("queued", broken, false);
    sender.SendOneQueued();
    sender.Submit("other", healthy, true);
    sender.Drain();
    EXPECT_EQ(server.RequestsFor("/broken").size(), 1u);
    EXPECT_EQ(server.RequestsFor("/ok").size(), 1u);
    EXPECT_EQ(sender.QueuedCount(), 1u);
}

// At exit every waiting report gets its attempt, but together they get only the bound: behind
// an endpoint that answers after seconds, the rest is dropped and the send in flight cut short.
TEST_F(ReportSenderTest, FinishGivesWaitingReportsTheirAttemptWithinItsBound) {
    ReportSender quick;
    ASSERT_TRUE(quick.Configure({server.Url() + "track", "", ""}));
    for (const char* body : {"a", "b"})
        quick.Submit(body, server.Url() + "track", false);
    EXPECT_EQ(quick.Finish(platform::MonotonicMs() + ReportSender::kExitBoundMs), 0u);
    EXPECT_EQ(server.RequestsFor("/track").size(), 2u);
    quick.Submit("after", server.Url() + "track", true);  // a finished sender sends nothing
    EXPECT_EQ(server.RequestsFor("/track").size(), 2u);

    server.SetDefaultReply(FaultReply::Hold(5000));
    for (const char* body : {"1", "2", "3"})
        sender.Submit(body, server.Url() + "slow", false);
    sender.Submit("now", server.Url() + "slow", true);
    EXPECT_EQ(sender.Finish(platform::MonotonicMs() + ReportSender::kExitBoundMs), 4u);
    const auto holds = server.Holds();
    server.ReleaseHolds();
    ASSERT_EQ(holds.size(), 1u);  // the exit did not wait for an answer to send the next
    EXPECT_NE(holds[0].fate, test::HeldRequest::Fate::Answered);
    EXPECT_EQ(server.RequestsFor("/slow").size(), 1u);
}

}  // namespace
}  // namespace vh::telemetry
