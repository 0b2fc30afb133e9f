// The model reader fed with arbitrary bytes on a memory-only graphics driver:
// whatever it accepts must be a usable model (posed at every sequence,
// instanced, copied and released without a leak); whatever it refuses leaves
// nothing behind.
#include <cstdint>
#include <cstdlib>

#include "core/bank.h"
#include "core/bankstream.h"
#include "entities/model.h"
#include "fuzzbank.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    void Exercise(Model* model)
    {
        for (int s = 0; s < model->CountSurfaces(); ++s)
        {
            Surface* surface = model->GetSurface(s);
            const int vertices = surface->CountVertices();
            for (int i = 0; i < surface->CountIndices(); ++i)
                if (surface->GetIndiceVertex(i) < 0 || surface->GetIndiceVertex(i) >= vertices) std::abort();
            surface->UpdateSkinning(model, false, false);
        }
        for (int a = 0; a < model->CountAnimations(); ++a)
        {
            model->SetAnimationFrame(0.5, 1.0f, a);
            model->SetAnimationFrame(double(model->GetAnimationLength(a)) - 0.5, 0.5f, a);
        }
        Entity* copy = model->Copy(true, false);
        copy->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SurfaceTestDriver* driver = SurfaceTestDriver::Install();
    (void)driver;
    World::SetCurrent(nullptr);
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    BankStream* stream = BankStream::Create(bank, true);
    Model* model = Model::Load(stream, 0);
    stream->Release();
    if (model == nullptr) return 0;
    Exercise(model);
    model->Release();
    return 0;
}
