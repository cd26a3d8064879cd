#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vh::download
