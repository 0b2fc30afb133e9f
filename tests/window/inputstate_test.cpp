#include <gtest/gtest.h>

#include "window/inputstate.h"

using namespace Orvane;

TEST(InputState, KeyHitIsOnePerPressAndSurvivesTheRelease)
{
    InputState input;
    // Held key: the first press and three auto-repeat presses.
    for (int i = 0; i < 4; ++i) input.KeyPressed(65);
    EXPECT_TRUE(input.KeyHit(65));
    EXPECT_FALSE(input.KeyHit(65));
    EXPECT_TRUE(input.KeyDown(65));
    input.KeyReleased(65);
    EXPECT_FALSE(input.KeyDown(65));

    // Pressed and released between two polls: still one hit.
    input.KeyPressed(66);
    input.KeyReleased(66);
    EXPECT_FALSE(input.KeyDown(66));
    EXPECT_TRUE(input.KeyHit(66));
    EXPECT_FALSE(input.KeyHit(66));

    input.KeyPressed(67);
    input.FlushKeys();
    EXPECT_FALSE(input.KeyDown(67));
    EXPECT_FALSE(input.KeyHit(67));
}

TEST(InputState, IndexesOutsideTheArraysReadFalse)
{
    InputState input;
    for (int key : { -1, 256, 100000 })
    {
        SCOPED_TRACE(key);
        input.KeyPressed(key);
        EXPECT_FALSE(input.KeyDown(key));
        EXPECT_FALSE(input.KeyHit(key));
    }
    for (int button : { -1, 0, 6 })
    {
        SCOPED_TRACE(button);
        EXPECT_FALSE(input.ButtonPressed(button, 1000));
        EXPECT_FALSE(input.MouseDown(button));
        EXPECT_FALSE(input.MouseHit(button));
    }
    input.KeyPressed(255);
    EXPECT_TRUE(input.KeyDown(255));
}

TEST(InputState, TripleClickFollowsADoubleClickWithinTheTime)
{
    struct Case
    {
        const char* name;
        uint64_t doubleclick;
        uint64_t thirdpress;
        bool triple;
    };
    const std::vector<Case> cases = {
        { "soon after", 10000, 10300, true },
        { "at the limit", 10000, 10500, true },
        { "too late", 10000, 10501, false },
        // A clock that went backwards reads as a huge interval.
        { "clock wrapped", 10000, 9000, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InputState input;
        EXPECT_FALSE(input.ButtonPressed(1, c.doubleclick - 100));
        input.ButtonReleased(1);
        input.ButtonDoubleClicked(1, c.doubleclick);
        EXPECT_TRUE(input.MouseDown(1));
        input.ButtonReleased(1);
        EXPECT_EQ(input.ButtonPressed(1, c.thirdpress), c.triple);
        // A triple click is reported once.
        EXPECT_FALSE(input.ButtonPressed(1, c.thirdpress + 1));
    }
    // The first press after start is never a triple click, whatever the clock says.
    InputState fresh;
    EXPECT_FALSE(fresh.ButtonPressed(1, 0));
    EXPECT_FALSE(fresh.ButtonPressed(1, 100));
}

TEST(InputState, WheelCountsNotchesTowardTheUser)
{
    InputState input;
    // Two notches away from the user.
    EXPECT_EQ(input.WheelTurned(120), -1);
    EXPECT_EQ(input.WheelTurned(120), -1);
    EXPECT_EQ(input.GetWheel(), -2);
    // Fine-grained wheels below one notch change nothing.
    EXPECT_EQ(input.WheelTurned(60), 0);
    EXPECT_EQ(input.WheelTurned(-119), 0);
    EXPECT_EQ(input.GetWheel(), -2);
    EXPECT_EQ(input.WheelTurned(-240), 2);
    EXPECT_EQ(input.GetWheel(), 0);

    input.WheelTurned(360);
    for (int button = 1; button <= 5; ++button) input.ButtonPressed(button, 1000);
    input.FlushMouse();
    EXPECT_EQ(input.GetWheel(), 0);
    for (int button = 1; button <= 5; ++button)
    {
        SCOPED_TRACE(button);
        EXPECT_FALSE(input.MouseDown(button));
        EXPECT_FALSE(input.MouseHit(button));
    }
}
