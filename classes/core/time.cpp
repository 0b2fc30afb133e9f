/*
 * Keeps the game's time in file-level variables that the static Time methods share. Update
 * measures the time since the last frame, while Step sleeps off what is left of a fixed period and
 * then adds that period. Both take the total paused time off their clock readings and do nothing
 * more while paused. Time has to be started by Initialize, which Update, Step and Pause call
 * themselves when needed.
 */
#include "core/time.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "core/system.h"
#include "math/math.h"

namespace Orvane
{
    namespace
    {
        class SystemClock : public Time::Clock
        {
        public:
            int Millisecs() override
            {
                timespec now {};
                clock_gettime(CLOCK_MONOTONIC, &now);
                // Computed in 64 bits, then cut to the low 32, so the counter wraps after about
                // 49.7 days; Sub still gives the right difference across the wrap.
                uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
                return static_cast<int>(static_cast<uint32_t>(ms));
            }

            void Delay(int milliseconds) override
            {
                if (milliseconds <= 0) return;
                // 1500 ms becomes 1 s and 500000000 ns. A signal may end the sleep early; the loop
                // then sleeps on for what remains.
                timespec request {milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
                timespec remaining {};
                while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
            }
        };

        SystemClock systemclock;
        Time::Clock* clock = &systemclock;

        bool started = false;
        int start = 0;
        int last = 0;
        int current = 0;
        float speed = 1.0f;
        bool paused = false;
        int pausestart = 0;
        int pausedtotal = 0;

        // Timer arithmetic in 32 bits, wrapping instead of overflowing.
        int Sub(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
        int Add(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

        // A script may pass any number; a rate below 1 would make the period
        // infinite (and Step sleep forever), so it falls back to the default.
        float Period(int framerate)
        {
            if (framerate < 1)
            {
                System::Print("Error: Frame rate must be greater than zero.");
                framerate = 60;
            }
            return static_cast<float>(1000.0 / framerate);
        }
    }

    int Time::Millisecs() { return clock->Millisecs(); }

    void Time::Delay(int milliseconds) { clock->Delay(milliseconds); }

    int Time::GetCurrent() { return started ? current : 0; }

    float Time::GetSpeed() { return speed; }

    void Time::Update(int framerate)
    {
        float period = Period(framerate);
        if (paused) return;
        int now = Millisecs();
        if (!started)
        {
            Initialize();
            return;
        }
        now = Sub(now, pausedtotal);
        int elapsed = Sub(now, last);
        // At least 1 ms keeps speed above zero, and UPS divides by speed.
        if (elapsed < 1) elapsed = 1;
        current = Sub(now, start);
        // Half old value, half new: at 60 frames a second a 33 ms frame after a speed of 1 gives
        // about 1.49.
        speed = speed * 0.5f + 0.5f * (static_cast<float>(elapsed) / period);
        last = now;
    }

    void Time::Step(int framerate)
    {
        if (!started) Initialize();
        float period = Period(framerate);
        if (paused) return;
        int now = Millisecs();
        if (last == 0)
        {
            current = 0;
            last = now;
            return;
        }
        now = Sub(now, pausedtotal);
        int elapsed = Sub(now, last);
        if (period > static_cast<float>(elapsed))
        {
            int sleep = static_cast<int>(period - static_cast<float>(elapsed));
            Delay(sleep);
            // Counts the sleep as asked for, without a new reading, so oversleeping shows up in
            // the next step's elapsed time and shortens its sleep.
            now = Add(now, sleep);
        }
        // current is whole, so dropping the sum's fraction drops the period's;
        // adding in 32 bits keeps game time exact over long sessions.
        current = Add(current, static_cast<int>(period));
        speed = 1.0f;
        last = now;
    }

    void Time::Pause()
    {
        if (!started) Initialize();
        if (paused) return;
        paused = true;
        pausestart = Millisecs();
    }

    void Time::Resume()
    {
        if (!paused) return;
        paused = false;
        // Paused from 1000 to 4000, the total grows by 3000, and a reading of 4016 then counts as
        // 1016.
        pausedtotal = Add(pausedtotal, Sub(Millisecs(), pausestart));
    }

    bool Time::IsPaused() { return paused; }

    int Time::UPS(int framerate)
    {
        float rounded = Math::Round(static_cast<float>(framerate) / speed);
        // Written as negations so that a NaN ends here too. As a float INT_MAX is 2147483648, so
        // whatever passes both tests fits an int.
        if (!(rounded > INT_MIN)) return INT_MIN;
        if (!(rounded < INT_MAX)) return INT_MAX;
        return static_cast<int>(rounded);
    }

    void Time::Initialize()
    {
        if (started) return;
        started = true;
        start = last = Millisecs();
        current = 0;
    }

    void Time::Reset()
    {
        started = false;
        last = 0;
        current = 0;
        pausedtotal = 0;
        pausestart = 0;
        speed = 1.0f;
    }

    void Time::SetClock(Clock* replacement) { clock = replacement != nullptr ? replacement : &systemclock; }
}
