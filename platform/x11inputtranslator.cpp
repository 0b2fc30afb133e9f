/*
 * Turns decoded button and key values into window messages, returned in the order they happen; an
 * empty list means that the event has no message. Button splits wheel steps from real buttons and
 * remembers the last press, which IsDoubleClick compares with the next one. Key keeps nothing
 * between calls: it finds the key code through VirtualKey and adds the characters typed. Presses
 * must be passed in the order they occurred, or double clicks are misjudged.
 */
#include "platform/x11inputtranslator.h"

#include <cstdlib>

#include <X11/keysym.h>

#include "platform/x11keymap.h"

namespace Orvane
{
    int X11InputTranslator::MessageButton(unsigned int xbutton)
    {
        switch (xbutton)
        {
        case 1: return X11Message::LeftButton;
        case 2: return X11Message::MiddleButton;
        case 3: return X11Message::RightButton;
        case 8: return X11Message::ExtendedButton1;
        case 9: return X11Message::ExtendedButton2;
        default: return 0;
        }
    }

    int X11InputTranslator::WheelDelta(unsigned int xbutton)
    {
        // Button 4 is the wheel turned away from the user.
        if (xbutton == 4) return X11Message::WheelStep;
        if (xbutton == 5) return -X11Message::WheelStep;
        return 0;
    }

    bool X11InputTranslator::IsDoubleClick(int button, int x, int y, unsigned long time) const
    {
        // A double click ends its sequence, so a third quick press counts as single: presses at 0,
        // 100, 200 and 300 ms give down, double, down, double.
        if (!haslastclick || lastwasdouble || button != lastbutton) return false;
        // Server time is a 32-bit millisecond counter that wraps.
        unsigned long elapsed = (time - lasttime) & 0xFFFFFFFFul;
        // The mask keeps the difference right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // Exactly 500 ms still counts.
        if (elapsed > DoubleClickTime) return false;
        // The box is centred on the first press, so half its width is allowed each way: 2 pixels
        // off passes, 3 does not.
        if (std::abs(x - lastx) > DoubleClickWidth / 2) return false;
        return std::abs(y - lasty) <= DoubleClickHeight / 2;
    }

    std::vector<X11Message> X11InputTranslator::Button(bool press, unsigned int xbutton, int x, int y, unsigned long time)
    {
        std::vector<X11Message> messages;
        X11Message message;
        message.x = x;
        message.y = y;
        int delta = WheelDelta(xbutton);
        if (delta != 0)
        {
            // A wheel notch arrives as a press and a release; the press is the step.
            if (!press) return messages;
            message.type = X11Message::Wheel;
            message.delta = delta;
            messages.push_back(message);
            return messages;
        }
        int button = MessageButton(xbutton);
        if (button == 0) return messages;
        message.button = button;
        if (!press)
        {
            message.type = X11Message::ButtonUp;
            messages.push_back(message);
            return messages;
        }
        // Must come before the fields below are overwritten, or the press would be compared with
        // itself.
        bool isdouble = IsDoubleClick(button, x, y, time);
        // The double click replaces the button-down message, so each press gives one message, not
        // two.
        message.type = isdouble ? X11Message::DoubleClick : X11Message::ButtonDown;
        haslastclick = true;
        lastwasdouble = isdouble;
        lastbutton = button;
        lastx = x;
        lasty = y;
        lasttime = time;
        messages.push_back(message);
        return messages;
    }

    // The other fields may keep old values: they are not read while the flag is false, and the
    // next press overwrites them.
    void X11InputTranslator::ResetClicks() { haslastclick = false; }

    int X11InputTranslator::VirtualKey(unsigned long basekeysym, unsigned long keysym)
    {
        // The keypad follows Num Lock, so its keys take the selected keysym.
        bool keypad = keysym >= XK_KP_Space && keysym <= XK_KP_9;
        if (keypad)
        {
            // For the keypad 7, Num Lock selects XK_KP_7, giving 103; without it XK_KP_Home gives
            // 36.
            int key = X11KeysymToVirtualKey(keysym);
            if (key != 0) return key;
        }
        // The unshifted keysym names the key whatever Shift does: Shift+1 may select an
        // exclamation mark, which has no code, but the base keysym still gives 49.
        int key = X11KeysymToVirtualKey(basekeysym);
        if (key != 0) return key;
        return X11KeysymToVirtualKey(keysym);
    }

    std::vector<X11Message> X11InputTranslator::Key(bool press, unsigned long basekeysym, unsigned long keysym, const std::string& text)
    {
        std::vector<X11Message> messages;
        X11Message message;
        message.key = VirtualKey(basekeysym, keysym);
        if (!press)
        {
            if (message.key == 0) return messages;
            message.type = X11Message::KeyUp;
            messages.push_back(message);
            return messages;
        }
        // A key without a code sends no KeyDown, yet it may still type a character below. When
        // both are sent, KeyDown comes first.
        if (message.key != 0)
        {
            message.type = X11Message::KeyDown;
            messages.push_back(message);
        }
        // The delete keys type nothing, although the lookup gives them a DEL.
        if (keysym == XK_Delete || keysym == XK_KP_Delete) return messages;
        X11Message character;
        character.type = X11Message::Char;
        // Without lookup text the character comes from the keysym: 0x010020AC gives 0x20AC. Shift
        // and the like give 0 and so send no character.
        if (text.empty())
        {
            character.character = X11KeysymToCodepoint(keysym);
            if (character.character != 0) messages.push_back(character);
            return messages;
        }
        // Each Latin-1 byte is one character. Reading it as unsigned keeps 0xE9 at 233 where a
        // plain char could be negative.
        for (unsigned char c : text)
        {
            character.character = c;
            messages.push_back(character);
        }
        return messages;
    }
}
