/*
 * Converts vector components to and from text. FormatVectorText writes fixed decimals that
 * ParseVectorText can read back, while FormatVectorLiteral writes the braced form used by the
 * Debug methods.
 */
#include "math/vectortext.h"

#include <cstdio>
#include <cstdlib>

#include "core/numbertostring.h"
#include "core/string.h"

namespace Orvane
{
    namespace
    {
        // Sized from the value itself: "%f" of a large float runs to dozens of digits.
        std::string FormatFixed(double value)
        {
            // With no buffer, snprintf only reports the length, excluding the terminator; hence
            // the extra character below, dropped again by the final resize.
            int length = std::snprintf(nullptr, 0, "%f", value);
            if (length <= 0) return std::string();
            std::string text(size_t(length) + 1, '\0');
            std::snprintf(&text[0], text.size(), "%f", value);
            text.resize(size_t(length));
            return text;
        }
    }

    // "%f" keeps six decimals, so 0.0000001 is written as 0.000000.
    std::string FormatVectorText(std::initializer_list<double> components)
    {
        std::string text;
        bool first = true;
        for (double value : components)
        {
            if (!first) text += ", ";
            text += FormatFixed(value);
            first = false;
        }
        return text;
    }

    std::string FormatVectorLiteral(std::initializer_list<double> components)
    {
        std::string text = "_{";
        bool first = true;
        for (double value : components)
        {
            if (!first) text += ",";
            text += NumberToString(value);
            first = false;
        }
        return text + "}";
    }

    void ParseVectorText(const std::string& text, double* components, int count)
    {
        std::vector<std::string> pieces = String::Split(text, ",");
        int n = int(pieces.size());
        // Leaves components as the caller set them.
        if (n < 1 || count < 1) return;
        components[0] = std::atof(pieces[0].c_str());
        // Only missing pieces repeat the previous value. One that is present but not a number
        // reads as 0: "1,abc" with count 3 gives 1, 0, 0.
        for (int i = 1; i < count; ++i)
            components[i] = n > i ? std::atof(pieces[size_t(i)].c_str()) : components[i - 1];
    }
}
