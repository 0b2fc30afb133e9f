/*
 * Drives the game clock from a hand-moved time source, so that game time, speed and sleeps can be
 * checked to the millisecond. Time keeps its state in statics, so the fixture installs its clock
 * and resets that state around each test. Update measures the time elapsed since the last frame,
 * while Step sleeps out the frame and adds a fixed period. The last test runs without the manual
 * clock.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/time.h"

using Orvane::Time;

namespace
{
    // A clock the test moves by hand; sleeping just moves it on.
    struct ManualClock : Time::Clock
    {
        int now = 1000;
        std::vector<int> sleeps;

        int Millisecs() override { return now; }
        void Delay(int milliseconds) override
        {
            sleeps.push_back(milliseconds);
            // A delay of zero or less is still recorded but doesn't move the clock, so a test can
            // see that it was asked for.
            if (milliseconds > 0) now += milliseconds;
        }
    };

    class GameClock : public ::testing::Test
    {
    protected:
        ManualClock clock;

        void SetUp() override
        {
            Time::SetClock(&clock);
            // Ends a pause an earlier test may have left, so the reset starts from a running
            // clock.
            Time::Resume();
            Time::Reset();
        }

        void TearDown() override
        {
            Time::Resume();
            Time::Reset();
            // The clock is a member of the fixture, so Time must let go of it before the fixture
            // is destroyed.
            Time::SetClock(nullptr);
        }
    };
}

TEST_F(GameClock, StartsAtZeroAndTheFirstUpdateOnlyStartsIt)
{
    EXPECT_EQ(Time::GetCurrent(), 0);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
    clock.now = 5000;
    Time::Update();
    // The 4000 ms jump is not counted, because the first Update just takes its starting point. The
    // next one counts its 40 ms.
    EXPECT_EQ(Time::GetCurrent(), 0);
    EXPECT_EQ(Time::GetSpeed(), 1.0f);
    clock.now += 40;
    Time::Update();
    EXPECT_EQ(Time::GetCurrent(), 40);
}

TEST_F(GameClock, SlowFramesRaiseTheSpeedTowardsTheirRatio)
{
    Time::Update(60);
    for (int frame = 0; frame < 30; ++frame)
    {
        clock.now += 33;
        Time::Update(60);
    }
    EXPECT_EQ(Time::GetCurrent(), 30 * 33);
    // Each update averages the old speed with the frame's ratio, halving the gap to 1.98. After 30
    // frames the initial gap of 0.98 is far below the tolerance.
    EXPECT_NEAR(Time::GetSpeed(), 33.0 / (1000.0 / 60.0), 1e-3);
    EXPECT_EQ(Time::UPS(60), 30);
}

TEST_F(GameClock, UpdateInTheSameMillisecondCountsOne)
{
    Time::Update(50);
    Time::Update(50);
    // No time has passed, yet the ratio uses 1 ms of the 20 ms period: 0.5 + 0.025 = 0.525.
    EXPECT_FLOAT_EQ(Time::GetSpeed(), 0.5f + 0.5f * (1.0f / 20.0f));
}

TEST_F(GameClock, UpsRoundsHalvesUp)
{
    Time::Update(50);
    clock.now += 60;  // three periods of 20 ms: speed 0.5 + 1.5 = 2
    Time::Update(50);
    ASSERT_FLOAT_EQ(Time::GetSpeed(), 2.0f);
    EXPECT_EQ(Time::UPS(45), 23);
    // At speed 2 this is -22.5, and halves go towards positive infinity: 22.5 gives 23, -22.5
    // gives -22.
    EXPECT_EQ(Time::UPS(-45), -22);
    EXPECT_EQ(Time::UPS(60), 30);
}

TEST_F(GameClock, StepAdvancesWholePeriodsAndSleepsTheRest)
{
    for (int step = 1; step <= 5; ++step)
    {
        Time::Step(60);
        // 1000 / 60 is cut to a whole 16 ms, and the first Step counts in full, unlike a first
        // Update.
        EXPECT_EQ(Time::GetCurrent(), 16 * step);
        EXPECT_EQ(Time::GetSpeed(), 1.0f);
    }
    EXPECT_EQ(clock.sleeps, std::vector<int>(5, 16));

    // A frame that took longer than the period does not sleep.
    clock.sleeps.clear();
    clock.now += 50;
    Time::Step(60);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(Time::GetCurrent(), 16 * 6);

    // A frame that took part of the period sleeps only the remainder.
    clock.now += 10;
    Time::Step(60);
    // 16 - 10 = 6. The late frame's 34 ms overrun is not carried over, or this step would not
    // sleep at all.
    EXPECT_EQ(clock.sleeps, std::vector<int>{6});
}

TEST_F(GameClock, APauseIsNotSeenAsElapsedTime)
{
    Time::Update();
    clock.now += 100;
    Time::Update();
    ASSERT_EQ(Time::GetCurrent(), 100);
    float speed = Time::GetSpeed();

    Time::Pause();
    clock.now += 5000;
    Time::Update();
    Time::Step();
    EXPECT_EQ(Time::GetCurrent(), 100);
    EXPECT_EQ(Time::GetSpeed(), speed);
    Time::Resume();

    clock.now += 20;
    Time::Update();
    EXPECT_EQ(Time::GetCurrent(), 120);
    EXPECT_LT(Time::GetSpeed(), 5.0f);
}

TEST_F(GameClock, RepeatedPauseAndStrayResumeChangeNothing)
{
    Time::Update();
    Time::Resume();
    clock.now += 10;
    Time::Update();
    EXPECT_EQ(Time::GetCurrent(), 10);

    Time::Pause();
    clock.now += 100;
    Time::Pause();  // must not move the start of the pause
    clock.now += 100;
    Time::Resume();
    clock.now += 10;
    Time::Update();
    // The pause runs from 1010 to 1210, so just 10 ms before and 10 ms after it count. Restarting
    // it at the second Pause would give 120.
    EXPECT_EQ(Time::GetCurrent(), 20);
}

TEST_F(GameClock, PauseStartsTheClock)
{
    clock.now = 7000;
    Time::Pause();
    clock.now += 300;
    Time::Resume();
    clock.now += 25;
    Time::Update();
    // Pause took 7000 as the starting point, so the Update at 7325 counts 325 - 300 = 25 instead
    // of merely starting the clock.
    EXPECT_EQ(Time::GetCurrent(), 25);
}

TEST_F(GameClock, SurvivesTheCounterWrapping)
{
    clock.now = INT_MAX - 10;
    Time::Update();
    clock.now = INT_MIN + 22;  // 33 ms later, modulo 2^32
    Time::Update();
    // 11 ms lead from INT_MAX - 10 to INT_MIN and 22 follow. The three steps then add 16 each.
    EXPECT_EQ(Time::GetCurrent(), 33);
    for (int step = 0; step < 3; ++step) Time::Step(60);
    EXPECT_EQ(Time::GetCurrent(), 33 + 48);
}

TEST_F(GameClock, NonPositiveFrameRateFallsBackInsteadOfSleepingForever)
{
    testing::internal::CaptureStdout();
    Time::Step(0);
    Time::Update(-5);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: "), std::string::npos);
    // A rate of 0 sleeps 16 ms, the same as a rate of 60.
    EXPECT_EQ(clock.sleeps, std::vector<int>{16});
    // The Update falls in the same millisecond as the end of the Step, so it adds nothing to game
    // time.
    EXPECT_EQ(Time::GetCurrent(), 16);
}

TEST(SystemClock, MillisecsNeverRunsBackwards)
{
    int first = Time::Millisecs();
    Time::Delay(1);
    int second = Time::Millisecs();
    // Subtracting as unsigned keeps the difference right if the counter wraps between the
    // readings, and the cast back to int shows a backward step as negative.
    EXPECT_GE(static_cast<int>(static_cast<unsigned>(second) - static_cast<unsigned>(first)), 1);
}
