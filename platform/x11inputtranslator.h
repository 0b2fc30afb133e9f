#pragma once

#include <string>
#include <vector>

#include "platform/x11message.h"

namespace Orvane
{
    // Turns the input part of X events (already decoded into plain values) into
    // window messages. Needs no display, so its rules are testable on their own.
    class X11InputTranslator
    {
    public:
        // A second press of the same button within this many milliseconds and
        // inside the small box around the first press is a double click.
        static constexpr unsigned int DoubleClickTime = 500;
        static constexpr int DoubleClickWidth = 4;
        static constexpr int DoubleClickHeight = 4;

        // xbutton is the X button number (1 left, 2 middle, 3 right, 4/5 wheel,
        // 8/9 the side buttons); time is the event's server time in ms.
        std::vector<X11Message> Button(bool press, unsigned int xbutton, int x, int y, unsigned long time);

        // basekeysym: the key's unshifted keysym; keysym: the one the keyboard
        // state selected; text: the Latin-1 text the lookup produced.
        std::vector<X11Message> Key(bool press, unsigned long basekeysym, unsigned long keysym, const std::string& text);

        // Forgets the last click, so the next press starts a new sequence.
        void ResetClicks();

        static int VirtualKey(unsigned long basekeysym, unsigned long keysym);
        static int WheelDelta(unsigned int xbutton);

    private:
        bool haslastclick = false;
        bool lastwasdouble = false;
        int lastbutton = 0;
        int lastx = 0;
        int lasty = 0;
        unsigned long lasttime = 0;

        static int MessageButton(unsigned int xbutton);
        bool IsDoubleClick(int button, int x, int y, unsigned long time) const;
    };
}
