#pragma once

#include <string>

#include "core/stream.h"

namespace Orvane
{
    // Reads the stream whole and releases it; "<null>" stands for no stream.
    inline std::string TakeText(Stream* stream)
    {
        if (stream == nullptr) return "<null>";
        std::string text(size_t(stream->GetSize()), '\0');
        if (!text.empty()) stream->Read(&text[0], int(text.size()));
        stream->Release();
        return text;
    }
}
