/*
 * Turns input messages into two kinds of state: down, which follows the key or button, and hit,
 * which stays set after the release until it is read or flushed. A quick press and release between
 * two polls is therefore still seen as a hit. Times are passed in by the caller and must come from
 * one millisecond clock.
 */
#include "window/inputstate.h"

namespace Orvane
{
    void InputState::KeyPressed(int key)
    {
        if (!ValidKey(key)) return;
        // Auto-repeat presses arrive while the key is held and are no new hit.
        if (!keydown[key]) keyhit[key] = true;
        keydown[key] = true;
    }

    void InputState::KeyReleased(int key)
    {
        if (!ValidKey(key)) return;
        keydown[key] = false;
    }

    bool InputState::ButtonPressed(int button, uint64_t now)
    {
        if (!ValidButton(button)) return false;
        mousedown[button] = true;
        mousehit[button] = true;
        // After a double click at 1000, a press at 1500 still counts and one at 1501 does not.
        if (!hasdoubleclick[button] || now - doubleclicktime[button] > DoubleClickTime) return false;
        // Used up, so a fourth quick press is not another triple click.
        hasdoubleclick[button] = false;
        doubleclicktime[button] = 0;
        return true;
    }

    void InputState::ButtonDoubleClicked(int button, uint64_t now)
    {
        if (!ValidButton(button)) return;
        hasdoubleclick[button] = true;
        doubleclicktime[button] = now;
        mousedown[button] = true;
        mousehit[button] = true;
    }

    void InputState::ButtonReleased(int button)
    {
        if (!ValidButton(button)) return;
        mousedown[button] = false;
    }

    int InputState::WheelTurned(int delta)
    {
        // A delta of 240 is 2 steps: the wheel total falls by 2 and -2 is returned, the sign being
        // flipped in both.
        int steps = delta / 120;
        wheel -= steps;
        return -steps;
    }

    bool InputState::KeyDown(int key) const { return ValidKey(key) && keydown[key]; }

    bool InputState::KeyHit(int key)
    {
        if (!ValidKey(key)) return false;
        bool hit = keyhit[key];
        keyhit[key] = false;
        return hit;
    }

    bool InputState::MouseDown(int button) const { return ValidButton(button) && mousedown[button]; }

    bool InputState::MouseHit(int button)
    {
        if (!ValidButton(button)) return false;
        bool hit = mousehit[button];
        mousehit[button] = false;
        return hit;
    }

    void InputState::FlushKeys()
    {
        // A key still held counts as up from here, so its next auto-repeat press registers as a
        // new hit.
        for (int i = 0; i < 256; ++i) keydown[i] = keyhit[i] = false;
    }

    void InputState::FlushMouse()
    {
        // Index 0 exists only so that buttons 1 to 5 can index directly.
        for (int i = 0; i < 6; ++i) mousedown[i] = mousehit[i] = false;
        wheel = 0;
    }
}
