// The .mat reader fed with arbitrary text, then its writer: what was read is
// written and read again, and must come back the same.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bank.h"
#include "core/bankstream.h"
#include "fuzzbank.h"
#include "graphics/material.h"

using namespace Orvane;

namespace
{
    // No device: the texture and shader keys find no driver and load nothing.
    class PlainMaterial : public Material
    {
    public:
        Asset* Copy() override { return nullptr; }
    };

    bool Same(float a, float b)
    {
        return a == b || (std::isnan(a) && std::isnan(b));
    }

    bool Same(const Vec4& a, const Vec4& b)
    {
        return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(a.w, b.w);
    }

    PlainMaterial* ReadBank(Bank* bank)
    {
        BankStream* stream = BankStream::Create(bank, true);
        PlainMaterial* material = new PlainMaterial();
        material->Read(stream, 0);
        stream->Release();
        return material;
    }

    void Check(Material* a, Material* b)
    {
        for (int i = 0; i < 2; ++i)
            if (!Same(a->colors[i], b->colors[i])) std::abort();
        if (a->blendmode != b->blendmode || a->lightingmode != b->lightingmode || a->drawmode != b->drawmode ||
            a->decalmode != b->decalmode || a->texturemode != b->texturemode)
            std::abort();
        if (a->shadowmode != b->shadowmode || a->backfacecullmode != b->backfacecullmode ||
            a->depthtestmode != b->depthtestmode || a->depthmaskmode != b->depthmaskmode ||
            a->sortmode != b->sortmode || a->alphamask != b->alphamask || a->alwaysuseshader != b->alwaysuseshader ||
            a->caulk != b->caulk || a->pickmode != b->pickmode)
            std::abort();
        if (!Same(a->roughness, b->roughness) || !Same(a->mappingscale.x, b->mappingscale.x) ||
            !Same(a->mappingscale.y, b->mappingscale.y) || !Same(a->mappingscale.z, b->mappingscale.z))
            std::abort();
        for (const auto& entry : a->values)
        {
            if (entry.first.find('"') != std::string::npos) continue;   // no line can carry it
            auto other = b->values.find(entry.first);
            if (other == b->values.end() || other->second.count != entry.second.count) std::abort();
            if (!Same(other->second.value[0], entry.second.value[0])) std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A "script" key runs the file it names, and a Lua error ends the
    // process by design: such inputs are not this reader's to judge.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (text.find("script") != std::string::npos) return 0;

    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    PlainMaterial* first = ReadBank(bank);
    // Reading never makes more values than there are lines.
    if (first->values.size() > size) std::abort();

    Bank* written = Bank::Create(0);
    BankStream* out = BankStream::Create(written, false);
    first->Write(out);
    out->Release();
    PlainMaterial* second = ReadBank(written);
    Check(first, second);
    first->Release();
    second->Release();
    return 0;
}
