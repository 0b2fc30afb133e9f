/*
 * Holds the current statistics source as an unowned pointer, null until one is set.
 */
#include "graphics/statisticssource.h"

namespace Orvane
{
    namespace
    {
        StatisticsSource* current = nullptr;
    }

    void StatisticsSource::SetCurrent(StatisticsSource* source) { current = source; }

    StatisticsSource* StatisticsSource::GetCurrent() { return current; }
}
