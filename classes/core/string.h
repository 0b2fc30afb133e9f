#pragma once

#include <string>
#include <vector>

namespace Orvane
{
    // Static text functions over byte strings; positions count bytes from 0.
    class String
    {
    public:
        static std::vector<std::string> Split(const std::string& text, const std::string& separator);
    };
}
