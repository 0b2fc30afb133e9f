#pragma once

#include <vector>

#include "core/object.h"
#include "math/mat4.h"
#include "math/plane.h"
#include "math/vec2.h"

namespace Orvane
{
    class ConvexHull;
    class Material;
    class Surface;
    class Texture;

    // One polygon of a convex hull: a winding of hull vertex indices, its
    // plane, material and the planar texture mapping that gives its vertices
    // their texture coordinates (computed in world space, so that solids side
    // by side share one texture grid). It owns its render surface, a fan of
    // triangles over the winding. Made by ConvexHull::AddFace or Copy only.
    class Face : public Object
    {
    public:
        // Keep base mapping planes a face already has (the map reader sets it
        // for newer scene files).
        static bool PreserveMappingPlanes;

        ConvexHull* hull = nullptr;
        Plane plane = Plane(0, 0, 0, 0);
        std::vector<int> indices;          // the winding
        std::vector<Vec2> texcoords1;      // set 1, one per winding vertex
        Surface* surface = nullptr;        // one reference
        std::vector<int> indexmap;         // winding position per hull vertex, -1 when absent
        Plane mappingplanes[2];            // working planes (u, v)
        Plane basemappingplanes[2];
        Plane rotatedmappingplanes[2];
        Vec2 textureoffset = Vec2(0.0f, 0.0f);
        Vec2 texturescale = Vec2(1.0f, 1.0f);
        Vec2 texturerotation = Vec2(0.0f, 0.0f);
        int batchindex = -1;
        int batchstart = -1;
        int smoothinggroup = 0;
        int visiblestart = -1;
        bool visible = true;
        Material* material = nullptr;      // one reference
        bool selected = false;
        Texture* textures[2] = {nullptr, nullptr};
        bool hasmappingplanes = false;
        Plane scaledmappingplanes[2];
        Vec2 texturesizefactor = Vec2(0.0f, 0.0f);

        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;
        ~Face() override;

        virtual Texture* GetTexture(int slot);
        // Stores nothing: faces carry no auxiliary textures.
        virtual void SetTexture(Texture* texture, int slot);
        virtual Vec2 GetVertexTexCoords(int position, int set = 0);
        virtual void SetVertexTexCoords(int position, float u, float v, int set = 0);
        virtual void SetSelected(bool selected);
        virtual bool GetSelected();
        virtual bool Hidden();
        virtual void Hide();
        virtual void Show();
        virtual void SetVertexNormal(int position, float x, float y, float z);
        virtual void SetSmoothingGroup(int group);
        virtual int GetSmoothingGroup();
        virtual Face* Copy();
        virtual void SetMaterial(Material* material);
        virtual Material* GetMaterial();
        virtual void Orient();
        virtual void BuildSurface(const Mat4& matrix);
        virtual void Flip();
        virtual void CreateSurface(const Mat4& matrix);
        virtual void BuildPlane();
        virtual int GetIndex(int vertex);
        virtual int CountVertices();
        // The new vertex count; 0 (with an "Error: " line, the winding
        // unchanged) for an index outside the hull's vertices or one the
        // winding already holds.
        virtual int AddVertex(int vertex);
        // -1 for a position outside the winding.
        virtual int GetVertexIndex(int position);
        virtual void SetTextureOffset(float x, float y);
        virtual void SetTextureRotation(float angle, float second = 0.0f);
        virtual void SetTextureScale(float x, float y);
        virtual Vec2 GetTextureOffset();
        virtual Vec2 GetTextureRotation();
        virtual Vec2 GetTextureScale();
        virtual void SetMappingPlane(const Plane& plane, int axis, int which = 0);
        virtual Plane GetMappingPlane(int axis, int which = 0);
        virtual int GetFaceIndex();

    private:
        friend class ConvexHull;
        Face();
        // The plane of the whole winding, through its corners' centre; the
        // zero plane when the corners span no area.
        Plane WindingPlane();
    };
}
