/*
 * Forwards material calls to the engine after converting the Workshop id or checking the texture
 * slot against Material::TextureSlots. The check comes first because it leaves through a script
 * error, so the material never sees a slot outside the range.
 */
#include "bindings/materialcalls.h"

#include "bindings/entitycalls.h"
#include "bindings/scriptindex.h"
#include "graphics/material.h"

namespace Orvane
{
    namespace MaterialCalls
    {
        Material* LoadMaterial(const std::string& path, int flags, double workshopid)
        {
            return Material::Load(path, flags, EntityCalls::WorkshopId(workshopid));
        }

        void SetTexture(Material* material, lua_State* L, Texture* texture, int index)
        {
            ScriptIndex::Check(L, "Texture index", index, Material::TextureSlots);
            material->SetTexture(texture, index);
        }

        // Takes a path where the form above takes a loaded texture, and passes on the material's
        // own success flag.
        bool SetTexture(Material* material, lua_State* L, const std::string& path, int index)
        {
            ScriptIndex::Check(L, "Texture index", index, Material::TextureSlots);
            return material->SetTexture(path, index);
        }

        Texture* GetTexture(Material* material, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Texture index", index, Material::TextureSlots);
            return material->GetTexture(index);
        }
    }
}
