#pragma once

namespace Orvane
{
    // Text layout flags (script table Text), read by the window's drawing and
    // the graphics context's alike.
    struct Text
    {
        static constexpr int Left = 0;
        static constexpr int Center = 1;
        static constexpr int Right = 2;
        static constexpr int VCenter = 4;
        static constexpr int Multiline = 8;
        static constexpr int WordWrap = 16;
        static constexpr int Shadow = 32;
    };
}
