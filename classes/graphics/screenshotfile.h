#pragma once

#include <functional>
#include <string>

namespace Orvane
{
    // The folder automatic screenshots go to: documents, application name,
    // "Screenshots".
    std::string GetScreenshotFolder();
    // The first free "screenshot<N>.tga" in that folder, creating the folder
    // (sandbox or not: the engine chose the place).
    std::string NextScreenshotPath();
    // A path a script gave is written only outside sandbox mode, or inside the
    // screenshot folder.
    bool MayWriteScreenshot(const std::string& path);
    // Writes an uncompressed 24-bit TGA. readpixels fills width × height RGB
    // pixels, bottom row first, no row padding; they are stored as BGR. Prints
    // the progress and failure lines; false when the file cannot be written.
    bool WriteScreenshot(const std::string& path, int width, int height, const std::function<void(unsigned char*)>& readpixels);
}
