/*
 * Gives scripts a gbuffer variable on Camera, with a setter that moves a reference count along
 * with the pointer.
 */
#include "bindings/camerafields.h"

extern "C"
{
#include <lua.h>
}

#include "tolua++.h"

#include "bindings/fieldaccess.h"
#include "bindings/scriptlifetime.h"
#include "entities/camera.h"
#include "graphics/buffer.h"

namespace Orvane
{
    namespace
    {
        int GetGBuffer(lua_State* L)
        {
            Camera* self = static_cast<Camera*>(FieldAccess::Self(L, "gbuffer"));
            ScriptLifetime::PushUserType(L, self->gbuffer, "Buffer");
            return 1;
        }

        int SetGBuffer(lua_State* L)
        {
            Camera* self = static_cast<Camera*>(FieldAccess::Self(L, "gbuffer"));
            Buffer* buffer = static_cast<Buffer*>(FieldAccess::Value(L, "Buffer"));
            // Assigning the buffer already held changes no count.
            if (buffer == self->gbuffer) return 0;
            // The new reference is taken first, and the field is switched before the old buffer is
            // released, so the camera does not point at a buffer that its own Release may destroy.
            if (buffer != nullptr) buffer->AddRef();
            Buffer* old = self->gbuffer;
            self->gbuffer = buffer;
            if (old != nullptr) old->Release();
            return 0;
        }
    }

    int OpenCameraFields(lua_State* L)
    {
        return FieldAccess::Open(L, "Camera", {{"gbuffer", GetGBuffer, SetGBuffer}});
    }
}
