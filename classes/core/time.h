#pragma once

namespace Orvane
{
    // The game clock. The script advances it once per frame, either by measuring
    // real time (Update) or by fixed periods (Step); it can be paused, and it
    // yields a smoothed speed factor that scales frame-rate-independent motion.
    // All readings are milliseconds of a monotonic 32-bit counter; differences
    // are taken modulo 2^32 so the counter may wrap.
    class Time
    {
    public:
        // Where the clock reads the time and how it sleeps. The engine uses the
        // system's monotonic clock; tests install a clock they drive by hand.
        struct Clock
        {
            virtual ~Clock() = default;
            virtual int Millisecs() = 0;
            virtual void Delay(int milliseconds) = 0;
        };

        static int Millisecs();
        static void Delay(int milliseconds);
        static int GetCurrent();
        static float GetSpeed();
        static void Update(int framerate = 60);
        static void Step(int framerate = 60);
        static void Pause();
        static void Resume();
        static bool IsPaused();
        static int UPS(int framerate = 60);
        static void Initialize();
        static void Reset();

        // Null restores the system clock. The clock is not owned.
        static void SetClock(Clock* clock);
    };
}
