#pragma once

struct lua_State;

namespace Orvane
{
    class Mat4;
    class PickInfo;
    class Surface;
    class Vec2;
    class Vec3;
    class Vec4;

    // Script calls of Surface that do a little more than pass their arguments
    // on. The engine's surface reads and writes its arrays at whatever index it
    // is given; a script's vertex, triangle, indice, corner or texture
    // coordinate set number outside the surface is a script error here
    // instead. Each carries the method's own name, so the glue reports a
    // missing self in that name.
    namespace SurfaceCalls
    {
        // Appends source, carried by the transform, to the surface (the engine
        // operation appends the surface it is called on to its argument).
        // Nil adds nothing.
        void Add(Surface* surface, Surface* source, const Mat4& transform);
        // A thin ray: zero radius, the first contact. Both picks watch the
        // record (PickWatch) as every script pick does.
        bool Pick(Surface* surface, const Vec3& p0, const Vec3& p1, PickInfo& pick);
        bool Pick(Surface* surface, const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest);

        Vec3 GetVertexBinormal(Surface* surface, lua_State* L, int vertex);
        Vec3 GetVertexTangent(Surface* surface, lua_State* L, int vertex);
        int AddTriangle(Surface* surface, lua_State* L, int a, int b, int c);
        int AddIndice(Surface* surface, lua_State* L, int vertex);

        // The object forms of AddVertex fill what they are not given with the
        // neutral values: no normal, no texture coordinates, opaque white.
        int AddVertex(Surface* surface, const Vec3& position);
        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal);
        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal, const Vec2& texcoords0);
        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
                      const Vec2& texcoords1);
        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
                      const Vec2& texcoords1, const Vec4& color);

        void SetVertexPosition(Surface* surface, lua_State* L, int vertex, float x, float y, float z);
        void SetVertexPosition(Surface* surface, lua_State* L, int vertex, const Vec3& position);
        void SetVertexNormal(Surface* surface, lua_State* L, int vertex, float x, float y, float z);
        void SetVertexNormal(Surface* surface, lua_State* L, int vertex, const Vec3& normal);
        void SetVertexTexCoords(Surface* surface, lua_State* L, int vertex, float u, float v, int set);
        void SetVertexTexCoords(Surface* surface, lua_State* L, int vertex, const Vec2& texcoords, int set);
        void SetVertexColor(Surface* surface, lua_State* L, int vertex, float r, float g, float b, float a);
        void SetVertexColor(Surface* surface, lua_State* L, int vertex, const Vec4& color);
        void SetVertexTangent(Surface* surface, lua_State* L, int vertex, float x, float y, float z);
        void SetVertexBinormal(Surface* surface, lua_State* L, int vertex, float x, float y, float z);

        Vec3 GetVertexPosition(Surface* surface, lua_State* L, int vertex);
        Vec3 GetVertexNormal(Surface* surface, lua_State* L, int vertex);
        Vec2 GetVertexTexCoords(Surface* surface, lua_State* L, int vertex, int set);
        Vec4 GetVertexColor(Surface* surface, lua_State* L, int vertex);

        // A surface without indices answers 0, as the engine does.
        int GetTriangleVertex(Surface* surface, lua_State* L, int triangle, int corner);
        Vec3 GetTriangleNormal(Surface* surface, lua_State* L, int triangle);
        int GetIndiceVertex(Surface* surface, lua_State* L, int position);
    }
}
