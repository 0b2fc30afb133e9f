#pragma once

namespace Orvane
{
    // Mouse button numbers as the input polls take them.
    class Mouse
    {
    public:
        static constexpr int Left = 1;
        static constexpr int Right = 2;
        static constexpr int Middle = 3;
        static constexpr int Back = 4;
        static constexpr int Forward = 5;
    };
}
