#pragma once

// A test that opens engine windows on the X display and pumps their events.
// Without a display every test is skipped.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/x11display.h"
#include "window/eventqueue.h"
#include "window/window.h"

class X11WindowTest : public testing::Test
{
protected:
    Display* display = nullptr;
    Orvane::Window* window = nullptr;

    // Derived SetUps call this first and return when IsSkipped().
    void SetUp() override
    {
        display = Orvane::X11Display::Get();
        if (display == nullptr) GTEST_SKIP() << "no X display";
        Orvane::EventQueue::Flush();
    }

    // Pumps until the condition holds, a bounded number of rounds.
    template <typename Condition> bool PumpUntil(Condition condition)
    {
        for (int i = 0; i < 200; ++i)
        {
            XSync(display, False);
            window->ProcessEvents();
            if (condition()) return true;
        }
        return false;
    }

    // A few rounds for whatever the server still has in flight.
    void Settle()
    {
        for (int i = 0; i < 10; ++i)
        {
            XSync(display, False);
            window->ProcessEvents();
        }
    }
};
