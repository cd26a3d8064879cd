#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "download/speed_meter.h"

namespace vh::download {
namespace {

TEST(SpeedMeterTest, MeanOfTruncatedSamplesTimesActiveTransfers) {
    SpeedMeter meter;
    meter.AddSample(1000.9);
    meter.AddSample(2000.2);
    auto figure = meter.Update(5000, 3, 100000, 10000, "f");
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->bytesPerSecond, 4500);
    EXPECT_EQ(figure->secondsLeft, 90000 / 4500);
    EXPECT_EQ(meter.speed(), 4500);
    EXPECT_EQ(meter.highestSpeed(), 4500);
    EXPECT_EQ(meter.snapshotBytes(), 10000);

    // No active transfer still counts as one; done beyond total leaves no time.
    meter.AddSample(2000.2);
    figure = meter.Update(6000, 0, 10, 20, "f");
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->bytesPerSecond, (1000 + 2000 + 2000) / 3);
    EXPECT_EQ(figure->secondsLeft, 0);
}

TEST(SpeedMeterTest, AtMostOneFigureASecond) {
    SpeedMeter meter;
    meter.AddSample(100);
    ASSERT_TRUE(meter.Update(10000, 1, 0, 0, ""));
    EXPECT_FALSE(meter.Update(10999, 1, 0, 0, ""));
    EXPECT_TRUE(meter.Update(11000, 1, 0, 0, ""));
}

TEST(SpeedMeterTest, KeepsTheLastSixtySamples) {
    SpeedMeter meter;
    meter.AddSample(1e9);
    for (int i = 0; i < 60; ++i)
        meter.AddSample(1000);
    EXPECT_EQ(meter.SampleCount(), 60u);
    auto figure = meter.Update(5000, 1, 0, 0, "");
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->bytesPerSecond, 1000);  // the large first sample is gone
}

TEST(SpeedMeterTest, LowestSpeedNeedsMoreThanThirtySamples) {
    SpeedMeter meter;
    for (int i = 0; i < 30; ++i)
        meter.AddSample(500);
    ASSERT_TRUE(meter.Update(5000, 1, 0, 0, "a.bin"));
    EXPECT_EQ(meter.lowestSpeed(), SpeedMeter::kNoLowestSpeed);
    meter.AddSample(500);
    ASSERT_TRUE(meter.Update(6000, 1, 0, 0, "b.bin"));
    EXPECT_EQ(meter.lowestSpeed(), 500);
    EXPECT_EQ(meter.lowestSpeedLocation(), "b.bin");

    meter.ResetStats();
    EXPECT_EQ(meter.speed(), 0);
    EXPECT_EQ(meter.lowestSpeed(), SpeedMeter::kNoLowestSpeed);
    EXPECT_EQ(meter.highestSpeed(), 0);
    EXPECT_EQ(meter.lowestSpeedLocation(), "");
    EXPECT_EQ(meter.SampleCount(), 31u);
}

// Under a shared limit the figure is the growth of doneBytes over the last few seconds. Every
// step first adds a sample of 1 MiB/s with five transfers active, so the sample estimator would
// say 5 MiB/s throughout.
struct MeasuredStep {
    uint32_t tick;
    int64_t doneBytes;
    int64_t figure;  // kNone: no figure due
};
constexpr int64_t kNone = -1;

struct MeasuredCase {
    const char* name;
    std::vector<MeasuredStep> steps;
};

TEST(SpeedMeterTest, MeasuredTotalUnderALimit) {
    constexpr int64_t kTotal = 100000000;
    const std::vector<MeasuredCase> cases = {
        // Bytes done before the first mark (a resumed file) do not count; no figure until
        // the marks span a second.
        {"steady total",
         {{10000, 50000000, kNone},
          {10500, 50500000, kNone},
          {10999, 50999000, kNone},
          {11000, 51000000, 1000000},
          {11500, 51500000, kNone},
          {12000, 52000000, 1000000},
          {13000, 53000000, 1000000}}},
        // Two seconds at 2 MB/s, then nothing: the figure falls as the busy seconds leave
        // the five-second window.
        {"window of five seconds",
         {{10000, 0, kNone},
          {11000, 2000000, 2000000},
          {12000, 4000000, 2000000},
          {15000, 4000000, 800000},
          {16000, 4000000, 400000},
          {17000, 4000000, 0}}},
        // A re-fetch takes 1 MB off doneBytes; what arrives afterwards still counts.
        {"re-fetch lowers doneBytes",
         {{10000, 1000000, kNone},
          {10500, 1200000, kNone},
          {10600, 200000, kNone},
          {11000, 300000, 300000},
          {12000, 600000, 300000}}},
        // Ticks run modulo 2147483647: 500 comes 3500 ms after 2147480647.
        {"tick wraps",
         {{2147480647, 0, kNone},
          {2147481647, 1000000, 1000000},
          {2147482647, 2000000, 1000000},
          {500, 3500000, 1000000},
          {1500, 4500000, 1000000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeedMeter meter;
        for (int i = 0; i < 31; ++i)  // enough for the lowest speed to be taken
            meter.AddSample(1048576);
        int64_t lowest = SpeedMeter::kNoLowestSpeed;
        int64_t highest = 0;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.tick);
            meter.AddSample(1048576);
            const auto figure = meter.Update(step.tick, 5, kTotal, step.doneBytes, "f",
                                             SpeedEstimate::kMeasuredTotal);
            if (step.figure == kNone) {
                EXPECT_FALSE(figure) << figure->bytesPerSecond;
                continue;
            }
            ASSERT_TRUE(figure);
            EXPECT_EQ(figure->bytesPerSecond, step.figure);
            EXPECT_EQ(figure->secondsLeft,
                      step.figure > 0 ? (kTotal - step.doneBytes) / step.figure : 0);
            EXPECT_EQ(meter.speed(), step.figure);
            EXPECT_EQ(meter.snapshotBytes(), step.doneBytes);
            lowest = std::min(lowest, step.figure);
            highest = std::max(highest, step.figure);
        }
        EXPECT_EQ(meter.lowestSpeed(), lowest);
        EXPECT_EQ(meter.highestSpeed(), highest);
    }
}

// After a limit change or a pause the measured total starts afresh: the next figure waits for
// a second of new marks, and bytes from before do not count.
TEST(SpeedMeterTest, ClearingForgetsTheMarks) {
    for (const bool samplesToo : {true, false}) {
        SCOPED_TRACE(samplesToo ? "ClearSamples" : "ClearMarks");
        SpeedMeter meter;
        const auto update = [&](uint32_t tick, int64_t done) {
            meter.AddSample(1);
            return meter.Update(tick, 5, 0, done, "", SpeedEstimate::kMeasuredTotal);
        };
        ASSERT_FALSE(update(10000, 0));
        ASSERT_TRUE(update(11000, 1000000));
        if (samplesToo)
            meter.ClearSamples();
        else
            meter.ClearMarks();
        EXPECT_EQ(meter.SampleCount(), samplesToo ? 0u : 2u);
        // Paused for three seconds, well inside the window; a few bytes came in meanwhile.
        EXPECT_FALSE(update(14000, 1100000));
        EXPECT_FALSE(update(14500, 1350000));
        const auto figure = update(15000, 1600000);
        ASSERT_TRUE(figure);
        EXPECT_EQ(figure->bytesPerSecond, 500000);
    }
}

// Marks left from a stretch under a limit must not reach a later one: the sample estimator in
// between drops them.
TEST(SpeedMeterTest, EstimatorsDoNotMix) {
    SpeedMeter meter;
    meter.AddSample(300);
    ASSERT_FALSE(meter.Update(10000, 1, 0, 0, "", SpeedEstimate::kMeasuredTotal));
    const auto fromSamples = meter.Update(11000, 2, 0, 5000000, "");
    ASSERT_TRUE(fromSamples);
    EXPECT_EQ(fromSamples->bytesPerSecond, 600);
    EXPECT_FALSE(meter.Update(12000, 1, 0, 6000000, "", SpeedEstimate::kMeasuredTotal));
    const auto measured = meter.Update(13000, 1, 0, 7000000, "", SpeedEstimate::kMeasuredTotal);
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->bytesPerSecond, 1000000);
}

}  // namespace
}  // namespace vh::download
