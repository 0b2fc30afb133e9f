/*
 * Checks how X11 keysyms and pointer buttons become the engine's key codes and messages, using
 * plain arguments and no X server. X11KeysymToVirtualKey maps a single keysym, while the
 * translator's VirtualKey first has to choose between the keysym a key gives by itself and the one
 * it gives with modifiers. Key and Button return the messages for one event, in order, and an
 * event may give none. Button also remembers earlier presses, so its answer depends on the calls
 * made before on the same translator.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/x11inputtranslator.h"
#include "platform/x11keymap.h"

using namespace Orvane;

TEST(X11Keymap, KeysymsBecomeTheEngineKeyCodes)
{
    struct Case
    {
        unsigned long keysym;
        int key;
    };
    // Several keysyms share a code: a letter gives the code of its capital, 65 for XK_a, both
    // Shift keys give 16, and the keypad's Enter gives 13 like Return. Keypad digits are kept
    // apart from the others, 96 for XK_KP_0 against 48 for XK_0. XK_VoidSymbol stands for keysyms
    // without a code, which give 0.
    const std::vector<Case> cases = {
        { XK_a, 65 }, { XK_Z, 90 }, { XK_q, 81 }, { XK_0, 48 }, { XK_9, 57 }, { XK_F1, 112 }, { XK_F12, 123 },
        { XK_Left, 37 }, { XK_Up, 38 }, { XK_Right, 39 }, { XK_Down, 40 }, { XK_Shift_L, 16 }, { XK_Shift_R, 16 },
        { XK_Control_L, 17 }, { XK_Control_R, 17 }, { XK_Alt_L, 18 }, { XK_Escape, 27 }, { XK_Return, 13 },
        { XK_BackSpace, 8 }, { XK_Tab, 9 }, { XK_space, 32 }, { XK_Delete, 46 }, { XK_Insert, 45 }, { XK_Home, 36 },
        { XK_End, 35 }, { XK_Prior, 33 }, { XK_Next, 34 }, { XK_Caps_Lock, 20 }, { XK_Num_Lock, 144 },
        { XK_Super_L, 91 }, { XK_minus, 189 }, { XK_equal, 187 }, { XK_grave, 192 }, { XK_bracketleft, 219 },
        { XK_bracketright, 221 }, { XK_backslash, 220 }, { XK_semicolon, 186 }, { XK_apostrophe, 222 },
        { XK_comma, 188 }, { XK_period, 190 }, { XK_slash, 191 }, { XK_KP_0, 96 }, { XK_KP_9, 105 },
        { XK_KP_Decimal, 110 }, { XK_KP_Divide, 111 }, { XK_KP_Multiply, 106 }, { XK_KP_Subtract, 109 },
        { XK_KP_Add, 107 }, { XK_KP_Enter, 13 }, { XK_KP_End, 35 }, { XK_VoidSymbol, 0 },
    };
    for (const Case& c : cases)
    {
        // The trace prints the keysym in decimal, so a failure for XK_Left (0xFF51) shows 65361.
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(X11KeysymToVirtualKey(c.keysym), c.key);
    }
}

// The first argument is the keysym without modifiers, the second the one with them. Ordinary keys
// go by the first, so a shortcut does not change with Shift; keypad keys go by the second, since
// only that one tells a digit from a movement key.
TEST(X11InputTranslator, KeysFollowTheUnshiftedKeyButTheKeypadFollowsNumLock)
{
    // Shift+1 types '!' but is still the 1 key.
    EXPECT_EQ(X11InputTranslator::VirtualKey(XK_1, XK_exclam), 49);
    // Keypad 1 with Num Lock is NumPad1, without it End.
    EXPECT_EQ(X11InputTranslator::VirtualKey(XK_KP_End, XK_KP_1), 97);
    EXPECT_EQ(X11InputTranslator::VirtualKey(XK_KP_End, XK_KP_End), 35);
}

TEST(X11InputTranslator, KeyPressGivesKeyDownAndCharacters)
{
    X11InputTranslator translator;
    // KeyDown comes before Char, and both are 65 here for different reasons: the key code comes
    // from the key, the character from the text "A".
    std::vector<X11Message> messages = translator.Key(true, XK_a, XK_A, "A");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, X11Message::KeyDown);
    EXPECT_EQ(messages[0].key, 65);
    EXPECT_EQ(messages[1].type, X11Message::Char);
    EXPECT_EQ(messages[1].character, 65u);

    // Escape still types its character; the window drops it.
    messages = translator.Key(true, XK_Escape, XK_Escape, "\x1b");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].character, 27u);

    // Delete types nothing although the lookup gives it a DEL.
    messages = translator.Key(true, XK_Delete, XK_Delete, "\x7f");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, X11Message::KeyDown);

    // Latin-1 text arrives as one byte per character.
    messages = translator.Key(true, XK_eacute, XK_eacute, "\xe9");
    // The only message is the character: this key gives no KeyDown, so the character is at index 0
    // and not 1.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].character, 0xe9u);

    // Keys outside Latin-1 type their Unicode keysym.
    messages = translator.Key(true, 0x010020ACul, 0x010020ACul, "");
    // Keysyms from 0x01000000 up carry a code point in their lower part: 0x010020AC less
    // 0x01000000 is 0x20AC. The lookup text is empty, so the character can come only from the
    // keysym.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].character, 0x20ACu);

    // A release gives KeyUp alone and never a character.
    messages = translator.Key(false, XK_a, XK_a, "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, X11Message::KeyUp);
    EXPECT_EQ(messages[0].key, 65);
}

TEST(X11InputTranslator, ButtonsWheelAndSideButtons)
{
    X11InputTranslator translator;
    struct Case
    {
        unsigned int xbutton;
        int button;
    };
    const std::vector<Case> cases = { { 1, X11Message::LeftButton }, { 2, X11Message::MiddleButton }, { 3, X11Message::RightButton },
        { 8, X11Message::ExtendedButton1 }, { 9, X11Message::ExtendedButton2 } };
    unsigned long time = 10000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xbutton);
        // Puts 5000 between presses, far over the 500 within which a second press can count as a
        // double click, so ButtonDown is expected each time.
        time += 5000;
        std::vector<X11Message> down = translator.Button(true, c.xbutton, 3, 4, time);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].type, X11Message::ButtonDown);
        EXPECT_EQ(down[0].button, c.button);
        EXPECT_EQ(down[0].x, 3);
        EXPECT_EQ(down[0].y, 4);
        std::vector<X11Message> up = translator.Button(false, c.xbutton, 3, 4, time);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].type, X11Message::ButtonUp);
    }

    // Button 4 is the wheel turned away from the user: a positive notch.
    std::vector<X11Message> wheel = translator.Button(true, 4, 0, 0, time);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].type, X11Message::Wheel);
    EXPECT_EQ(wheel[0].delta, 120);
    // X reports a wheel notch as a press and a release; only the press gives a message, or each
    // notch would scroll twice.
    EXPECT_TRUE(translator.Button(false, 4, 0, 0, time).empty());
    EXPECT_EQ(translator.Button(true, 5, 0, 0, time)[0].delta, -120);
    // Horizontal scrolling has no message.
    EXPECT_TRUE(translator.Button(true, 6, 0, 0, time).empty());
}

TEST(X11InputTranslator, DoubleClicksNeedTheSameButtonSoonAndClose)
{
    struct Step
    {
        unsigned int xbutton;
        int x;
        int y;
        unsigned long time;
        X11Message::Type expected;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // The limits are inclusive: 500 after the first press is still a double click and 501 is not;
    // 2 pixels off in x and y is close enough and 3 is not. A double click uses up both presses,
    // so a third starts a new pair. X times are 32 bits wide: from 0xFFFFFF00 to 0x10 is 0x110, or
    // 272, once the difference is cut to 32 bits, even where unsigned long has 64.
    const std::vector<Case> cases = {
        { "quick second press", { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 1, 10, 10, 1400, X11Message::DoubleClick } } },
        { "at the time limit", { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 1, 10, 10, 1500, X11Message::DoubleClick } } },
        { "too late", { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 1, 10, 10, 1501, X11Message::ButtonDown } } },
        { "moved too far", { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 1, 13, 10, 1100, X11Message::ButtonDown } } },
        { "within the box", { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 1, 12, 8, 1100, X11Message::DoubleClick } } },
        { "other button", { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 3, 10, 10, 1100, X11Message::ButtonDown } } },
        { "third press starts over",
            { { 1, 10, 10, 1000, X11Message::ButtonDown }, { 1, 10, 10, 1100, X11Message::DoubleClick },
                { 1, 10, 10, 1200, X11Message::ButtonDown }, { 1, 10, 10, 1300, X11Message::DoubleClick } } },
        { "server clock wraps",
            { { 1, 10, 10, 0xFFFFFF00ul, X11Message::ButtonDown }, { 1, 10, 10, 0x00000010ul, X11Message::DoubleClick } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new translator for each case, or the last press of one case could pair with the first
        // of the next.
        X11InputTranslator translator;
        for (const Step& step : c.steps)
        {
            std::vector<X11Message> messages = translator.Button(true, step.xbutton, step.x, step.y, step.time);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].type, step.expected);
            // The release between two presses must not make the translator forget the first one;
            // its own messages are not checked here.
            translator.Button(false, step.xbutton, step.x, step.y, step.time);
        }
    }
}
