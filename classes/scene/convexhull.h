#pragma once

#include <vector>

#include "core/object.h"
#include "math/aabb.h"
#include "math/mat4.h"
#include "math/plane.h"
#include "math/vec3.h"

namespace Orvane
{
    class Edge;
    class Face;
    class GraphicsDriver;
    class Material;
    class PickInfo;
    class Surface;

    // The engine's one convex polyhedron: indexed vertices, polygonal faces
    // that refer to them, and the edges derived from the faces. It is every
    // brush's geometry, the camera frustum and the unit pick box; it answers
    // containment and intersection questions in its own space, picks rays
    // against its faces, and builds the surfaces that show its edges and
    // faces.
    class ConvexHull : public Object
    {
    public:
        GraphicsDriver* driver = nullptr;   // not owned; needed for surfaces
        AABB bounds;
        std::vector<Face*> faces;           // owned; position is the face index
        std::vector<Edge*> edges;           // owned
        std::vector<Vec3> vertices;
        Surface* surfaces[2] = {nullptr, nullptr};   // edge wire, visible faces
        std::vector<Surface*> batches;      // one per material

        static ConvexHull* Create();
        static ConvexHull* Box(float width, float height, float depth);
        static ConvexHull* Wedge(float width, float height, float depth);
        // Null below 3 sides.
        static ConvexHull* Cone(float width, float height, float depth, int sides);
        // Null below 3 sides.
        static ConvexHull* Cylinder(float width, float height, float depth, int sides);
        // Null below 4 sides.
        static ConvexHull* Sphere(float width, float height, float depth, int sides);

        ConvexHull(const ConvexHull&) = delete;
        ConvexHull& operator=(const ConvexHull&) = delete;
        ~ConvexHull() override;

        // The first face that the segment crosses from the front; radius and
        // closest are accepted and not used.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0.0f, bool closest = true,
                          bool shadowcasters = false);
        virtual void ClearBatches();
        virtual void BuildBatches();
        virtual int FindBatch(Material* material);
        virtual ConvexHull* Copy();
        virtual void Translate(float x, float y, float z);
        // Accepted; has no effect.
        virtual void Rotate(float pitch, float yaw, float roll);
        virtual void Scale(float x, float y, float z);
        // An index outside the faces is fatal ("Face index out of range.").
        virtual Face* GetFace(int index);
        virtual int CountVertices();
        virtual int AddVertex(float x, float y, float z);
        virtual Face* AddFace();
        virtual Edge* FindEdge(int a, int b);
        virtual void BuildAABB();
        virtual void BuildPlanes();
        virtual void Build();
        virtual int CountFaces();
        virtual void SetVertex(int index, float x, float y, float z, bool updatesurfaces);
        virtual bool IntersectsPoint(float x, float y, float z, float radius);
        virtual bool IntersectsPoint(const Vec3& point, float radius);
        virtual bool IntersectsPoint(const Vec3& point);
        virtual bool IntersectsSegment(const Vec3& p0, const Vec3& p1);
        virtual bool IntersectsAABB(const AABB& box);
        virtual bool ContainsAABB(const AABB& box);
        virtual bool IntersectsHull(ConvexHull* other);
        virtual bool IntersectsConvexHull(ConvexHull* other);
        virtual void SetVertex(int index, const Vec3& position);
        virtual void SetVertex(int index, float x, float y, float z);
        virtual Vec3 GetVertex(int index);
        virtual void BuildSurfaces(const Mat4& matrix);
        virtual void UpdateSurfaces(const Mat4& matrix);
        virtual void OrientFaces();
        virtual void BuildEdges();
        // True when vertices lie beyond the tolerance on both sides.
        virtual bool IntersectsPlane(const Plane& plane, float tolerance);

    protected:
        ConvexHull();

    private:
        // The hit lies on the solid: within tolerance of every other face.
        bool OnSolid(const Vec3& hit, int face, float tolerance);
    };
}
