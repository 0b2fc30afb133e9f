#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane
{
    // Static text functions over byte strings. There is no encoding: lengths and
    // positions count bytes from 0, and a search that finds nothing gives -1.
    // Arguments are never changed; every result is a new value.
    class String
    {
    public:
        static int Asc(const std::string& text);
        static std::string Chr(int code);
        static int Find(const std::string& text, const std::string& token);
        static float Float(const std::string& text);
        static int Int(const std::string& text);
        static std::string LTrim(const std::string& text);
        static std::string RTrim(const std::string& text);
        static std::string Trim(const std::string& text);
        static std::string Left(const std::string& text, int count);
        static std::string Right(const std::string& text, int count);
        static std::string Mid(const std::string& text, int start, int count);
        static int Length(const std::string& text);
        static std::string Lower(const std::string& text);
        static std::string Upper(const std::string& text);
        static std::string Replace(const std::string& text, const std::string& find, const std::string& replacement);
        static std::vector<std::string> Split(const std::string& text, const std::string& separator);
        static uint64_t ULong(const std::string& text);
        static std::string ULongToString(uint64_t value);
        static std::string XOR(const std::string& text, const std::string& key);
    };
}
