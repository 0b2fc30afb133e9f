/*
 * Holds the device-independent half of a texture: its registry, size arithmetic, .tex parsing and
 * mip streaming, while a driver's subclass does the allocation and upload. Create and CubeMap go
 * straight to Initialize; for a file, Reload validates the header and each level record, calls
 * Initialize, then keeps the stream open for pixel data. From there nextstreamlevel counts down
 * from the coarsest level, moved on by LoadNextMipmap, which PrepareBind calls as the texture gets
 * used. Static state (bound-unit table, detail, loading mode, frame streaming level, scratch bank)
 * is shared by all textures, and nothing here takes a lock.
 */
#include "graphics/texture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/bank.h"
#include "core/debug.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"
#include "filesystem/filesystem.h"
#include "graphics/graphicsdriver.h"
#include "math/math.h"
#include "window/image.h"

namespace Orvane
{
    // Mirrors each texture's boundunit field: when an entry points at a texture, that texture's
    // boundunit holds the same index. RecordBinding, Reset and the destructor keep the two sides
    // in step.
    Texture* Texture::boundunits[Texture::MaxUnits] = {};
    int Texture::framestreaminglevel = 0;
    int Texture::loadingmode = Texture::Instant;
    // -1 means no detail has been chosen yet; GetDetail replaces it with a real value on first
    // use.
    int Texture::detail = -1;
    float Texture::anisotropy = 2.0f;
    bool Texture::trilinearfiltermode = true;

    namespace
    {
        // Four magic bytes plus twelve 4-byte integers: 4 + 12 * 4 = 52. Reload compares the
        // stream position with this after parsing, and LevelOffset counts from it, so a new header
        // field has to change it too.
        constexpr int HeaderSize = 52;
        // Three integers precede each level's pixels: width, height and the byte size of one face.
        constexpr int LevelHeaderSize = 12;

        // Shared by every level read; grown, never shrunk, never freed.
        Bank* scratchbank = nullptr;

        std::string ToText(int64_t value) { return std::to_string(value); }

        // Window GUIs draw images of RGB and RGBA texture files; the texture's
        // own byte order (red first) is what images take.
        bool ReadImagePixels(const std::string& path, std::vector<unsigned char>& pixels, int& width, int& height,
                             int& bytesperpixel)
        {
            // Load hands back a reference that belongs to this function, so both exits below it
            // release the texture; the caller keeps only the copied pixels.
            Texture* texture = Texture::Load(path, 0);
            if (texture == nullptr) return false;
            const int format = texture->GetFormat();
            bytesperpixel = format == Texture::RGB ? 3 : format == Texture::RGBA ? 4 : 0;
            width = texture->GetWidth(0);
            height = texture->GetHeight(0);
            const int64_t size = int64_t(width) * int64_t(height) * bytesperpixel;
            // For formats other than RGB and RGBA bytesperpixel is 0, which ends here. The size
            // comparison makes sure the buffer allocated below is exactly as long as one face of
            // level 0.
            if (bytesperpixel == 0 || width < 1 || height < 1 || Texture::DataSize64(width, height, 1, format) != size)
            {
                texture->Release();
                return false;
            }
            pixels.resize(static_cast<size_t>(size));
            texture->GetPixels(pixels.data(), 0);
            texture->Release();
            return true;
        }

        // Installed before main: a window may load an image before any
        // texture is made.
        const bool imagereaderinstalled = (Image::SetFileReader(ReadImagePixels), true);
    }

    std::list<Texture*>& Texture::TextureList()
    {
        // Built on first use and never deleted, so textures constructed during static
        // initialization or destroyed during exit still find a valid list.
        static std::list<Texture*>* list = new std::list<Texture*>();
        return *list;
    }

    const std::list<Texture*>& Texture::GetTextureList() { return TextureList(); }

    Texture::Texture()
    {
        classid = TextureClass;
        // The iterator is kept so that the destructor can erase its entry without a search. List
        // iterators survive both other insertions and the sort in UnloadUnused.
        listposition = TextureList().insert(TextureList().end(), this);
    }

    Texture::~Texture()
    {
        TextureList().erase(listposition);
        if (!path.empty() && String::Lower(FileSystem::ExtractExt(path)) == "tex")
        {
            if (workshopid != 0)
                System::Print("Deleting texture \"" + path + "\" [" + String::ULongToString(workshopid) + "]");
            else
                System::Print("Deleting texture \"" + path + "\"");
        }
        // The whole table is searched, not just the slot in boundunit, so no entry can be left
        // pointing at a destroyed texture.
        for (Texture*& entry : boundunits)
        {
            if (entry == this) entry = nullptr;
        }
        CloseStream();
        Debug::Assert(GetRefCount() == 0);
    }

    int Texture::GetClass() { return TextureClass; }

    std::string Texture::GetClassName() { return "Texture"; }

    GraphicsDriver* Texture::GetGraphicsDriver() { return dynamic_cast<GraphicsDriver*>(driver); }

    Texture* Texture::Create(int width, int height, int format, int flags, int frames, int samples)
    {
        if (width < 1 || height < 1 || frames < 1) return nullptr;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        if (samples > graphics->GetMaxSamples()) return nullptr;
        Texture* texture = graphics->CreateTexture();
        if (texture == nullptr) return nullptr;
        // The driver is set before Initialize, so GetGraphicsDriver already works while the device
        // class allocates.
        texture->driver = graphics;
        if (!texture->Initialize(width, height, format, flags, frames, samples))
        {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    Texture* Texture::CubeMap(int size, int height, int format, int flags, int frames, int samples)
    {
        if (size < 1 || height < 1 || frames < 1) return nullptr;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Texture* texture = graphics->CreateTexture();
        if (texture == nullptr) return nullptr;
        texture->driver = graphics;
        // Initialize takes no target argument, so the target has to be in place first; CountFaces
        // relies on it to answer 6 instead of 1.
        texture->target = Cubemap;
        if (!texture->Initialize(size, size, format, flags, frames, samples))
        {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    Texture* Texture::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        if (path.empty()) return nullptr;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Asset::LoadRequest request;
        request.driver = graphics;
        request.path = path;
        request.flags = flags;
        request.workshopid = workshopid;
        request.kind = "texture";
        // Lets the shared asset code build the driver's own texture class without knowing it. The
        // driver is captured by value, so the object comes from the same driver that is stored in
        // the request.
        request.make = [graphics]() -> Asset* { return graphics->CreateTexture(); };
        return Asset::Load<Texture>(request);
    }

    // May be called repeatedly: the pointer is cleared after the release, so a second call does
    // nothing, and LoadNextMipmap takes null as the sign to reopen the file.
    void Texture::CloseStream()
    {
        if (stream == nullptr) return;
        stream->Release();
        stream = nullptr;
    }

    int64_t Texture::DataSize64(int64_t w, int64_t h, int64_t d, int format, int samples)
    {
        // A sample count of 0 means no multisampling and must still count as one sample, or every
        // size would come out as 0.
        const int64_t s = std::max(1, samples);
        // Block formats store 4x4 pixel blocks, so each side is rounded up to whole blocks. A 5x5
        // DXT1 image takes 2 * 2 = 4 blocks, or 32 bytes, and a 1x1 level still takes one full
        // block of 8.
        const int64_t blocks = ((w + 3) / 4) * ((h + 3) / 4) * d;
        switch (format)
        {
        case RGBA8: return 4 * w * h * d * s;
        case RGBA16: return 8 * w * h * d * s;
        case RGBA32: return 16 * w * h * d * s;
        case DXT1:
        case DXT1RGB: return 8 * blocks;
        case DXT3:
        case DXT5:
        case DXT5n: return 16 * blocks;
        case RGB:
        case BGR: return 3 * w * h * d * s;
        case BGRA:
        case Depth:
        case R11G11B10F: return 4 * w * h * d * s;
        case DepthCompare:
        case Intensity32:
        case EditableHeightmap: return 4 * w * h * d;
        case Alpha:
        case Intensity: return w * h * d;
        case Intensity16: return 2 * w * h * d;
        case RG: return 2 * w * h * d * s;
        default: return 0;
        }
    }

    bool Texture::IsCompressed(int format)
    {
        return format == DXT1 || format == DXT3 || format == DXT5 || format == DXT1RGB || format == DXT5n;
    }

    // Narrows the 64-bit size to int for the stream and bank calls. A size that does not fit comes
    // back as 0, not as a wrapped number. The texture's own sample count goes into the result.
    int Texture::GetDataSize(int w, int h, int d, int fmt)
    {
        int64_t size = DataSize64(w, h, d, fmt, samples);
        if (size < 0 || size > INT_MAX) return 0;
        return int(size);
    }

    int Texture::CountFaces() { return target == Cubemap ? 6 : 1; }

    // The longer side decides the length of the chain, and depth plays no part. For 256x64 the
    // candidates are 8 + 1 and 6 + 1, giving 9 levels; for a side of 300, log2 is about 8.2, so
    // the sum truncates to 9 as well.
    int Texture::CountMipmaps()
    {
        if (!mipmapped) return 1;
        float a = Math::Log2(float(width)) + 1.0f;
        float b = Math::Log2(float(height)) + 1.0f;
        return int(std::max(a, b));
    }

    int Texture::GetMultisampleMode() { return samples; }

    namespace
    {
        int MipSide(int side, int level)
        {
            // Halves the side once per level, rounds down and never goes below 1: a side of 300 at
            // level 3 is 37.5, so 37. Capping the exponent at 126 keeps the divisor a finite float
            // however large the level is.
            if (level <= 0) return std::max(1, side);
            float value = float(side) / std::ldexp(1.0f, std::min(level, 126));
            return int(std::max(value, 1.0f));
        }
    }

    int Texture::GetMipmapWidth(int level) { return MipSide(width, level); }
    int Texture::GetMipmapHeight(int level) { return MipSide(height, level); }
    int Texture::GetMipmapDepth(int level) { return MipSide(depth, level); }

    int Texture::GetMipmapSize(int level)
    {
        return GetDataSize(GetMipmapWidth(level), GetMipmapHeight(level), GetMipmapDepth(level), format);
    }

    int Texture::CountFrames() { return 1; }
    int Texture::GetWidth(int level) { return GetMipmapWidth(level); }
    int Texture::GetHeight(int level) { return GetMipmapHeight(level); }
    int Texture::GetDepth(int level) { return GetMipmapDepth(level); }
    void Texture::SetFilter(int mode) { filter = mode; }
    int Texture::GetTarget() { return target; }
    int Texture::GetFormat() { return format; }
    int Texture::GetFilter() { return filter; }

    void Texture::SetClampMode(bool u, bool v, bool w)
    {
        clamp[0] = u;
        clamp[1] = v;
        clamp[2] = w;
    }

    bool Texture::GetClampMode(int axis)
    {
        if (axis < 0 || axis > 2) return false;
        return clamp[axis];
    }

    void Texture::Draw(int x, int y, int w, int h)
    {
        GraphicsDriver* graphics = GetGraphicsDriver();
        if (graphics == nullptr) return;
        graphics->DrawImage(this, float(x), float(y), float(w), float(h));
    }

    // One buffer serves every caller, so its contents last only until the next use, and the buffer
    // pointer should be fetched after this call because a resize may move it. A request above
    // INT_MAX leaves the bank as it is, which is why callers compare GetSize with what they need
    // before writing.
    Bank* Texture::GetScratchBank(int64_t size)
    {
        if (scratchbank == nullptr) scratchbank = Bank::Create(4194304);
        if (size > scratchbank->GetSize() && size <= INT_MAX) scratchbank->Resize(int(size));
        return scratchbank;
    }

    // Keeps a texture in at most one table slot and a slot's texture aware of its unit. If A sits
    // on unit 0 and B on unit 3, recording A on 3 sets B's boundunit to -1, empties slot 0, then
    // puts A in slot 3.
    void Texture::RecordBinding(int unit)
    {
        if (unit < 0 || unit >= MaxUnits) return;
        Texture* previous = boundunits[unit];
        if (previous != nullptr && previous != this) previous->boundunit = -1;
        if (boundunit >= 0 && boundunit < MaxUnits && boundunit != unit && boundunits[boundunit] == this)
            boundunits[boundunit] = nullptr;
        boundunits[unit] = this;
        boundunit = unit;
    }

    void Texture::PrepareBind()
    {
        // Noted before the early returns, so that a fully loaded texture also counts as recently
        // used when UnloadUnused looks at it.
        lastbindtime = Time::GetCurrent();
        // Negative means there is nothing to stream. ReadMipmap also sets it to -1 during an
        // upload, so a bind made from within SetPixels stops here and does not start another read.
        if (nextstreamlevel < 0) return;
        if (loadingmode == Instant)
        {
            LoadMipmaps();
            return;
        }
        // Only a texture whose next level is coarser than the last one streamed this frame may
        // load, so the blurriest textures catch up first. Starting from 0, a texture waiting for
        // level 5 loads it and raises the mark to 5; another waiting for 4 or 5 is then held back,
        // while one waiting for 7 still loads.
        if (nextstreamlevel <= framestreaminglevel) return;
        framestreaminglevel = nextstreamlevel;
        LoadNextMipmap();
    }

    Texture* Texture::GetBoundTexture(int unit)
    {
        if (unit < 0 || unit >= MaxUnits) return nullptr;
        return boundunits[unit];
    }

    // Returns streaming, sampling and binding state to defaults but leaves path, fileoffset,
    // format, target, width and height alone; Reload still needs the path and offset after calling
    // this.
    void Texture::Reset()
    {
        lastbindtime = 0;
        CloseStream();
        nextstreamlevel = -1;
        filter = Pixel;
        if (boundunit >= 0)
        {
            if (boundunit < MaxUnits && boundunits[boundunit] == this) boundunits[boundunit] = nullptr;
            boundunit = -1;
        }
        depth = 1;
        samples = 0;
        clamp[0] = clamp[1] = clamp[2] = false;
    }

    // The file stores the finest level first, so reaching a coarse one means adding up all the
    // records before it. For a 4x4 RGBA texture, level 0 starts at 52, level 1 at 52 + 12 + 64 =
    // 128 and level 2 at 128 + 12 + 16 = 156. In a cube map each record holds six faces behind a
    // single level header.
    int64_t Texture::LevelOffset(int level)
    {
        int64_t offset = HeaderSize;
        for (int i = 0; i < level; ++i) offset += LevelHeaderSize + int64_t(CountFaces()) * GetMipmapSize(i);
        return offset;
    }

    bool Texture::Reload(int flags)
    {
        if (attachedbuffers != 0)
        {
            System::Print("Error: Texture can't be reloaded because it is currently bound to a buffer.");
            return false;
        }
        if (path.empty()) return false;
        // Level 0 sizes are at least 1 even if the fields are still 0, so an embedded texture is
        // not initialized with an empty side.
        int oldwidth = GetWidth(0);
        int oldheight = GetHeight(0);
        Reset();
        // A non-negative offset marks pixels stored raw inside another file. There is no .tex
        // header to parse at that place, so this path skips all the checks below.
        if (fileoffset >= 0) return ReadEmbedded(oldwidth, oldheight);

        // The time is read before opening but stored only once the file has opened, so a failed
        // open leaves the previous filetime in place.
        int time = FileSystem::GetFileTime(path);
        if (String::Lower(FileSystem::ExtractExt(path)) != "thb" && (flags & LoadQuiet) == 0)
        {
            if (workshopid != 0)
                System::Print("Loading texture \"" + FileSystem::StripDir(path) + "\" [" + String::ULongToString(workshopid) + "]...");
            else
                System::Print("Loading texture \"" + path + "\"...");
        }
        Stream* file = FileSystem::ReadFileEx(path, workshopid);
        if (file == nullptr) return false;
        filetime = time;
        // Until the stream is handed to the texture further down, this function owns the file, so
        // each rejection has to release it here.
        auto fail = [&](const std::string& message) {
            if (!message.empty()) System::Print(message);
            file->Release();
            return false;
        };

        char magic[4] = {1, 1, 1, 1};
        // Comparing four bytes includes the zero that ends the literal, so the file must hold T,
        // E, X and a zero byte.
        if (file->Read(magic, 4) != 4 || std::memcmp(magic, "TEX", 4) != 0)
            return fail("Error: Texture file header not found.");
        if (file->ReadInt() != 1) return fail("Error: Unsupported texture file version.");

        int fileformat = file->ReadInt();
        int filetarget = file->ReadInt();
        if (filetarget < Texture1D || filetarget > Cubemap) filetarget = Texture2D;
        int filewidth = file->ReadInt();
        int fileheight = file->ReadInt();
        int filedepth = file->ReadInt();
        int filefilter = file->ReadInt();
        bool clampu = file->ReadInt() != 0;
        bool clampv = file->ReadInt() != 0;
        bool clampw = file->ReadInt() != 0;
        // The value is not used, but it must still be read, or the level count after it would come
        // from the wrong bytes.
        file->ReadInt();
        int levels = file->ReadInt();
        if (file->GetPos() != HeaderSize) return fail("Error: Texture file is truncated.");

        // A header is checked before anything is sized from it, so that no value
        // in a file can overflow a size or ask the device for the impossible.
        if (DataSize64(1, 1, 1, fileformat) == 0)
            return fail("Error: Unsupported texture format (" + ToText(fileformat) + ").");
        if (filewidth < 1 || fileheight < 1 || filedepth < 1 || filewidth > MaxFileSize || fileheight > MaxFileSize ||
            filedepth > MaxFileSize)
            return fail("Error: Texture size (" + ToText(filewidth) + "x" + ToText(fileheight) + "x" + ToText(filedepth) +
                        ") is out of range.");
        if (filetarget == Cubemap && filewidth != fileheight)
            return fail("Error: Cube map texture faces must be square.");
        // Computed in 64 bits, because sides within MaxFileSize can still multiply past an int. At
        // 16384x16384, RGBA8 needs 1073741824 bytes and passes, while RGBA32 needs 4294967296 and
        // is refused.
        if (DataSize64(filewidth, fileheight, filedepth, fileformat) > INT_MAX)
            return fail("Error: Texture size (" + ToText(filewidth) + "x" + ToText(fileheight) + "x" + ToText(filedepth) +
                        ") is out of range.");

        // These fields are set before the walk over the levels, since CountFaces and the GetMipmap
        // functions compute from them.
        format = fileformat;
        target = filetarget;
        width = filewidth;
        height = fileheight;
        depth = filedepth;
        SetClampMode(clampu, clampv, clampw);
        int createflags = levels > 1 ? Mipmaps : 0;

        const int64_t filesize = file->GetSize();
        const int faces = CountFaces();
        // Checks every level record against the computed sizes and seeks past the pixels without
        // reading them. ReadMipmap can therefore trust its calculated offsets later and skip the
        // level headers.
        for (int i = 0; i < levels; ++i)
        {
            int expected = GetMipmapSize(i);
            int levelwidth = file->ReadInt();
            if (levelwidth != GetMipmapWidth(i))
                return fail("Error: Texture mipmap width contained in file (" + ToText(levelwidth) +
                            ") does not match calculated mipmap width (" + ToText(GetMipmapWidth(i)) + ").");
            int levelheight = file->ReadInt();
            if (levelheight != GetMipmapHeight(i))
                return fail("Error: Texture mipmap height contained in file (" + ToText(levelheight) +
                            ") does not match calculated mipmap height (" + ToText(GetMipmapHeight(i)) + ").");
            int levelsize = file->ReadInt();
            if (levelsize != expected)
                return fail("Error: Texture mipmap data size contained in file (" + ToText(levelsize) +
                            ") does not match calculated mipmap data size (" + ToText(expected) + ").");
            // Widened before multiplying: six cube faces of 1073741824 bytes each would overflow
            // an int. Once the end is known to lie within the file, the seek can go there.
            int64_t end = int64_t(file->GetPos()) + int64_t(faces) * expected;
            if (end > filesize) return fail("Error: Texture file is truncated.");
            file->Seek(int(end));
        }

        if (!Initialize(filewidth, fileheight, fileformat, createflags, 1, 0))
        {
            System::Print("Error: Failed to intialize texture.");
            file->Release();
            Reset();
            return false;
        }
        filter = filefilter;
        // Ownership passes to the texture here. The failure below therefore does not release the
        // file; CloseStream does that on a later Reset or in the destructor.
        stream = file;
        if (levels != CountMipmaps())
        {
            System::Print("Error: Texture mipmap count (" + ToText(levels) + ") does not match calculated mipmap count (" +
                          ToText(CountMipmaps()) + ").");
            return false;
        }
        // Streaming starts at the coarsest level, which is last in the file. In the modes other
        // than Instant a single level is read now and the rest follow as the texture is bound.
        nextstreamlevel = levels - 1;
        if (loadingmode == Instant)
            LoadMipmaps();
        else
            LoadNextMipmap();
        return true;
    }

    // Reads raw RGBA8 levels lying back to back from fileoffset, each a square block whose side
    // starts at the old width and halves down to 1. A width of 64 gives seven blocks, of sides 64,
    // 32, 16, 8, 4, 2 and 1.
    bool Texture::ReadEmbedded(int oldwidth, int oldheight)
    {
        if (!Initialize(oldwidth, oldheight, RGBA8, 0, 1, 0)) return false;
        Stream* file = FileSystem::ReadFileEx(path, workshopid);
        if (file == nullptr) return false;
        file->Seek(fileoffset);
        int side = oldwidth;
        for (int level = 0; side >= 1; ++level)
        {
            // Widened before multiplying, as a side above 23170 would push the byte count past
            // INT_MAX.
            int64_t bytes = int64_t(side) * side * 4;
            if (bytes > INT_MAX) break;
            // The device reads a whole level, which for a non-square image is
            // more than the square block the file holds.
            int64_t needed = std::max<int64_t>(bytes, GetMipmapSize(level));
            Bank* scratch = GetScratchBank(needed);
            if (scratch->GetSize() < needed) break;
            // Clears the whole level first, since the shared bank still holds earlier data. For a
            // 64x128 image the file block fills 16384 of the 32768 bytes, and the rest is uploaded
            // as zeros.
            std::memset(scratch->GetBuffer(), 0, size_t(needed));
            file->Read(scratch->GetBuffer(), int(bytes));
            SetPixels(scratch->GetBuffer(), level, 0, 0);
            // The smallest block has been read; halving a side of 1 would give 0.
            if (side == 1) break;
            side /= 2;
        }
        file->Release();
        width = oldwidth;
        height = oldheight;
        filter = Smooth;
        return true;
    }

    void Texture::ReadMipmap(int level)
    {
        if (stream == nullptr || level < 0) return;
        // Points at the pixels behind the level's own header, which Reload has already compared
        // with the computed sizes.
        int64_t offset = LevelOffset(level) + LevelHeaderSize;
        if (offset > INT_MAX) return;
        int size = GetMipmapSize(level);
        int saved = nextstreamlevel;
        // Streaming is switched off for the duration of the upload: should SetPixels bind the
        // texture, PrepareBind returns at once and cannot move the stream or overwrite the scratch
        // bank midway. Both exits below restore the saved level.
        nextstreamlevel = -1;
        stream->Seek(int(offset));
        Bank* scratch = GetScratchBank(size);
        if (scratch->GetSize() < size)
        {
            nextstreamlevel = saved;
            return;
        }
        // Faces follow one another with nothing in between, so one seek before the loop serves
        // them all.
        for (int face = 0; face < CountFaces(); ++face)
        {
            int got = stream->Read(scratch->GetBuffer(), size);
            // A file that shrank since it was checked leaves zeros, not stale bytes.
            if (got < size) std::memset(scratch->GetBuffer() + std::max(got, 0), 0, size_t(size - std::max(got, 0)));
            SetPixels(scratch->GetBuffer(), level, 0, face);
        }
        nextstreamlevel = saved;
    }

    void Texture::LoadNextMipmap()
    {
        // Levels finer than the detail setting are not read, but a short chain keeps at least its
        // coarsest level. With 9 levels and a detail of 2, levels 8 down to 2 load and
        // nextstreamlevel rests at 1. If the detail is later lowered to 0, streaming picks up from
        // there.
        int finest = std::min(CountMipmaps() - 1, GetDetail());
        if (nextstreamlevel < finest) return;
        // The stream may have been closed when the chain was finished, so it is reopened if a
        // level is wanted again after a detail change or an unload.
        if (stream == nullptr) stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr) return;
        ReadMipmap(nextstreamlevel);
        --nextstreamlevel;
        // In Managed mode the file stays open, since UnloadUnused may drop the levels and have
        // them streamed again.
        if (nextstreamlevel < finest && loadingmode != Managed) CloseStream();
    }

    void Texture::LoadMipmaps()
    {
        int finest = std::min(CountMipmaps() - 1, GetDetail());
        while (nextstreamlevel > finest - 1)
        {
            int before = nextstreamlevel;
            LoadNextMipmap();
            // The stream is null when the file could not be opened, or when the last wanted level
            // closed it. An unchanged level means no progress was made, and without this test the
            // loop would not end.
            if (stream == nullptr || nextstreamlevel == before) break;
        }
    }

    void Texture::UnloadMipmaps()
    {
        if (!mipmapped) return;
        int count = CountMipmaps();
        for (int frame = 0; frame < CountFrames(); ++frame)
            for (int face = 0; face < CountFaces(); ++face)
                for (int level = 0; level < count; ++level) FreeMipmap(level);
        // Back to the coarsest level, so the next binds stream the chain in again.
        nextstreamlevel = count - 1;
    }

    void Texture::SetLoadingMode(int mode)
    {
        if (mode < Instant || mode > Managed) return;
        loadingmode = mode;
    }

    int Texture::GetLoadingMode() { return loadingmode; }

    int Texture::GetDetail()
    {
        if (detail == -1)
        {
            GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
            // The result is cached, including the 0 stored when there is no driver, so the vendor
            // is asked once at most and a driver created later does not alter the choice.
            detail = (graphics != nullptr && graphics->DetectVendor() == 3) ? 2 : 0;
        }
        return detail;
    }

    void Texture::SetDetail(int value)
    {
        // Level 0 is the finest there is: a negative detail would stream
        // levels below it and give the GL a negative base level.
        value = std::max(value, 0);
        // Compared with the stored value so that choosing a detail never starts a driver.
        if (value == detail) return;
        detail = value;
        for (Texture* texture : TextureList())
        {
            // Without a path the pixels exist only on the device and could not be read back after
            // being freed, so such textures keep every level.
            if (!texture->mipmapped || texture->path.empty()) continue;
            int count = texture->CountMipmaps();
            // At least the coarsest level survives: with 9 levels and a value of 2, levels 0 and 1
            // are freed; with 2 levels and a value of 5, only level 0 is.
            int limit = std::min(value, count - 1);
            for (int frame = 0; frame < texture->CountFrames(); ++frame)
                for (int face = 0; face < texture->CountFaces(); ++face)
                    for (int k = 0; k < limit; ++k) texture->FreeMipmap(k);
            // A texture still streaming towards the kept level goes on from
            // where it is: the coarser levels it has not read yet are still
            // to come, and jumping past them would leave them empty for good.
            if (limit > 0) texture->nextstreamlevel = std::max(texture->nextstreamlevel, limit);
        }
    }

    void Texture::SetAnisotropy(float value) { anisotropy = value; }
    float Texture::GetAnisotropy() { return anisotropy; }

    float Texture::GetMaxAnisotropy()
    {
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        // Without a driver the answer is 1, which means no anisotropic filtering.
        return graphics != nullptr ? graphics->maxanisotropy : 1.0f;
    }

    void Texture::SetTrilinearFilterMode(bool mode) { trilinearfiltermode = mode; }
    bool Texture::GetTrilinearFilterMode() { return trilinearfiltermode; }
    void Texture::SetFrameStreamingLevel(int level) { framestreaminglevel = level; }
    int Texture::GetFrameStreamingLevel() { return framestreaminglevel; }

    void Texture::UnloadUnused()
    {
        if (loadingmode != Managed) return;
        std::list<Texture*>& list = TextureList();
        // Sorts the shared list itself, least recently bound first, so after this the list is no
        // longer in creation order. Textures not bound since their last Reset have time 0 and come
        // to the front.
        list.sort([](const Texture* a, const Texture* b) { return a->lastbindtime < b->lastbindtime; });
        int now = Time::GetCurrent();
        for (Texture* texture : list)
        {
            if (!texture->mipmapped || texture->path.empty()) continue;
            // Thanks to the sort, every texture after the first recent one is at least as recent,
            // so the loop can stop. At time 10000, one last bound at 6000 is unloaded, while one
            // bound at 7000 is exactly 3000 old and ends the loop.
            if (now - texture->lastbindtime <= UnloadDelay) break;
            texture->UnloadMipmaps();
        }
    }
}
