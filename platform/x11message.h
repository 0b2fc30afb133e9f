#pragma once

namespace Orvane
{
    // One window message, as the X layer hands it to the window that owns it.
    // The set mirrors what the engine's window logic was written against: key
    // down/up and characters, button presses (with double clicks already told
    // apart), wheel steps, move, size, close, paint and mouse leave.
    struct X11Message
    {
        enum Type
        {
            NoMessage,
            Move,
            Size,
            Close,
            Paint,
            KeyDown,
            KeyUp,
            Char,
            MouseMove,
            ButtonDown,
            ButtonUp,
            DoubleClick,
            Wheel,
            MouseLeave,
            GotFocus,
            LostFocus,
        };

        enum SizeKind
        {
            Restored = 0,
            Minimized = 1,
            Maximized = 2,
        };

        // Buttons as pointing devices name them: the two extra side buttons are
        // the first (back) and second (forward) extended buttons.
        enum Button
        {
            LeftButton = 1,
            RightButton = 2,
            MiddleButton = 3,
            ExtendedButton1 = 4,
            ExtendedButton2 = 5,
        };

        // One wheel notch, in the units the wheel delta is counted in.
        static constexpr int WheelStep = 120;

        Type type = NoMessage;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int key = 0;
        unsigned int character = 0;
        int button = 0;
        int delta = 0;
        int sizekind = Restored;
    };
}
