/*
 * Picks numbered screenshot paths and writes a frame as an uncompressed 24-bit TGA file.
 * NextScreenshotPath finds a free name and may create the folder; WriteScreenshot checks its path
 * with MayWriteScreenshot, opens the file, and then has the caller's readpixels fill the buffer
 * behind the header. A refused path, an unusable size, a failed open or a failed allocation
 * returns false before readpixels is called.
 */
#include "graphics/screenshotfile.h"

#include <memory>
#include <new>
#include <vector>

#include "core/sandboxlift.h"
#include "core/stream.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "filesystem/sandboxfolders.h"

namespace Orvane
{
    namespace
    {
        constexpr int HeaderSize = 18;

        struct StreamCloser
        {
            void operator()(Stream* stream) const
            {
                if (stream != nullptr) stream->Release();
            }
        };

        // Where the file would land, links followed: a link inside the folder
        // may lead anywhere.
        bool IsInside(const std::string& path, const std::string& folder)
        {
            const std::string target = SandboxFolders::Resolve(path);
            const std::string base = SandboxFolders::Resolve(folder);
            // A folder that resolves to nothing admits no path, and the folder itself does not
            // count as a file inside it.
            return !base.empty() && target != base && SandboxFolders::IsWithin(target, base);
        }
    }

    std::string GetScreenshotFolder()
    {
        return FileSystem::GetDocumentsPath() + "/" + System::AppName + "/Screenshots";
    }

    std::string NextScreenshotPath()
    {
        const std::string folder = GetScreenshotFolder();
        std::string path;
        // Takes the lowest free number, so gaps are filled: with screenshot1 and screenshot3
        // present the result is screenshot2. The name is not reserved.
        for (int n = 1;; ++n)
        {
            path = folder + "/screenshot" + std::to_string(n) + ".tga";
            if (FileSystem::GetFileType(path) == 0) break;
        }
        // A script may have renamed the application: the folder is made only
        // where its screenshots may go.
        if (FileSystem::GetFileType(folder) != 2 && MayWriteScreenshot(path))
        {
            SandboxLift lift;
            FileSystem::CreateDir(folder, true);
        }
        return path;
    }

    bool MayWriteScreenshot(const std::string& path)
    {
        if (!System::GetSandboxMode()) return true;
        // The screenshot folder follows the application name, which scripts
        // can change; the documents folder was pinned before they ran.
        return IsInside(path, GetScreenshotFolder()) && SandboxFolders::Contains(SandboxFolders::Documents, path);
    }

    bool WriteScreenshot(const std::string& path, int width, int height, const std::function<void(unsigned char*)>& readpixels)
    {
        System::Print("Writing screenshot \"" + path + "\"...");
        if (!MayWriteScreenshot(path))
        {
            System::Print("Error: Failed to write screenshot \"" + path + "\": in sandbox mode screenshots can only be written to \"" +
                          GetScreenshotFolder() + "\".");
            return false;
        }
        std::unique_ptr<Stream, StreamCloser> file;
        // The header has two bytes for each dimension, hence the limit of 65535. A size outside
        // the range leaves file null and ends in the error below.
        if (width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF)
        {
            // Lives only for this block, so it has ended before readpixels runs the caller's code.
            SandboxLift lift;
            // A missing folder fails the open with the screenshot's own line alone.
            const std::string folder = FileSystem::ExtractDir(path);
            if (folder.empty() || FileSystem::GetFileType(folder) == 2) file.reset(FileSystem::WriteFile(path));
        }
        if (!file)
        {
            System::Print("Failed to write screenshot \"" + path + "\".");
            return false;
        }
        const size_t pixelbytes = size_t(width) * size_t(height) * 3;
        std::unique_ptr<unsigned char[]> bytes;
        // The total must fit the int passed to Write; 1920 x 1080 gives 6220800 + 18 = 6220818
        // bytes. Too large a size and a failed nothrow allocation both leave bytes null. The
        // trailing parentheses zero the buffer, which the header fields not set below rely on.
        if (HeaderSize + pixelbytes <= size_t(0x7FFFFFFF)) bytes.reset(new (std::nothrow) unsigned char[HeaderSize + pixelbytes]());
        if (!bytes)
        {
            System::Print("Failed to allocate screenshot memory.");
            return false;
        }
        unsigned char* header = bytes.get();
        header[2] = 2;
        // Dimensions are stored low byte first: a width of 1920 (0x0780) becomes 0x80, 0x07.
        header[12] = static_cast<unsigned char>(width & 0xFF);
        header[13] = static_cast<unsigned char>((width >> 8) & 0xFF);
        header[14] = static_cast<unsigned char>(height & 0xFF);
        header[15] = static_cast<unsigned char>((height >> 8) & 0xFF);
        header[16] = 24;
        unsigned char* pixels = bytes.get() + HeaderSize;
        readpixels(pixels);
        // TGA stores blue first, so the first and third byte of each pixel trade places; the rows
        // are tightly packed, without padding.
        for (size_t i = 0; i < pixelbytes; i += 3) std::swap(pixels[i], pixels[i + 2]);
        const int total = int(HeaderSize + pixelbytes);
        if (file->Write(bytes.get(), total) != total)
        {
            System::Print("Failed to write screenshot \"" + path + "\".");
            return false;
        }
        // Lets the stream go before success is reported.
        file.reset();
        System::Print("Saved screenshot \"" + path + "\".");
        return true;
    }
}
