#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/asset.h"

namespace Orvane
{
    class Bank;
    class GraphicsDriver;
    class Stream;

    // A 1D, 2D, 3D or cube-map image with an optional mip chain, created in code
    // or read from a .tex file whose levels stream in coarsest first. The device
    // class behind it allocates, uploads, downloads and binds.
    class Texture : public Asset
    {
    public:
        // Targets.
        static constexpr int Texture1D = 1;
        static constexpr int Texture2D = 2;
        static constexpr int Texture3D = 3;
        static constexpr int Cubemap = 4;

        // Pixel formats.
        static constexpr int RGBA8 = 1;
        static constexpr int RGBA = 1;
        static constexpr int RGBA16 = 2;
        static constexpr int RGBA32 = 3;
        static constexpr int DXT1 = 4;
        static constexpr int DXT3 = 5;
        static constexpr int DXT5 = 6;
        static constexpr int RGB = 7;
        static constexpr int DXT1RGB = 8;
        static constexpr int BGR = 10;
        static constexpr int BGRA = 11;
        static constexpr int Depth = 12;
        static constexpr int DepthCompare = 16;
        static constexpr int R11G11B10F = 17;
        static constexpr int Alpha = 18;
        static constexpr int Intensity = 19;
        static constexpr int DXT5n = 20;
        static constexpr int Intensity16 = 21;
        static constexpr int Intensity32 = 22;
        static constexpr int EditableHeightmap = 23;
        static constexpr int RG = 24;
        static constexpr int R32UI = 25;

        // Filters and creation flags.
        static constexpr int Pixel = 0;
        static constexpr int Smooth = 1;
        static constexpr int Mipmaps = 2;

        // Loading modes.
        static constexpr int Instant = 0;
        static constexpr int Deferred = 1;
        static constexpr int Managed = 2;

        // Material texture slots.
        static constexpr int Diffuse = 0;
        static constexpr int Normal = 1;
        static constexpr int Specular = 2;
        static constexpr int Displacement = 3;
        static constexpr int Reflection = 4;
        static constexpr int Emission = 5;
        static constexpr int Lightmap = 3;
        static constexpr int Ambient = 7;
        static constexpr int Refraction = 8;

        // Size of the bound-unit table.
        static constexpr int MaxUnits = 32;
        // Largest side a .tex header may declare; the device refuses anything its
        // own limits do not allow as well.
        static constexpr int MaxFileSize = 16384;
        // A texture not bound for longer than this gives up its pixels in Managed mode.
        static constexpr int UnloadDelay = 3000;

        Texture();
        virtual ~Texture();

        int GetClass() override;
        std::string GetClassName() override;

        // Factories through the current graphics driver.
        static Texture* Create(int width, int height, int format = RGBA8, int flags = 0, int frames = 1, int samples = 0);
        static Texture* CubeMap(int size, int height, int format = RGBA8, int flags = 0, int frames = 1, int samples = 0);
        // From the Workshop item given, or from ordinary files with 0. A
        // Workshop script's own files are resolved to its item by the script
        // calls, before they get here.
        static Texture* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);

        // The .tex reader.
        bool Reload(int flags) override;
        void Reset() override;

        virtual int CountFaces();
        virtual void GetPixels(void* buffer, int level = 0, int frame = 0, int face = 0) = 0;
        virtual void SetPixels(const void* pixels, int level = 0, int frame = 0, int face = 0) = 0;
        virtual void SetPixel(int x, int y, unsigned short value, int level = 0) = 0;
        virtual void SetPixel(int x, int y, int r, int g, int b, int a, int level = 0) = 0;
        virtual void LoadNextMipmap();
        virtual void LoadMipmaps();
        virtual void UnloadMipmaps();
        virtual int CountMipmaps();
        virtual int GetMultisampleMode();
        virtual void ReadMipmap(int level);
        virtual int GetMipmapSize(int level);
        virtual int GetMipmapWidth(int level);
        virtual int GetMipmapHeight(int level);
        virtual int GetMipmapDepth(int level);
        virtual int CountFrames();
        virtual bool Initialize(int width, int height, int format, int flags, int frames, int samples) = 0;
        virtual int GetWidth(int level = 0);
        virtual int GetHeight(int level = 0);
        virtual int GetDepth(int level = 0);
        virtual void FreeMipmap(int level) = 0;
        virtual void SetFilter(int mode);
        virtual int GetDataSize(int width, int height, int depth, int format);
        virtual void Bind(int unit) = 0;
        virtual int GetTarget();
        virtual int GetFormat();
        virtual void SetClampMode(bool u, bool v = false, bool w = false);
        virtual bool GetClampMode(int axis);
        virtual int GetFilter();
        virtual void Draw(int x, int y, int width, int height);
        virtual bool BuildMipmaps() = 0;

        // The byte count of one face of a w×h×d image, in 64 bits so that a
        // hostile header cannot wrap it; 0 for formats the pixel code does not size.
        static int64_t DataSize64(int64_t width, int64_t height, int64_t depth, int format, int samples = 0);
        // True for the S3TC block formats.
        static bool IsCompressed(int format);

        // Loading mode, detail and filtering settings.
        static void SetLoadingMode(int mode);
        static int GetLoadingMode();
        static int GetDetail();
        // Held at 0 and above; a texture still streaming keeps its place.
        static void SetDetail(int detail);
        static void SetAnisotropy(float anisotropy);
        static float GetAnisotropy();
        static float GetMaxAnisotropy();
        static void SetTrilinearFilterMode(bool mode);
        static bool GetTrilinearFilterMode();
        // Managed mode: textures not bound for a while give up their pixel data.
        static void UnloadUnused();
        // The world render sets it to 0 at the start and end of each render.
        static void SetFrameStreamingLevel(int level);
        static int GetFrameStreamingLevel();

        // The texture last bound on a unit (null when none or out of range).
        static Texture* GetBoundTexture(int unit);
        static const std::list<Texture*>& GetTextureList();

        // Fields shared with the device class and with render buffers.
        int filter = Pixel;
        int format = RGBA8;
        int target = Texture2D;
        bool mipmapped = false;
        int boundunit = -1;
        int width = 0;
        int height = 0;
        int depth = 1;
        bool clamp[3] = {false, false, false};
        int nextstreamlevel = -1;
        int samples = 0;
        Stream* stream = nullptr;
        int fileoffset = -1;
        std::vector<int> levelsizes;
        int lastbindtime = 0;
        int lastbindframe = 0;
        // Set when the texture is drawn in 2D or its pixels are read outside a
        // camera's drawing: a camera rendering into it takes that for a use in
        // its world's present frame, as a bind inside another camera's frame.
        bool usedoutsidecamera = false;
        int attachedbuffers = 0;
        int filetime = 0;
        // False where a plain filter is wanted: Bind then gives the texture no
        // anisotropic filter, which a software rasterizer runs even at a level
        // the shader chose, with very many samples a pixel where a view grazes.
        bool anisotropic = true;

    protected:
        // The bound-unit table entry, kept by the device's Bind.
        static Texture* boundunits[MaxUnits];
        static int framestreaminglevel;
        static int loadingmode;
        static int detail;
        static float anisotropy;
        static bool trilinearfiltermode;

        // Makes the unit record this texture and clears the previous occupant.
        void RecordBinding(int unit);
        // What every Bind does before touching the device: note the time and
        // stream the next level within the per-frame limit.
        void PrepareBind();
        // The shared scratch bank, at least size bytes long.
        static Bank* GetScratchBank(int64_t size);
        GraphicsDriver* GetGraphicsDriver();

    private:
        std::list<Texture*>::iterator listposition;
        static std::list<Texture*>& TextureList();

        bool ReadEmbedded(int oldwidth, int oldheight);
        // Byte offset of a level record in the file.
        int64_t LevelOffset(int level);
        void CloseStream();
    };
}
