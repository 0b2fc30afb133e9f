#pragma once

#include <initializer_list>
#include <string>

namespace Orvane
{
    // Text forms shared by the float and double vectors.

    // Components printed with "%f" and joined by ", ".
    std::string FormatVectorText(std::initializer_list<double> components);

    // A script literal: "_{" components joined by "," "}", each in the double
    // form of NumberToString.
    std::string FormatVectorLiteral(std::initializer_list<double> components);

    // Reads up to count comma-separated numbers with atof; a component with
    // no text of its own repeats the one before it. An empty text leaves the
    // components as they were.
    void ParseVectorText(const std::string& text, double* components, int count);
}
