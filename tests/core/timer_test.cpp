// The stopwatch, driven by the manual performance counter so that no test waits.
#include "timer.h"

#include <gtest/gtest.h>
#include "window_control.h"

namespace {

// Drives Timer with a hand-moved counter and checks what it has accumulated after sequences of
// start, stop and reset. A timer adds up its runs: start on a running timer and stop on a stopped
// one do nothing, and reset both clears the total and stops the timer. At this frequency one tick
// is one millisecond.
constexpr int64_t frequency = 1000;  // ticks per second

class TimerTest : public ::testing::Test {
protected:
    // The counter is set through free functions and so is shared by the whole process; TearDown
    // has to put the real one back for later tests.
    void SetUp() override { velmora::useManualPerformanceCounter(frequency); }
    void TearDown() override { velmora::useRealPerformanceCounter(); }

    static void advanceSeconds(int seconds) { velmora::advancePerformanceCounter(seconds * frequency); }
};

TEST_F(TimerTest, NeverStartedStaysAtZero) {
    Timer timer(false);
    advanceSeconds(5);
    EXPECT_EQ(timer.getElapsed(), 0.0f);
    EXPECT_EQ(timer.getElapsedMs(), 0.0f);
}

TEST_F(TimerTest, StartNowRunsFromConstruction) {
    Timer timer(true);
    advanceSeconds(2);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 2.0f);
}

TEST_F(TimerTest, StartOnRunningTimerKeepsTheRun) {
    Timer timer(false);
    timer.start();
    advanceSeconds(1);
    // A second start that began a new run would lose the first second and read 1 instead of 2.
    timer.start();
    advanceSeconds(1);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 2.0f);
}

TEST_F(TimerTest, RunsAddUpAndStopFreezesTheTotal) {
    Timer timer(false);
    timer.start();
    advanceSeconds(1);
    timer.stop();
    advanceSeconds(10);  // not counted: stopped
    timer.start();
    advanceSeconds(2);
    timer.stop();
    const float total = timer.getElapsed();
    EXPECT_FLOAT_EQ(total, 3.0f);
    advanceSeconds(4);
    // Compared exactly: once stopped, the total must not depend on the counter at all.
    EXPECT_EQ(timer.getElapsed(), total);
}

TEST_F(TimerTest, StopOnStoppedTimerChangesNothing) {
    Timer timer(false);
    timer.start();
    advanceSeconds(1);
    timer.stop();
    timer.stop();
    advanceSeconds(1);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 1.0f);
    timer.start();
    advanceSeconds(1);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 2.0f);
}

TEST_F(TimerTest, ResetStopsAndClears) {
    Timer timer(false);
    timer.start();
    advanceSeconds(3);
    timer.reset();
    EXPECT_EQ(timer.getElapsed(), 0.0f);
    advanceSeconds(3);
    EXPECT_EQ(timer.getElapsed(), 0.0f);
    // The next run starts at the counter's value of its own start.
    timer.start();
    advanceSeconds(1);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 1.0f);
}

TEST_F(TimerTest, ResetReturnsTheTimerForChaining) {
    Timer timer(true);
    advanceSeconds(5);
    // reset leaves the timer stopped, so without the chained start the reading would be 0 rather
    // than 1.
    timer.reset().start();
    advanceSeconds(1);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 1.0f);
}

TEST_F(TimerTest, MillisecondsAreThousandTimesSeconds) {
    Timer timer(true);
    velmora::advancePerformanceCounter(1234);
    // The milliseconds must come from the seconds already rounded to float, so the expected value
    // takes the same path.
    EXPECT_EQ(timer.getElapsedMs(), float(double(timer.getElapsed()) * 1000.0));
    EXPECT_FLOAT_EQ(timer.getElapsedMs(), 1234.0f);
}

// Seconds per tick is stored as a float: at 3 ticks a second, 7 ticks read
// as 2.3333335 rather than the 2.3333333 of an exact division.
TEST(TimerPrecisionTest, SecondsPerCountIsRoundedToFloat) {
    velmora::useManualPerformanceCounter(3);
    Timer timer(true);
    velmora::advancePerformanceCounter(7);
    const float expected = float(7.0 * double(float(1.0 / 3.0)));
    // Makes sure that the two ways of computing really differ for these numbers; otherwise the
    // next check could not tell them apart.
    ASSERT_NE(expected, float(7.0 / 3.0));
    EXPECT_EQ(timer.getElapsed(), expected);
    // This test has no fixture, so it restores the real counter itself.
    velmora::useRealPerformanceCounter();
}

}  // namespace
