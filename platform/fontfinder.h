#pragma once

#include <string>

namespace Orvane
{
    // The file of an installed font family ("Arial" finds the metric-compatible
    // face the system offers); empty when the system has no font by that name.
    std::string FindSystemFont(const std::string& family);
}
