/*
 * Keeps one GL texture object in step with a texture's format, size, mipmap levels and sampling
 * settings. Initialize checks the request against the device, makes the GL name and gives each
 * level and face storage through SetPixels with no data; later SetPixels calls fill that storage
 * and GetPixels reads it back. Two format tables translate the engine's formats for upload and
 * download. Most work goes through Bind(0), which also writes the sampling state, so unit 0 is the
 * working unit and is left active. Target and depth must be set before Initialize, because its
 * checks read them.
 */
#include "drivers/opengl/opengltexture.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/bank.h"
#include "core/debug.h"
#include "core/system.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/rendercamera.h"
#include "math/math.h"

namespace Orvane
{
    namespace
    {
        // Rounds the base-2 logarithm to a whole exponent and raises it again: 256 gives 8 and
        // returns to 256, while 300 gives about 8.23, returns to 256 and fails. Values below 1 are
        // turned away first, as they have no usable logarithm.
        bool PowerOfTwo(int value)
        {
            if (value < 1) return false;
            return int(std::lround(std::pow(2.0, std::round(Math::Log2(float(value)))))) == value;
        }

        // Plain Depth can be multisampled but DepthCompare can't, so Initialize refuses a
        // multisampled compare texture.
        bool Multisamplable(int format)
        {
            return format == Texture::RGBA8 || format == Texture::RGBA16 || format == Texture::RGBA32 ||
                   format == Texture::R11G11B10F || format == Texture::Depth;
        }
    }

    // Fills in the internal format, client pixel layout, component type and compressed flag; an
    // unknown format returns false and leaves the output untouched.
    bool OpenGLTexture::GetUploadFormat(int format, GLFormat& out)
    {
        switch (format)
        {
        case RGBA8: out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false}; return true;
        case RGBA16: out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false}; return true;
        case RGBA32: out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, false}; return true;
        // The pixel layout and type of a compressed format matter only when a level is specified
        // without data, since GL then takes the ordinary glTexImage2D path and still wants a valid
        // pair.
        case DXT1: out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true}; return true;
        case DXT3: out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true}; return true;
        case DXT5:
        case DXT5n: out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true}; return true;
        case RGB: out = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, false}; return true;
        case DXT1RGB: out = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true}; return true;
        // Only the client byte order differs here: GL reorders the channels on upload, and shaders
        // see red first.
        case BGR: out = {GL_RGBA8, GL_BGR, GL_UNSIGNED_BYTE, false}; return true;
        case BGRA: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false}; return true;
        case Depth:
        case DepthCompare: out = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, false}; return true;
        // Four bytes a texel, as the format's data size counts them.
        case R11G11B10F: out = {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, false}; return true;
        // A core profile has no alpha textures: one red channel, swizzled at Bind.
        case Alpha: out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false}; return true;
        case Intensity: out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false}; return true;
        // Normalized 16 bits: a terrain's heights come back exactly as stored.
        case Intensity16: out = {GL_R16, GL_RED, GL_UNSIGNED_SHORT, false}; return true;
        case Intensity32: out = {GL_R32F, GL_RED, GL_FLOAT, false}; return true;
        // Stored as floats but exchanged as 16-bit integers, which GL normalizes: 65535 uploads as
        // 1.0 and 0 as 0.0.
        case EditableHeightmap: out = {GL_R32F, GL_RED, GL_UNSIGNED_SHORT, false}; return true;
        case RG: out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false}; return true;
        // An integer texture needs the _INTEGER layout; GL rejects GL_RED for it, and the values
        // are not normalized.
        case R32UI: out = {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, false}; return true;
        default: return false;
        }
    }

    // The internal format stays 0 because a read never names it. Pixel layout and type match the
    // upload table for uncompressed formats, so data read from a level can be passed back to
    // SetPixels unchanged.
    bool OpenGLTexture::GetDownloadFormat(int format, GLFormat& out)
    {
        switch (format)
        {
        case Depth:
        case DepthCompare: out = {0, GL_DEPTH_COMPONENT, GL_FLOAT, false}; return true;
        case Intensity:
        case Alpha: out = {0, GL_RED, GL_UNSIGNED_BYTE, false}; return true;
        case Intensity16:
        case EditableHeightmap: out = {0, GL_RED, GL_UNSIGNED_SHORT, false}; return true;
        case Intensity32: out = {0, GL_RED, GL_FLOAT, false}; return true;
        case RGB: out = {0, GL_RGB, GL_UNSIGNED_BYTE, false}; return true;
        case RGBA8: out = {0, GL_RGBA, GL_UNSIGNED_BYTE, false}; return true;
        case R32UI: out = {0, GL_RED_INTEGER, GL_UNSIGNED_INT, false}; return true;
        // Every format a texture can hold reads back in its own layout, so that
        // a script's GetPixels never ends the program.
        case RGBA16: out = {0, GL_RGBA, GL_HALF_FLOAT, false}; return true;
        case RGBA32: out = {0, GL_RGBA, GL_FLOAT, false}; return true;
        case BGR: out = {0, GL_BGR, GL_UNSIGNED_BYTE, false}; return true;
        case BGRA: out = {0, GL_BGRA, GL_UNSIGNED_BYTE, false}; return true;
        case R11G11B10F: out = {0, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, false}; return true;
        case RG: out = {0, GL_RG, GL_UNSIGNED_BYTE, false}; return true;
        case DXT1RGB:
        case DXT1:
        case DXT3:
        case DXT5:
        // Compressed blocks are fetched as they are stored, so there is no pixel layout or type to
        // give.
        case DXT5n: out = {0, 0, 0, true}; return true;
        default: return false;
        }
    }

    OpenGLTexture::OpenGLTexture() = default;

    OpenGLTexture::~OpenGLTexture()
    {
        OpenGLTexture::Reset();
        if (name != 0) glDeleteTextures(1, &name);
        name = 0;
    }

    // Returns 0 for a target GL has no texture for here; Bind, SetFilter and BuildMipmaps treat
    // that as nothing to work on.
    unsigned int OpenGLTexture::GetGLTarget()
    {
        switch (target)
        {
        case Texture2D: return samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        case Cubemap: return GL_TEXTURE_CUBE_MAP;
        case Texture3D: return GL_TEXTURE_3D;
        default: return 0;
        }
    }

    // Rows are tightly packed in both directions. A 3-pixel RGB row is 9 bytes, but under GL's
    // default alignment of 4 it would be taken as 12 and the following rows would shift. This is
    // context state, so it is set before each transfer.
    void OpenGLTexture::SetPixelStore(int rowlength)
    {
        glPixelStorei(GL_PACK_ROW_LENGTH, rowlength);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowlength);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }

    // Reports only the change in a level's size to the driver's memory total: specifying a
    // 65536-byte level adds 65536, specifying it again at that size adds 0, and a size of 0 takes
    // it all back. The recorded sizes are what Reset later subtracts.
    void OpenGLTexture::AccountLevel(int level, int64_t bytes)
    {
        if (level < 0) return;
        if (int(levelsizes.size()) < level + 1) levelsizes.resize(size_t(level) + 1, 0);
        GraphicsDriver* graphics = GetGraphicsDriver();
        if (graphics != nullptr) graphics->AddGraphicsMemory(bytes - levelsizes[size_t(level)]);
        levelsizes[size_t(level)] = int(bytes);
    }

    void OpenGLTexture::FinishGL()
    {
        OpenGLGraphicsDriver* graphics = dynamic_cast<OpenGLGraphicsDriver*>(GetGraphicsDriver());
        if (graphics != nullptr)
            graphics->Finish();
        else
            glFinish();
    }

    // Tests format, target and size against the device without creating anything. It reads the
    // target and depth members, not parameters, so both must already hold their final values.
    bool OpenGLTexture::FitsDevice(int w, int h, int fmt, int smp)
    {
        GLFormat gl;
        if (!GetUploadFormat(fmt, gl)) return false;
        OpenGLGraphicsDriver* graphics = dynamic_cast<OpenGLGraphicsDriver*>(GetGraphicsDriver());
        // GL does not allow depth formats on three-dimensional textures.
        if (target == Texture3D && gl.pixel == GL_DEPTH_COMPONENT) return false;
        if (gl.compressed)
        {
            if (target == Texture3D || smp > 0) return false;
            if (graphics != nullptr && !graphics->IsExtensionSupported("GL_EXT_texture_compression_s3tc")) return false;
        }
        switch (target)
        {
        case Texture2D:
        {
            int limit = GetOpenGLInteger(GL_MAX_TEXTURE_SIZE);
            return w <= limit && h <= limit;
        }
        case Cubemap:
        {
            int limit = GetOpenGLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
            // GL requires cube faces to be square, so one side is enough to compare with the
            // limit.
            return w == h && w <= limit;
        }
        case Texture3D:
        {
            int limit = GetOpenGLInteger(GL_MAX_3D_TEXTURE_SIZE);
            return w <= limit && h <= limit && depth <= limit;
        }
        // One-dimensional textures have no place in the renderer.
        default: return false;
        }
    }

    // The fields are assigned before the checks, since CountMipmaps and the level sizes work from
    // the members; after a false return they therefore describe the refused request, not usable
    // storage.
    bool OpenGLTexture::Initialize(int w, int h, int fmt, int flags, int frameCount, int smp)
    {
        format = fmt;
        width = w;
        height = h;
        samples = smp;
        if (frameCount < 1) return false;
        frames = frameCount;
        mipmapped = false;
        if ((flags & Mipmaps) != 0)
        {
            // A multisampled texture has no mipmap chain, and a chain is kept only for
            // power-of-two sides: 512 x 256 passes, 512 x 300 fails.
            if (smp > 0 || !PowerOfTwo(w) || !PowerOfTwo(h)) return false;
            mipmapped = true;
        }
        if (smp > 0 && !Multisamplable(fmt)) return false;
        // Whatever a caller or a file asks for, GL is only given what it accepts.
        if (w < 1 || h < 1 || depth < 1 || !FitsDevice(w, h, fmt, smp)) return false;
        // An existing name is reused, so initializing again replaces the storage of the same GL
        // object.
        if (name == 0) glGenTextures(1, &name);
        Bind(0);
        // GL keeps one image per level and face whatever the frame count, so
        // each is specified once: a count nothing uses costs nothing.
        for (int face = 0; face < CountFaces(); ++face)
            for (int level = 0; level < CountMipmaps(); ++level) SetPixels(nullptr, level, 0, face);
        return true;
    }

    // Null pixels reserve storage with undefined contents. The bound texture on the active unit is
    // the one changed, so the caller binds first.
    void OpenGLTexture::Specify(unsigned int gltarget, int level, int w, int h, int d, const void* pixels, const GLFormat& gl)
    {
        if (gltarget == GL_TEXTURE_3D)
        {
            glTexImage3D(GL_TEXTURE_3D, level, GLint(gl.internal), w, h, d, 0, gl.pixel, gl.type, pixels);
            return;
        }
        // Compressed data needs its own call with an exact byte size; without data the general
        // call below reserves the level.
        if (gl.compressed && pixels != nullptr)
        {
            glCompressedTexImage2D(gltarget, level, gl.internal, w, h, 0, GetMipmapSize(level), pixels);
            return;
        }
        glTexImage2D(gltarget, level, GLint(gl.internal), w, h, 0, gl.pixel, gl.type, pixels);
    }

    // Replaces a whole level of one face, or just reserves it when pixels is null. The data must
    // be tightly packed in the upload table's layout. A level or face out of range is ignored, and
    // frame plays no part.
    void OpenGLTexture::SetPixels(const void* pixels, int level, int frame, int face)
    {
        if (level < 0 || level >= CountMipmaps() || face < 0 || face >= CountFaces()) return;
        int w = GetMipmapWidth(level);
        int h = GetMipmapHeight(level);
        int d = GetMipmapDepth(level);
        // A value of 0 or more means the finest levels are still held back from sampling (see the
        // base level in Bind), so the streamed levels are loaded before one is replaced.
        if (stream != nullptr && nextstreamlevel >= 0) LoadMipmaps();
        GLFormat gl;
        if (!GetUploadFormat(format, gl))
            Debug::Error("Called SetPixels() with incompatible texture format " + std::to_string(format) + ".");
        AccountLevel(level, GetDataSize(w, h, d, format));

        // The upload borrows unit 0; the texture found there is bound again at the end so that a
        // caller in the middle of drawing keeps its binding.
        Texture* previous = GetBoundTexture(0);
        Bind(0);
        SetPixelStore(w);
        CheckOpenGLError();
        switch (GetGLTarget())
        {
        case GL_TEXTURE_CUBE_MAP:
            if (w > GetOpenGLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE) || h > GetOpenGLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE))
                return;
            // GL numbers the face targets consecutively from positive X, so face 3 is negative Y.
            Specify(GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face), level, w, h, d, pixels, gl);
            break;
        case GL_TEXTURE_2D: Specify(GL_TEXTURE_2D, level, w, h, d, pixels, gl); break;
        case GL_TEXTURE_3D: Specify(GL_TEXTURE_3D, level, w, h, d, pixels, gl); break;
        case GL_TEXTURE_2D_MULTISAMPLE:
            // Multisampled storage takes no client data, so pixels is ignored. GL_TRUE asks for
            // the same sample positions in every texel.
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, gl.internal, w, h, GL_TRUE);
            break;
        default: break;
        }
        CheckOpenGLError();
        FinishGL();
        if (previous != nullptr && previous != this) previous->Bind(0);
    }

    // Reads one whole level of one face into the caller's buffer, which must be large enough for
    // the level in the download table's layout, with rows tightly packed.
    void OpenGLTexture::GetPixels(void* buffer, int level, int frame, int face)
    {
        if (buffer == nullptr || level < 0 || level >= CountMipmaps() || face < 0 || face >= CountFaces()) return;
        usedoutsidecamera = true;
        int w = GetMipmapWidth(level);
        // Completes a chain that is only partly streamed in: with 9 levels, values 0 to 7 trigger
        // the load, while -1 means nothing is pending.
        if (nextstreamlevel >= 0 && nextstreamlevel < CountMipmaps() - 1) LoadMipmaps();
        GLFormat gl;
        if (!GetDownloadFormat(format, gl)) Debug::Error("Unknown pixel format.");
        unsigned int gltarget = GetGLTarget();
        // GL has no call that reads texels straight out of a multisampled texture.
        if (gltarget == 0 || gltarget == GL_TEXTURE_2D_MULTISAMPLE)
        {
            System::Print("Error: Texture pixels can't be read from a multisampled texture.");
            return;
        }
        if (gltarget == GL_TEXTURE_CUBE_MAP) gltarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face);
        Texture* previous = GetBoundTexture(0);
        Bind(0);
        SetPixelStore(w);
        if (gl.compressed)
            glGetCompressedTexImage(gltarget, level, buffer);
        else
            glGetTexImage(gltarget, level, gl.pixel, gl.type, buffer);
        CheckOpenGLError();
        if (previous != nullptr && previous != this) previous->Bind(0);
    }

    // Writes one texel of a two-dimensional texture and lets GL convert it to the stored format.
    // Each component is cut to its low byte, so 255 is full strength but 256 becomes 0. The
    // texture stays bound to unit 0 afterwards.
    void OpenGLTexture::SetPixel(int x, int y, int r, int g, int b, int a, int level)
    {
        if (level < 0 || level >= CountMipmaps() || GetGLTarget() != GL_TEXTURE_2D) return;
        if (x < 0 || y < 0 || x >= GetMipmapWidth(level) || y >= GetMipmapHeight(level)) return;
        // Compressed, depth and integer storage can't take a single RGBA byte texel; GL would
        // raise an error.
        if (IsCompressed(format) || format == Depth || format == DepthCompare || format == R32UI) return;
        unsigned char texel[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
        Bind(0);
        SetPixelStore(GetMipmapWidth(level));
        glTexSubImage2D(GL_TEXTURE_2D, level, x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        CheckOpenGLError();
    }

    // The 16-bit value goes to the red channel normalized, so 65535 is 1.0 and 32768 about 0.5;
    // this keeps height precision that the byte version would lose.
    void OpenGLTexture::SetPixel(int x, int y, unsigned short value, int level)
    {
        if (level < 0 || level >= CountMipmaps() || GetGLTarget() != GL_TEXTURE_2D) return;
        if (x < 0 || y < 0 || x >= GetMipmapWidth(level) || y >= GetMipmapHeight(level)) return;
        if (IsCompressed(format) || format == Depth || format == DepthCompare || format == R32UI) return;
        Bind(0);
        SetPixelStore(GetMipmapWidth(level));
        glTexSubImage2D(GL_TEXTURE_2D, level, x, y, 1, 1, GL_RED, GL_UNSIGNED_SHORT, &value);
        CheckOpenGLError();
    }

    void OpenGLTexture::FreeMipmap(int level)
    {
        if (level < 0 || level >= CountMipmaps() || name == 0) return;
        Bind(0);
        // The level's recorded size drops to 0, which hands its bytes back to the driver's total.
        AccountLevel(level, 0);
        GLFormat gl;
        if (!GetUploadFormat(format, gl)) return;
        // Zero-sized storage in the level's own layout, so that depth and
        // integer formats are not given a colour layout GL refuses.
        switch (GetGLTarget())
        {
        case GL_TEXTURE_CUBE_MAP:
            // Each face has its own image at this level, so all six must be emptied.
            for (unsigned face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GLint(gl.internal), 0, 0, 0, gl.pixel, gl.type,
                             nullptr);
            break;
        case GL_TEXTURE_2D:
            glTexImage2D(GL_TEXTURE_2D, level, GLint(gl.internal), 0, 0, 0, gl.pixel, gl.type, nullptr);
            break;
        case GL_TEXTURE_3D:
            glTexImage3D(GL_TEXTURE_3D, level, GLint(gl.internal), 0, 0, 0, 0, gl.pixel, gl.type, nullptr);
            break;
        default: break;
        }
        CheckOpenGLError();
    }

    // Sets parameters on whatever is bound to the active unit, so the caller must have selected
    // the unit and bound this texture there.
    void OpenGLTexture::ApplyFilter(bool trilinear)
    {
        unsigned int gltarget = GetGLTarget();
        if (filter == Smooth)
        {
            GLint minification = GL_LINEAR;
            // A mipmap filter on a texture without a chain would make it incomplete in GL, so
            // mipmapped decides before trilinear does.
            if (mipmapped) minification = trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER, minification);
            glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            return;
        }
        glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    // Binds the texture to a unit and rewrites its sampling state each time, so changes to
    // clamping, anisotropy or streaming progress made on the members take effect at the next bind.
    // Unit 0 is active again on return, which callers that go on to edit the texture through unit
    // 0 rely on.
    void OpenGLTexture::Bind(int unit)
    {
        if (unit < 0 || unit >= MaxUnits)
        {
            System::Print("Error: Texture unit " + std::to_string(unit) + " is out of range.");
            return;
        }
        // A camera drawing into this texture is refreshed only while the
        // texture is in use by some camera's frame.
        uint64_t frame = 0;
        RenderCamera* camera = RenderCamera::GetCurrent();
        if (camera != nullptr && camera->GetWorldFrame(frame)) lastbindframe = int(frame);
        PrepareBind();
        unsigned int gltarget = GetGLTarget();
        glActiveTexture(GL_TEXTURE0 + unsigned(unit));
        if (gltarget != 0) glBindTexture(gltarget, name);
        RecordBinding(unit);
        if (gltarget == 0 || name == 0)
        {
            glActiveTexture(GL_TEXTURE0);
            return;
        }
        // Multisampled textures have no filter or wrap state, and GL raises an error when it is
        // set; the wrap modes below are guarded in the same way.
        if (samples == 0)
        {
            ApplyFilter(trilinearfiltermode || target == Cubemap);
            GraphicsDriver* graphics = GetGraphicsDriver();
            float maximum = graphics != nullptr ? graphics->maxanisotropy : 1.0f;
            // The wanted value is held between 1 and the device's maximum: 16 on a device that
            // allows 8 becomes 8, and 0 becomes 1. With anisotropic off, 1 is written to undo an
            // earlier setting.
            if (filter == Smooth && mipmapped && maximum > 1.0f && gltarget == GL_TEXTURE_2D)
                glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                anisotropic ? std::min(std::max(anisotropy, 1.0f), maximum) : 1.0f);
        }
        // Sampling then yields a comparison result instead of a depth: the test passes where the
        // reference is less than or equal to the stored depth.
        if (format == DepthCompare)
        {
            glTexParameteri(gltarget, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(gltarget, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        if (target == Cubemap) glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        if ((gltarget == GL_TEXTURE_2D) || gltarget == GL_TEXTURE_CUBE_MAP)
        {
            // Starts from the identity so that a format change leaves no old mapping behind.
            // Intensity formats read as (r, r, r, 1), Alpha as (1, 1, 1, r), and DXT5n swaps red
            // with alpha.
            GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            if (format == Intensity || format == Intensity16 || format == Intensity32 || format == R32UI)
                swizzle[1] = swizzle[2] = GL_RED, swizzle[3] = GL_ONE;
            else if (format == Alpha)
                swizzle[0] = swizzle[1] = swizzle[2] = GL_ONE, swizzle[3] = GL_RED;
            else if (format == DXT5n)
                swizzle[0] = GL_ALPHA, swizzle[3] = GL_RED;
            glTexParameteriv(gltarget, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        if (samples == 0)
        {
            glTexParameteri(gltarget, GL_TEXTURE_WRAP_S, clamp[0] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
            glTexParameteri(gltarget, GL_TEXTURE_WRAP_T, clamp[1] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
            glTexParameteri(gltarget, GL_TEXTURE_WRAP_R, clamp[2] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        }
        // Sampling starts at the finest level already loaded: with nextstreamlevel at 3, levels 0
        // to 3 are skipped and 4 is the base; at -1 the base is 0.
        if (mipmapped) glTexParameteri(gltarget, GL_TEXTURE_BASE_LEVEL, nextstreamlevel + 1);
        glActiveTexture(GL_TEXTURE0);
        CheckOpenGLError();
    }

    // The mode is always remembered, but GL is told at once only when the texture is bound to a
    // unit; otherwise the next Bind applies it.
    void OpenGLTexture::SetFilter(int mode)
    {
        filter = mode;
        if (samples != 0 || boundunit < 0 || name == 0 || GetGLTarget() == 0) return;
        glActiveTexture(GL_TEXTURE0 + unsigned(boundunit));
        ApplyFilter(true);
        glActiveTexture(GL_TEXTURE0);
        CheckOpenGLError();
    }

    // Derives the smaller levels from level 0 on the GPU. Returns false, changing nothing, for
    // sides that aren't powers of two, multisampled or nameless textures, and formats that are
    // compressed, integer or depth.
    bool OpenGLTexture::BuildMipmaps()
    {
        if (!PowerOfTwo(width) || !PowerOfTwo(height) || samples > 0 || name == 0 || GetGLTarget() == 0) return false;
        if (IsCompressed(format) || format == R32UI || format == Depth || format == DepthCompare) return false;
        Bind(0);
        if (!mipmapped)
        {
            mipmapped = true;
            // Level 0 holds the image the others are made from, so only levels from 1 up are given
            // new storage.
            for (int face = 0; face < CountFaces(); ++face)
                for (int level = 1; level < CountMipmaps(); ++level) SetPixels(nullptr, level, 0, face);
        }
        // This bind runs with mipmapped set, so it writes the base level, which is where
        // glGenerateMipmap starts reading.
        Bind(0);
        glGenerateMipmap(GetGLTarget());
        CheckOpenGLError();
        // Turns filtering to Smooth even if it was set otherwise, since the other filter samples
        // no mipmap levels.
        SetFilter(Smooth);
        return true;
    }

    // Returns the recorded memory to the driver and deletes the GL object. Clearing the sizes and
    // the name means a second call, such as the destructor's, subtracts and deletes nothing twice.
    void OpenGLTexture::Reset()
    {
        GraphicsDriver* graphics = GetGraphicsDriver();
        for (int bytes : levelsizes)
        {
            if (graphics != nullptr) graphics->AddGraphicsMemory(-int64_t(bytes));
        }
        levelsizes.clear();
        if (name != 0)
        {
            glDeleteTextures(1, &name);
            FinishGL();
            name = 0;
        }
        // The name is made again by the next Initialize.
        lastbindtime = 0;
        Texture::Reset();
    }

    Asset* OpenGLTexture::Copy()
    {
        OpenGLTexture* copy = new OpenGLTexture();
        copy->driver = driver;
        copy->path = path;
        copy->filter = filter;
        copy->anisotropic = anisotropic;
        // Target and depth go in before Initialize, which takes its device limits and face count
        // from them rather than from arguments.
        copy->target = target;
        copy->depth = depth;
        // The copy is returned even when its storage was refused. A multisampled copy gets storage
        // but no contents, because GetPixels can't read such a texture.
        if (!copy->Initialize(width, height, format, mipmapped ? Mipmaps : 0, frames, samples) || samples > 0) return copy;
        // The frame is ignored by GL: one copy of each level is the whole texture.
        for (int level = 0; level < CountMipmaps(); ++level)
        {
            int64_t size = GetMipmapSize(level);
            // R32UI is sized here at 4 bytes a texel: a 64 x 64 level of depth 1 takes 16384
            // bytes.
            if (format == R32UI) size = int64_t(4) * GetMipmapWidth(level) * GetMipmapHeight(level) * GetMipmapDepth(level);
            // A bank's size is an int, so a level that is empty or larger than INT_MAX bytes is
            // passed over.
            if (size <= 0 || size > INT_MAX) continue;
            Bank* bank = Bank::Create(int(size));
            // The texels travel through client memory, with a temporary bank per level that is
            // released before the next one is made.
            GetPixels(bank->GetBuffer(), level, 0, 0);
            copy->SetPixels(bank->GetBuffer(), level, 0, 0);
            bank->Release();
        }
        copy->filter = filter;
        return copy;
    }
}
