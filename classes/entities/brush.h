#pragma once

#include <list>
#include <string>
#include <vector>

#include "math/plane.h"
#include "scene/entity.h"

namespace Orvane
{
    class Camera;
    class ConvexHull;
    class Face;
    class Material;
    class Model;
    class PickInfo;
    class Surface;

    // Convex level geometry: an entity that owns a convex hull whose faces
    // carry materials and world-aligned texture mapping. It draws its faces
    // merged into one surface per material, smooths vertex normals by
    // smoothing group (across touching brushes too), builds a convex physics
    // shape from its vertices and can be sliced by a plane.
    class Brush : public Entity
    {
    public:
        ConvexHull* hull = nullptr;          // one reference
        std::vector<Surface*> drawbatches;   // one per material, one reference each
        bool batchesbuilt = false;
        // Vertex normals of faces whose normals meet at a dot product at
        // least (smoothing / 180 * 2 - 1) are averaged.
        float smoothing = 45.0f;

        static Brush* Create(Entity* parent = nullptr);
        static Brush* Box(float width = 1.0f, float height = 1.0f, float depth = 1.0f, Entity* parent = nullptr);
        static Brush* Wedge(float width = 1.0f, float height = 1.0f, float depth = 1.0f, Entity* parent = nullptr);
        // Null (no brush) below 3 sides.
        static Brush* Cone(float width, float height, float depth, int sides = 16, Entity* parent = nullptr);
        // Null (no brush) below 3 sides.
        static Brush* Cylinder(float width, float height, float depth, int sides = 16, Entity* parent = nullptr);
        // Null (no brush) below 4 sides.
        static Brush* Sphere(float width, float height, float depth, int sides = 16, Entity* parent = nullptr);

        Brush(const Brush&) = delete;
        Brush& operator=(const Brush&) = delete;
        ~Brush() override;

        // ---- geometry ----
        virtual int AddVertex(float x, float y, float z);
        virtual int AddVertex(const Vec3& position);
        virtual Face* AddFace();
        // An index outside the faces is fatal ("Face index out of range.").
        virtual Face* GetFace(int index);
        virtual int CountFaces();
        virtual int CountVertices();
        virtual Vec3 GetVertex(int index);
        virtual void SetVertex(int index, float x, float y, float z);
        virtual void Scale(float x, float y, float z);
        // Accepted; has no effect.
        virtual void Rotate(float pitch, float yaw, float roll);
        virtual void SetWorldMatrix(const Mat4& matrix);
        // Planes, windings, surfaces, bounds, normals, mapping and shape. A
        // face of fewer than three vertices gets the zero plane and no
        // triangles; a winding index the hull does not have is refused with
        // an "Error: " line and false.
        virtual bool Build();
        virtual void UpdateSurfaces();
        virtual void UpdateNormals();
        virtual void ClearBatches();
        virtual Surface* GetBatch(Material* material);
        virtual void TranslateGeometry(float x, float y, float z);
        virtual void ScaleGeometry(float x, float y, float z);
        virtual void Center();
        virtual void ApplyTransform();
        virtual void CopyBrushTo(Brush* target, int mode);

        // ---- slicing, intersections and texture lock ----
        // The plane is in world space and is replaced by its form in this
        // brush's space.
        virtual bool Slice(Plane& plane, Brush* back, Brush* front, float tolerance = 0.001f,
                           Face* captemplate = nullptr);
        virtual bool AddCapFace(const Plane& plane, const std::vector<int>& indices, Brush* piece, Face* captemplate);
        virtual int FindOrAddVertex(const Vec3& position, float tolerance);
        virtual bool IntersectsPoint(const Vec3& point, float radius) override;
        virtual bool IntersectsBrush(Brush* other, Face* face = nullptr);
        virtual bool IntersectsModel(Model* model);
        virtual void ApplyTextureRotation();
        virtual void TransformTextureMapping(const Mat4& from, const Mat4& to);
        virtual void LockTextures(float x, float y, float z, int mode, bool pivotgiven = false, float px = 0.0f,
                                  float py = 0.0f, float pz = 0.0f);

        // ---- Entity ----
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        bool BuildShape(bool separate = false, bool recursive = true) override;
        // Separate: a piece of the hull's corners (a convex hull's points);
        // otherwise the triangles of every face, hidden ones too, into the
        // last piece: a face hidden from view still bounds the solid.
        void AddShapeGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement, bool separate) override;
        using Entity::SetMaterial;
        // Every face, then the entity and (recursive) every child, whatever its kind.
        void SetMaterial(Material* material, bool recursive = false) override;
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius = 0.0f, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void Draw(Entity* camera, bool recursive, bool sorted) override;

    protected:
        Brush();

    private:
        std::list<Entity*>::iterator brushiterator;
        bool inbrushlist = false;

        static Brush* FromHull(ConvexHull* hull, Entity* parent, bool smooth, bool immediate);
        // The colour the view draws the brush in.
        Vec4 DrawColor(Camera* camera);
        // An orthographic view marks the brush's corners for the editor.
        void QueueEditorPoints(Camera* camera, bool sorted);
        // The hull's edges in the colour; made from the hull when missing.
        void DrawWire(Camera* camera, const Vec4& color, bool sorted);
        // The children, and outside the sorted pass the entity's own draw.
        void FinishDraw(Camera* camera, bool recursive, bool sorted);
        Entity* Duplicate(int mode, bool recursive, bool callstart);
        // The face's triangles from its winding, for a face without a surface.
        void AddWindingGeometry(ShapeGeometry& piece, const Mat4& placement, Face* face);
    };
}
