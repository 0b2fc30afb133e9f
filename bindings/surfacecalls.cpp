/*
 * Stands between scripts and a Surface: vertex, index and set numbers from a script are checked
 * before the call goes on to the Surface. A failed check raises a Lua error instead of returning,
 * so the checks come ahead of the engine call they guard. The shorter overloads fill in or unpack
 * arguments and call a fuller one, which keeps the check or the engine call in one place. Counts
 * are read anew on each call, so a number is judged by the surface as it stands then.
 */
#include "bindings/surfacecalls.h"

#include <cstdint>
#include <string>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "bindings/pickwatch.h"
#include "bindings/scriptindex.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace SurfaceCalls
    {
        namespace
        {
            using ScriptIndex::Refuse;

            // With 4 vertices, 3 passes and 4 is refused; an empty surface refuses every number.
            void CheckVertex(lua_State* L, Surface* surface, int vertex)
            {
                if (vertex < 0 || vertex >= surface->CountVertices()) Refuse(L, "Vertex index", vertex);
            }

            void CheckSet(lua_State* L, int set)
            {
                // The limit is a constant of the class, so the set is judged without looking at
                // the surface.
                if (set < 0 || set >= Surface::TexCoordSets) Refuse(L, "Texture coordinate set", set);
            }

            // Indices name vertices that exist, so the engine's own error
            // becomes the script's.
            void CheckIndiceVertex(lua_State* L, Surface* surface, int vertex)
            {
                // The same range as in CheckVertex, but the message does not name the number.
                if (vertex < 0 || vertex >= surface->CountVertices()) luaL_error(L, "Invalid vertex indice.");
            }

            void CheckPosition(lua_State* L, Surface* surface, int position)
            {
                // Positions count single entries of the index array: with 6 indices, 0 to 5 pass.
                if (position < 0 || position >= surface->CountIndices()) Refuse(L, "Indice", position);
            }

            // Checks the corner's indice position without overflowing int.
            void CheckCorner(lua_State* L, Surface* surface, int triangle, int corner)
            {
                // Tested first, as corner 3 of triangle 0 would otherwise pass for position 3,
                // which belongs to triangle 1.
                if (corner < 0 || corner > 2) Refuse(L, "Triangle corner", corner);
                // Triangle 715827883 times 3 is 2147483649, too large for a 32-bit int, hence the
                // 64-bit product. With 6 indices, triangle 1 corner 2 is position 5 and passes;
                // triangle 2 corner 0 is position 6 and is refused.
                if (triangle < 0 || int64_t(triangle) * 3 + corner >= surface->CountIndices())
                    Refuse(L, "Triangle index", triangle);
            }

            void CheckTriangle(lua_State* L, Surface* surface, int triangle)
            {
                // The division drops an unfinished triangle: 7 indices give 2, so only 0 and 1
                // pass. Dividing the count instead of multiplying the number also avoids overflow.
                if (triangle < 0 || triangle >= surface->CountIndices() / 3) Refuse(L, "Triangle index", triangle);
            }
        }

        void Add(Surface* surface, Surface* source, const Mat4& transform)
        {
            // Source is the object the method is called on, so null has to be caught before the
            // call.
            if (source != nullptr) source->Add(surface, transform);
        }

        bool Pick(Surface* surface, const Vec3& p0, const Vec3& p1, PickInfo& pick)
        {
            // Goes through the fuller overload, so the tracking of the record is written once.
            return Pick(surface, p0, p1, pick, Vec3(0, 0, 0), false);
        }

        bool Pick(Surface* surface, const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest)
        {
            const bool hit = surface->Pick(p0, p1, pick, radius, closest);
            // Runs after the engine's pick, on a miss as well as a hit, and is given the address
            // of the caller's own record, not of a copy.
            PickWatch::Track(&pick);
            return hit;
        }

        Vec3 GetVertexBinormal(Surface* surface, lua_State* L, int vertex)
        {
            CheckVertex(L, surface, vertex);
            return surface->GetVertexBinormal(vertex);
        }

        Vec3 GetVertexTangent(Surface* surface, lua_State* L, int vertex)
        {
            CheckVertex(L, surface, vertex);
            return surface->GetVertexTangent(vertex);
        }

        // Repeated vertices are not refused: 0, 0, 1 passes on a surface of two vertices, as each
        // corner is checked for existence alone.
        int AddTriangle(Surface* surface, lua_State* L, int a, int b, int c)
        {
            // All three first: a refused corner leaves no part of the triangle.
            for (int vertex : {a, b, c}) CheckIndiceVertex(L, surface, vertex);
            return surface->AddTriangle(a, b, c);
        }

        // The vertex must already be there, so vertices are added before the indices that name
        // them.
        int AddIndice(Surface* surface, lua_State* L, int vertex)
        {
            CheckIndiceVertex(L, surface, vertex);
            return surface->AddIndice(vertex);
        }

        // Starts a chain in which each overload adds one default and calls the next. No index is
        // taken, so no Lua state is needed for an error.
        int AddVertex(Surface* surface, const Vec3& position)
        {
            return AddVertex(surface, position, Vec3(0, 0, 0));
        }

        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal)
        {
            return AddVertex(surface, position, normal, Vec2(0, 0));
        }

        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal, const Vec2& texcoords0)
        {
            // The second set gets zeros of its own and does not take over texcoords0.
            return AddVertex(surface, position, normal, texcoords0, Vec2(0, 0));
        }

        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
                      const Vec2& texcoords1)
        {
            return AddVertex(surface, position, normal, texcoords0, texcoords1, Vec4(1.0f));
        }

        int AddVertex(Surface* surface, const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
                      const Vec2& texcoords1, const Vec4& color)
        {
            // The one engine call of the chain; its result passes back unchanged through the
            // shorter forms.
            return surface->AddVertex(position, normal, texcoords0, texcoords1, color);
        }

        // Only the vertex number is checked; the components go on as given.
        void SetVertexPosition(Surface* surface, lua_State* L, int vertex, float x, float y, float z)
        {
            CheckVertex(L, surface, vertex);
            surface->SetVertexPosition(vertex, x, y, z);
        }

        // Each object form hands its components to the checked form, as the
        // surface's own object forms do.
        void SetVertexPosition(Surface* surface, lua_State* L, int vertex, const Vec3& position)
        {
            SetVertexPosition(surface, L, vertex, position.x, position.y, position.z);
        }

        void SetVertexNormal(Surface* surface, lua_State* L, int vertex, float x, float y, float z)
        {
            CheckVertex(L, surface, vertex);
            surface->SetVertexNormal(vertex, x, y, z);
        }

        void SetVertexNormal(Surface* surface, lua_State* L, int vertex, const Vec3& normal)
        {
            // No check here, since the component form makes it.
            SetVertexNormal(surface, L, vertex, normal.x, normal.y, normal.z);
        }

        void SetVertexTexCoords(Surface* surface, lua_State* L, int vertex, float u, float v, int set)
        {
            // With both numbers out of range, the script hears of the vertex, not the set.
            CheckVertex(L, surface, vertex);
            CheckSet(L, set);
            surface->SetVertexTexCoords(vertex, u, v, set);
        }

        void SetVertexTexCoords(Surface* surface, lua_State* L, int vertex, const Vec2& texcoords, int set)
        {
            SetVertexTexCoords(surface, L, vertex, texcoords.x, texcoords.y, set);
        }

        // The colour parts are not clamped here.
        void SetVertexColor(Surface* surface, lua_State* L, int vertex, float r, float g, float b, float a)
        {
            CheckVertex(L, surface, vertex);
            surface->SetVertexColor(vertex, r, g, b, a);
        }

        void SetVertexColor(Surface* surface, lua_State* L, int vertex, const Vec4& color)
        {
            // The order matters: w carries the alpha.
            SetVertexColor(surface, L, vertex, color.x, color.y, color.z, color.w);
        }

        void SetVertexTangent(Surface* surface, lua_State* L, int vertex, float x, float y, float z)
        {
            CheckVertex(L, surface, vertex);
            surface->SetVertexTangent(vertex, x, y, z);
        }

        void SetVertexBinormal(Surface* surface, lua_State* L, int vertex, float x, float y, float z)
        {
            CheckVertex(L, surface, vertex);
            surface->SetVertexBinormal(vertex, x, y, z);
        }

        // The result is a value of its own, so changing it leaves the surface as it was until it
        // is handed to SetVertexPosition.
        Vec3 GetVertexPosition(Surface* surface, lua_State* L, int vertex)
        {
            CheckVertex(L, surface, vertex);
            return surface->GetVertexPosition(vertex);
        }

        Vec3 GetVertexNormal(Surface* surface, lua_State* L, int vertex)
        {
            CheckVertex(L, surface, vertex);
            return surface->GetVertexNormal(vertex);
        }

        // Makes the setter's two checks in the same order, so both refuse the same numbers.
        Vec2 GetVertexTexCoords(Surface* surface, lua_State* L, int vertex, int set)
        {
            CheckVertex(L, surface, vertex);
            CheckSet(L, set);
            return surface->GetVertexTexCoords(vertex, set);
        }

        Vec4 GetVertexColor(Surface* surface, lua_State* L, int vertex)
        {
            CheckVertex(L, surface, vertex);
            return surface->GetVertexColor(vertex);
        }

        int GetTriangleVertex(Surface* surface, lua_State* L, int triangle, int corner)
        {
            // Comes before the check, so without an index array even a negative triangle answers 0
            // instead of raising an error.
            if (surface->indices == nullptr) return 0;
            CheckCorner(L, surface, triangle, corner);
            return surface->GetTriangleVertex(triangle, corner);
        }

        Vec3 GetTriangleNormal(Surface* surface, lua_State* L, int triangle)
        {
            // There is no early answer here: with no indices, 0 / 3 leaves no valid triangle and
            // every number is refused.
            CheckTriangle(L, surface, triangle);
            return surface->GetTriangleNormal(triangle);
        }

        int GetIndiceVertex(Surface* surface, lua_State* L, int position)
        {
            // Answers early as GetTriangleVertex does. The position is a flat one: corner 1 of
            // triangle 2 is position 7.
            if (surface->indices == nullptr) return 0;
            CheckPosition(L, surface, position);
            return surface->GetIndiceVertex(position);
        }
    }
}
