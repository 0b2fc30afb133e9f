/*
 * Adapts three Model calls to script arguments: the id is converted, the flag read and the surface
 * number checked before the engine's Model is called.
 */
#include "bindings/modelcalls.h"

extern "C"
{
#include <lua.h>
}

#include "bindings/entitycalls.h"
#include "bindings/scriptindex.h"

namespace Orvane
{
    namespace ModelCalls
    {
        Model* LoadModel(const std::string& path, int flags, double workshopid)
        {
            return Model::Load(path, flags, EntityCalls::WorkshopId(workshopid));
        }

        void SetMaterial(Model* model, lua_State* L, Material* material, int index)
        {
            // Zero is no stack position, so it is tested before lua_toboolean can see it.
            const bool recursive = index != 0 && lua_toboolean(L, index) != 0;
            model->SetMaterial(material, recursive);
        }

        Surface* GetSurface(Model* model, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Surface index", index, model->CountSurfaces());
            return model->GetSurface(index);
        }
    }
}
