// The scene reader fed with arbitrary bytes on a memory-only graphics driver,
// twice: as a scene into a world of its own (sections, records, scripts,
// connections, terrain, navigation, then the post-load pass), and as a prefab
// template that belongs to no world. Whatever it makes must be released with
// its world or by the template's owner, without a leak; whatever it refuses
// leaves nothing behind. The seeds are scenes of every version threshold
// written by our map writer (tools/mapwriter).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/asset.h"
#include "core/bank.h"
#include "core/bankstream.h"
#include "fuzzbank.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/testsurface.h"
#include "map/map.h"
#include "scene/entity.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    // Lightmaps, probes and terrain maps need textures that keep their bytes.
    class MapFuzzDriver : public SurfaceTestDriver
    {
    public:
        Texture* CreateTexture() override { return new MemoryTexture(); }
    };

    MapFuzzDriver* InstallDriver()
    {
        static MapFuzzDriver* driver = [] {
            MapFuzzDriver* d = new MapFuzzDriver();
            GraphicsDriver::SetCurrent(d);
            return d;
        }();
        return driver;
    }

    void ReadScene(Bank* bank)
    {
        World* world = World::Create();
        World::SetCurrent(world);
        BankStream* stream = BankStream::Create(bank, false);
        Map map;
        map.stream = stream;
        map.path = "fuzz.map";
        map.Reload(Map::LoadScripts);
        map.PostLoad(nullptr, nullptr);
        stream->Release();
        world->Release();
        World::SetCurrent(nullptr);
    }

    void ReadTemplate(Bank* bank)
    {
        World::SetCurrent(nullptr);
        BankStream* stream = BankStream::Create(bank, false);
        Map map;
        map.prefab = true;
        map.stream = stream;
        map.path = "fuzz.pfb";
        if (map.Reload(Map::LoadScripts | Asset::LoadQuiet))
        {
            // The template's owner releases its top entities (their children
            // go with them).
            std::vector<Entity*> roots;
            for (Entity* e : map.entities)
                if (e != nullptr && e->GetParent() == nullptr) roots.push_back(e);
            for (Entity* root : roots) root->Release();
        }
        stream->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InstallDriver();
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    ReadScene(bank);
    ReadTemplate(bank);
    bank->Release();
    return 0;
}
