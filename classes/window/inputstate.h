#pragma once

#include <cstdint>

namespace Orvane
{
    // The keyboard and mouse state of one window, and the rules by which key,
    // button and wheel messages change it. Indexes outside the arrays (keys
    // 0-255, buttons 1-5) read as false and change nothing.
    class InputState
    {
    public:
        // Milliseconds within which a press after a double click is a triple click.
        static constexpr uint64_t DoubleClickTime = 500;

        // Key down, when it was not already held also key hit.
        void KeyPressed(int key);
        void KeyReleased(int key);
        // True when the press completes a triple click.
        bool ButtonPressed(int button, uint64_t now);
        void ButtonDoubleClicked(int button, uint64_t now);
        void ButtonReleased(int button);
        // Adds a wheel delta (in 120ths of a notch, positive away from the user)
        // and returns the notch count as the GUIs receive it.
        int WheelTurned(int delta);

        bool KeyDown(int key) const;
        // Reads and clears the hit.
        bool KeyHit(int key);
        bool MouseDown(int button) const;
        bool MouseHit(int button);
        int GetWheel() const { return wheel; }
        void FlushKeys();
        void FlushMouse();

        static bool ValidKey(int key) { return key >= 0 && key < 256; }
        static bool ValidButton(int button) { return button >= 1 && button <= 5; }

    private:
        bool keydown[256] = {};
        bool keyhit[256] = {};
        bool mousedown[6] = {};
        bool mousehit[6] = {};
        bool hasdoubleclick[6] = {};
        uint64_t doubleclicktime[6] = {};
        int wheel = 0;
    };
}
