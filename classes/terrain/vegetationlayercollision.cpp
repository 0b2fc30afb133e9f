/*
 * Answers collision and pick queries against a vegetation layer whose instances are worked out for
 * each query, not stored. Both queries ask GetInstancesInAABB for the matrices of the instances
 * near a world box, then go through them one by one. CollectFaces copies the collision template
 * once per instance into one merged mesh in world space. Pick does the reverse: it takes the
 * segment into each instance's space and tests the model's surfaces there, shortening it after
 * each hit when the closest is wanted.
 */
#include <cmath>

#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/transform.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "scene/pickinfo.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // in.x × row 0 + in.y × row 1 + in.z × row 2 (+ row 3 for a point).
        void TransformByMat4(const Mat4& m, const float* in, float* out)
        {
            out[0] = in[0] * m[0].x + in[1] * m[1].x + in[2] * m[2].x + m[3].x;
            out[1] = in[0] * m[0].y + in[1] * m[1].y + in[2] * m[2].y + m[3].y;
            out[2] = in[0] * m[0].z + in[1] * m[1].z + in[2] * m[2].z + m[3].z;
        }

        void RotateByMat3(const Mat4& m, const float* in, float* out)
        {
            out[0] = in[0] * m[0].x + in[1] * m[1].x + in[2] * m[2].x;
            out[1] = in[0] * m[0].y + in[1] * m[1].y + in[2] * m[2].y;
            out[2] = in[0] * m[0].z + in[1] * m[1].z + in[2] * m[2].z;
        }

        // The instance's scale comes out of a rotated normal.
        void Normalize(float* v)
        {
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // A normal without length, as a triangle without area gives, is left as it is instead
            // of being divided by zero.
            if (length <= 0.0f) return;
            v[0] /= length;
            v[1] /= length;
            v[2] /= length;
        }

        bool Collides(PhysicsDriver* driver, int a, int b)
        {
            return driver != nullptr && driver->GetCollisionResponse(a, b) == Collision::Collide;
        }
    }

    int VegetationLayer::CollectFaces(const AABB& box, Entity* colliding, UserMeshFaces& out)
    {
        // Set before the early returns, so a reused out does not report the faces of an earlier
        // query, though its arrays may still hold them.
        out.facecount = 0;
        // The table is built on the main thread when the collision is; a
        // query never builds it.
        if (shape == nullptr || templateFaces.empty() || variationTable.empty()) return 0;
        if (colliding != nullptr)
        {
            PhysicsDriver* driver = physicsdriver != nullptr ? physicsdriver : PhysicsDriver::GetCurrent();
            if (!Collides(driver, colliding->GetCollisionType(), GetCollisionType())) return 0;
        }
        // GetInstancesInAABB appends, so the matrices of the last query must go first.
        out.matrices.clear();
        const int k = GetInstancesInAABB(box, out.matrices, 0.1f);
        if (k == 0) return 0;
        const size_t nv = templateVertices.size() / 3;
        const size_t nf = templateNormals.size() / 3;
        // A block is one instance's share of out.vertices: its vertices, then one normal per face.
        // With 8 vertices and 12 faces it is 20 triples, so instance 2 starts at triple 40.
        const size_t block = nv + nf;
        out.vertices.resize(block * size_t(k) * 3);
        out.records.resize(templateFaces.size() * size_t(k));
        out.counts.assign(nf * size_t(k), 3);
        for (size_t i = 0; i < size_t(k); ++i)
        {
            const Mat4& m = out.matrices[i];
            float* vertices = &out.vertices[block * i * 3];
            for (size_t v = 0; v < nv; ++v) TransformByMat4(m, &templateVertices[v * 3], &vertices[v * 3]);
            for (size_t f = 0; f < nf; ++f)
            {
                float* normal = &vertices[(nv + f) * 3];
                RotateByMat3(m, &templateNormals[f * 3], normal);
                Normalize(normal);
            }
            int* records = &out.records[templateFaces.size() * i];
            const int shift = int(block * i);
            for (size_t f = 0; f < nf; ++f)
            {
                const int* from = &templateFaces[f * 9];
                int* to = &records[f * 9];
                for (int n = 0; n < 9; ++n) to[n] = from[n];
                // Entries 0 to 2 are corners and 4 to 7 the normal's index, all counted from the
                // template's start; 3 and 8 are constants and must not move. With blocks of 20,
                // corner 5 of instance 2 becomes 45.
                for (int n : {0, 1, 2, 4, 5, 6, 7}) to[n] += shift;
            }
        }
        out.facecount = int(nf) * k;
        return out.facecount;
    }

    bool VegetationLayer::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest,
                               bool recursive, int collisiontype)
    {
        if (info == nullptr) return false;
        if (collisiontype > 0)
        {
            PhysicsDriver* driver = physicsdriver != nullptr ? physicsdriver : PhysicsDriver::GetCurrent();
            if (!Collides(driver, GetCollisionType(), collisiontype)) return false;
        }
        AABB box(Vec3(std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::min(p0.z, p1.z)),
                 Vec3(std::max(p0.x, p1.x), std::max(p0.y, p1.y), std::max(p0.z, p1.z)));
        if (!HasInstanceInAABB(box, 0.1f)) return false;
        std::vector<Mat4> found;
        GetInstancesInAABB(box, found, 0.1f);
        const Mat4 identity;
        // The segment's far end in world space. It moves nearer with each hit, so later instances
        // are tested against the shortened segment.
        Vec3 end = p1;
        bool hit = false;
        Mat4 hitmatrix;
        Vec3 sweep(0.0f, 0.0f, 0.0f);
        if (radius != 0.0f)
        {
            const Vec3 s = mat.GetScale();
            sweep = Vec3(radius / s.x, radius / s.y, radius / s.z);
        }
        for (const Mat4& m : found)
        {
            const Vec3 q0 = Transform::Point(p0, identity, m);
            Vec3 q1 = Transform::Point(end, identity, m);
            for (Surface* surface : surfaces)
            {
                Material* material = surface->GetMaterial();
                if (material != nullptr && !material->pickmode) continue;
                if (!surface->GetAABB().IntersectsLine(q0, q1, 0.0f)) continue;
                if (!surface->Pick(q0, q1, *info, sweep, closest)) continue;
                info->entity = this;
                info->mat = m;
                info->surface = surface;
                // Any hit will do: it stays in the instance's space, where the
                // record's matrix places it.
                if (!closest) return true;
                hit = true;
                hitmatrix = m;
                // Every later instance and surface can only report a nearer hit.
                q1 = info->position;
                // q1 serves the other surfaces of this instance; the next instances need the same
                // point in world space.
                end = Transform::Point(info->position, m, identity);
            }
        }
        if (!hit) return false;
        // hitmatrix belongs to the last hit recorded, which is the nearest one, so it is the space
        // the position and normal are still in.
        info->position = Transform::Point(info->position, hitmatrix, identity);
        info->normal = Transform::Normal(info->normal, hitmatrix, identity);
        return true;
    }
}
