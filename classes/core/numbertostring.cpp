/*
 * Sends each overload through one template that writes the value to a string stream.
 */
#include "core/numbertostring.h"

#include <locale>
#include <sstream>

namespace Orvane
{
    namespace
    {
        // The classic locale keeps "." and no digit grouping whatever the
        // process locale is.
        template <typename T> std::string Format(T value)
        {
            std::ostringstream stream;
            stream.imbue(std::locale::classic());
            stream << value;
            return stream.str();
        }
    }

    std::string NumberToString(int value) { return Format(value); }
    std::string NumberToString(unsigned int value) { return Format(value); }
    std::string NumberToString(long value) { return Format(value); }
    std::string NumberToString(uint64_t value) { return Format(value); }
    // The stream's default precision of six significant digits applies: 0.1234567 gives "0.123457"
    // and 1000000.0 gives "1e+06".
    std::string NumberToString(double value) { return Format(value); }
}
