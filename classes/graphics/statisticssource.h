#pragma once

namespace Orvane
{
    // Where the figures of the last frame that Context::DrawStats prints come
    // from. The scene makes its current world the source; without one there is
    // nothing to print.
    class StatisticsSource
    {
    public:
        struct Figures
        {
            int polygons = 0;
            int shadowpolygons = 0;
            int lightsdrawn = 0;
            int shadowsrendered = 0;
            int activebodies = 0;
            int batches = 0;
            int rendertime = 0;
            int updatetime = 0;
        };

        virtual ~StatisticsSource() = default;

        virtual Figures GetStatistics() = 0;

        // Not owned; null: no source.
        static void SetCurrent(StatisticsSource* source);
        static StatisticsSource* GetCurrent();
    };
}
