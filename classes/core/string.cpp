#include "core/string.h"

namespace Orvane
{
    std::vector<std::string> String::Split(const std::string& text, const std::string& separator)
    {
        std::string remaining = text;
        std::string sep = separator;
        if (sep.empty())
        {
            for (char& c : remaining)
                if (c == '\t') c = ' ';
            for (size_t pos; (pos = remaining.find("  ")) != std::string::npos;) remaining.erase(pos, 1);
            sep = " ";
        }
        std::vector<std::string> pieces;
        size_t start = 0;
        for (;;)
        {
            size_t found = remaining.find(sep, start);
            if (found == std::string::npos)
            {
                if (start < remaining.size()) pieces.push_back(remaining.substr(start));
                return pieces;
            }
            pieces.push_back(remaining.substr(start, found - start));
            start = found + sep.size();
        }
    }
}
