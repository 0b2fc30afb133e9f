/*
 * Stands between the script glue and the graphics classes and tests indices, sizes and null
 * objects before a call reaches them. Refusals take three forms: a printed line with the call
 * dropped, a Lua error that leaves the function at once, or nil as the result. Most functions here
 * are called with arguments the glue has already converted; GetPixels and CreateContext read the
 * Lua stack themselves, so they check argument types first, convert next and push their own
 * result. The loaders settle the Workshop id before they load.
 */
#include "bindings/graphicscalls.h"

#include <string>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}
#include "tolua++.h"

#include "bindings/entitycalls.h"
#include "bindings/scriptindex.h"
#include "bindings/scriptlifetime.h"
#include "bindings/scriptnumber.h"
#include "bindings/scriptreferences.h"
#include "bindings/tableinstance.h"
#include "bindings/usertypecache.h"
#include "bindings/wholetext.h"
#include "core/system.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "math/vec4.h"
#include "scripting/scriptworkshop.h"
#include "window/window.h"

namespace Orvane
{
    namespace GraphicsCalls
    {
        namespace
        {
            // Prints the refusal itself, so the SetColor forms just skip the call on false. Index
            // 1 passes; 2 and -1 print the line and leave the buffer untouched.
            bool ValidColorIndex(int index)
            {
                if (index == 0 || index == 1) return true;
                System::Print("Error: Color index " + std::to_string(index) + " is out of range.");
                return false;
            }

            // One element of the uniform's width, every component the
            // script's number.
            template <int Width, class Setter>
            bool SetArray(Shader* shader, const std::string& name, float value, int count, Setter setter)
            {
                // The setter reads Width floats per element, so the local array is exactly one
                // element long. With Width 3 and value 0.5 it holds 0.5, 0.5, 0.5.
                float element[Width];
                for (float& component : element) component = value;
                // A count of 8 becomes 1, because only one element exists to be read; 0 or -2 is
                // passed on unchanged for the setter to refuse.
                return (shader->*setter)(name, element, count < 1 ? count : 1);
            }
        }

        void SetColor(Buffer* buffer, const Vec4& color, int index)
        {
            if (ValidColorIndex(index)) buffer->SetColor(color, index);
        }

        void SetColor(Buffer* buffer, double r, double g, double b, int index)
        {
            if (ValidColorIndex(index)) buffer->SetColor(r, g, b, index);
        }

        void SetColor(Buffer* buffer, double r, double g, double b, double a, int index)
        {
            if (ValidColorIndex(index)) buffer->SetColor(r, g, b, a, index);
        }

        bool SetColorTexture(Buffer* buffer, lua_State* L, Texture* texture, int index, int cubeface, int miplevel)
        {
            // luaL_error does not return, so the attachment below is reached only for a buffer
            // that is not a context. The test is on the object's real class, since a context
            // arrives here as a plain Buffer pointer.
            if (dynamic_cast<Context*>(buffer) != nullptr) luaL_error(L, "Can't call SetColor() for a graphics context");
            return buffer->SetColorTexture(texture, index, cubeface, miplevel);
        }

        bool SetDepthTexture(Buffer* buffer, lua_State* L, Texture* texture, int cubeface)
        {
            // The same refusal as for colour textures, raised before the buffer is asked to change
            // anything.
            if (dynamic_cast<Context*>(buffer) != nullptr) luaL_error(L, "Can't call SetDepth() for a graphics context");
            return buffer->SetDepthTexture(texture, cubeface);
        }

        Vec4 GetColor(Context* context, lua_State* L, int index)
        {
            // The limit is exclusive: 2 admits indices 0 and 1. The check has to come before the
            // read, as it leaves through a script error.
            ScriptIndex::Check(L, "Color index", index, 2);
            return context->GetColor(index);
        }

        void Blit(Buffer* buffer, Buffer* destination, int mask)
        {
            // Tested here because the buffer would otherwise be handed a null destination to copy
            // into.
            if (destination == nullptr)
            {
                System::Print("Error: Blit needs a destination buffer.");
                return;
            }
            buffer->Blit(destination, mask);
        }

        bool SetFloat(Shader* shader, const std::string& name, float& value, int count)
        {
            // SetFloat is overloaded in Shader, so the cast names the array form; without it the
            // template could not deduce which member is meant.
            return SetArray<1>(shader, name, value, count, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetFloat));
        }

        bool SetVec2(Shader* shader, const std::string& name, float& value, int count)
        {
            return SetArray<2>(shader, name, value, count, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetVec2));
        }

        bool SetVec3(Shader* shader, const std::string& name, float& value, int count)
        {
            return SetArray<3>(shader, name, value, count, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetVec3));
        }

        bool SetVec4(Shader* shader, const std::string& name, float& value, int count)
        {
            return SetArray<4>(shader, name, value, count, static_cast<bool (Shader::*)(const std::string&, const float*, int)>(&Shader::SetVec4));
        }

        Texture* LoadTexture(const std::string& path, int flags, double workshopid)
        {
            // The script's number is first turned into an id, then resolved together with the
            // path, so the loader receives the final id.
            return Texture::Load(path, flags, ResolveScriptWorkshopID(path, EntityCalls::WorkshopId(workshopid)));
        }

        Shader* LoadShader(const std::string& path, int flags)
        {
            // This form has no id argument, so 0 goes into the resolution in its place.
            return Shader::Load(path, flags, "", ResolveScriptWorkshopID(path, 0));
        }

        Shader* LoadShader(const std::string& path, int flags, const std::string& prefix, double workshopid)
        {
            return Shader::Load(path, flags, prefix, ResolveScriptWorkshopID(path, EntityCalls::WorkshopId(workshopid)));
        }

        void SetPixels(Texture* texture, lua_State* L, const char* pixels, int mip, int frame, int face)
        {
            // The byte count comes from Lua, not from the characters: pixel data may contain zero
            // bytes, where a C string length would stop early.
            size_t length = 0;
            if (pixels != nullptr) lua_tolstring(L, 2, &length);
            // The level is checked before its size is asked for, so GetMipmapSize sees only levels
            // from 0 to CountMipmaps() - 1.
            if (mip < 0 || mip >= texture->CountMipmaps())
            {
                System::Print("Error: Mipmap level " + std::to_string(mip) + " is out of range.");
                return;
            }
            int size = texture->GetMipmapSize(mip);
            // For a level of 1024 bytes, a string of 1000 is refused, while 1024 or more goes
            // through and the surplus is ignored. Testing size first keeps a negative one out of
            // the unsigned comparison.
            if (pixels == nullptr || size <= 0 || length < size_t(size))
            {
                System::Print("Error: Pixel data is smaller than the texture level (" + std::to_string(size) + " bytes).");
                return;
            }
            texture->SetPixels(pixels, mip, frame, face);
        }

        bool Screenshot(Buffer* buffer, lua_State* L, std::string& path)
        {
            // The reference is overwritten, so the caller's path becomes the whole text too and
            // not just the one used for the file.
            path = WholeText(L, 2, nullptr);
            return buffer->Screenshot(path);
        }

        int GetPixels(lua_State* L)
        {
            tolua_Error error;
            // Argument 2 must pass as a string although its content is not read. The three numbers
            // may be left out, and a seventh position is not needed: anything at 6 is an error.
            if (!UserTypeCache::IsUserType(L, 1, "Texture", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
                !tolua_isnumber(L, 3, 1, &error) || !tolua_isnumber(L, 4, 1, &error) ||
                !tolua_isnumber(L, 5, 1, &error) || !tolua_isnoobj(L, 6, &error))
            {
                tolua_error(L, "#ferror in function 'GetPixels'.", &error);
                return 0;
            }
            auto* texture = static_cast<Texture*>(TableInstance::ToUserType(L, 1, nullptr));
            // Through the glue's own conversion: NaN or a huge number is no
            // undefined cast here either.
            const int mip = ScriptNumber<int>{} * tolua_tonumber(L, 3, 0);
            // Left out, mip, frame and face each read as 0, the default given to tolua_tonumber.
            const int frame = ScriptNumber<int>{} * tolua_tonumber(L, 4, 0);
            const int face = ScriptNumber<int>{} * tolua_tonumber(L, 5, 0);
            // Raised before the pixel string exists: a Lua error may jump out without running
            // destructors, which would leak its memory.
            if (texture == nullptr) luaL_error(L, "invalid 'self' in function 'GetPixels'");
            if (mip < 0 || mip >= texture->CountMipmaps() || face < 0 || face >= texture->CountFaces())
            {
                lua_pushnil(L);
                return 1;
            }
            int size = texture->GetMipmapSize(mip);
            if (size <= 0)
            {
                lua_pushnil(L);
                return 1;
            }
            // Sized to the full level beforehand, because the texture writes straight into this
            // memory.
            std::string pixels(size_t(size), '\0');
            texture->GetPixels(&pixels[0], mip, frame, face);
            // A multisampled texture cannot be read (the driver has said so):
            // nil, not a level of zero bytes that reads as black.
            if (texture->GetMultisampleMode() > 0)
            {
                lua_pushnil(L);
                return 1;
            }
            // Pushed with an explicit length, so zero bytes inside the pixel data stay in the
            // script's string.
            lua_pushlstring(L, pixels.data(), pixels.size());
            return 1;
        }

        int CreateContext(lua_State* L)
        {
            tolua_Error error;
            // Argument 1 is the class table itself, as the call is made on Context and not on an
            // object; the window follows at 2 and the optional sample count at 3.
            if (!tolua_isusertable(L, 1, "Context", 0, &error) || !UserTypeCache::IsUserType(L, 2, "Window", 0, &error) ||
                !tolua_isnumber(L, 3, 1, &error) || !tolua_isnoobj(L, 4, &error))
            {
                tolua_error(L, "#ferror in function 'Create'.", &error);
                return 0;
            }
            auto* window = static_cast<Window*>(TableInstance::ToUserType(L, 2, nullptr));
            const int samples = ScriptNumber<int>{} * tolua_tonumber(L, 3, 0);
            // A nil window gets this far because nil passes the usertype check.
            if (window == nullptr)
            {
                System::Print("Error: A context needs a window.");
                lua_pushnil(L);
                return 1;
            }
            Context* context = Context::Create(window, samples);
            ScriptLifetime::PushUserType(L, context, "Context");
            // The new context's one reference is the script's.
            if (context != nullptr) ScriptReferences::Grant(L, context);
            return 1;
        }
    }
}
