#pragma once

#include <string>

namespace Orvane
{
    // Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
    std::string base64_encode(const unsigned char* bytes, unsigned length);
    // Decodes the valid prefix of text: decoding stops at the first "=" or at
    // the first character outside the alphabet, and never fails.
    std::string base64_decode(const std::string& text);
}
