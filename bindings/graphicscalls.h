#pragma once

#include <string>

struct lua_State;

namespace Orvane
{
    class Buffer;
    class Context;
    class Shader;
    class Texture;
    class Vec4;

    // Script calls of the graphics classes that do a little more than pass
    // their arguments on: what a script can get wrong is refused with an
    // "Error: " line instead of reaching memory or state the engine does not
    // guard. Each carries the method's own name, so the glue reports a missing
    // self in that name.
    namespace GraphicsCalls
    {
        // The driver keeps two drawing colours, 0 and 1.
        void SetColor(Buffer* buffer, const Vec4& color, int index);
        void SetColor(Buffer* buffer, double r, double g, double b, int index);
        void SetColor(Buffer* buffer, double r, double g, double b, double a, int index);

        // A context is the window's own back buffer: attaching textures to it
        // is a script error carrying the engine's refusal, as the
        // engine's operation would only print it.
        bool SetColorTexture(Buffer* buffer, lua_State* L, Texture* texture, int index, int cubeface, int miplevel);
        bool SetDepthTexture(Buffer* buffer, lua_State* L, Texture* texture, int cubeface);

        // context:GetColor(index): a slot other than 0 and 1 is a script error
        // naming it (the driver would answer colour 0).
        Vec4 GetColor(Context* context, lua_State* L, int index);

        // Nil passes the object check; there is nothing to copy into.
        void Blit(Buffer* buffer, Buffer* destination, int mask);

        // The array forms get one number from the script. The engine's array
        // setters read count elements of the uniform's width, so they are
        // handed one element made of that number, never the script's count
        // of them (a count below 1 still reaches the engine, which refuses it).
        bool SetFloat(Shader* shader, const std::string& name, float& value, int count);
        bool SetVec2(Shader* shader, const std::string& name, float& value, int count);
        bool SetVec3(Shader* shader, const std::string& name, float& value, int count);
        bool SetVec4(Shader* shader, const std::string& name, float& value, int count);

        // Texture:Load and Shader:Load. The id is the script's number; without
        // one, a Workshop script being run loads the files its own item holds
        // from that item.
        Texture* LoadTexture(const std::string& path, int flags, double workshopid);
        Shader* LoadShader(const std::string& path, int flags);
        Shader* LoadShader(const std::string& path, int flags, const std::string& prefix, double workshopid);

        // Uploads the level from the string at position 2 of the call; a nil
        // or short string uploads nothing.
        void SetPixels(Texture* texture, lua_State* L, const char* pixels, int mip, int frame, int face);

        // buffer:Screenshot(path) and context:Screenshot(path) with the path
        // whole (argument 2 of the call), so a zero byte in it is refused
        // rather than cut off; the path handed back is the same whole text.
        bool Screenshot(Buffer* buffer, lua_State* L, std::string& path);

        // Whole wrappers, with the generated ones' checks and error texts.
        // texture:GetPixels(buffer, mip, frame, face): the level's bytes as a
        // new string (the buffer argument is checked and otherwise unused),
        // nil for a level the texture does not have.
        int GetPixels(lua_State* L);
        // Context:Create(window, samples): nil and an error line for a nil
        // window.
        int CreateContext(lua_State* L);
    }
}
