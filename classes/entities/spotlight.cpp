/*
 * Keeps the shapes of a cone light in step: its bounds, the pyramid used for plane tests and the
 * mesh of its volume. All of them come from the outer angle and the far range through
 * FarHalfWidth. A new angle renews bounds and mesh at once, while the world-space planes are only
 * marked dirty and rebuilt by the next test that has a margin. Changes of the matrix mark them
 * dirty as well.
 */
#include "entities/spotlight.h"

#include <cmath>

#include "entities/primitivemeshes.h"
#include "graphics/graphicsdriver.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;
    }

    SpotLight::SpotLight()
    {
        MakeVolumeLight();
        shadowoffsets[0] = Vec2(0.01f, 0.98f);
        classid = SpotLightClass;
        coneangles = Vec2(45.0f, 35.0f);
        // Angles and range must be set before UpdateMesh and UpdateAABB, which size the volume
        // from them.
        range = Vec2(0.02f, 10.0f);
        JoinKindList(&World::spotlights);
        UpdateMesh();
        // Bounds of the volume from the first moment, not only once placed.
        UpdateAABB(LocalAABB);
    }

    SpotLight* SpotLight::Create(Entity* parent)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        SpotLight* light = graphics->CreateSpotLight();
        if (light == nullptr) return nullptr;
        // The order matters: the parent affects the global matrix, the global box is made from
        // that matrix, and the octree step comes after the box is current.
        if (parent != nullptr) light->SetParent(parent, false);
        light->UpdateAABB(LocalAABB | GlobalAABB);
        light->UpdateOctreeNode(false);
        return light;
    }

    int SpotLight::GetClass() { return SpotLightClass; }

    std::string SpotLight::GetClassName() { return "SpotLight"; }

    Camera* SpotLight::CreateBlank(GraphicsDriver* graphics) { return graphics->CreateSpotLight(); }

    std::list<Entity*>* SpotLight::VisibleList(Camera* camera) { return &camera->visiblespotlights; }

    void SpotLight::SetConeAngles(float outer, float inner)
    {
        // Setting the same angles again costs nothing: shadows stay valid and the mesh is not
        // rebuilt.
        if (outer == coneangles.x && inner == coneangles.y) return;
        coneangles = Vec2(outer, inner);
        UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        InvalidateShadows(Dynamic | Static);
        UpdateOctreeNode(false);
        UpdateMesh();
        planesdirty = true;
    }

    Vec2 SpotLight::GetConeAngles() { return coneangles; }

    void SpotLight::SetMatrix(const Mat4& matrix, bool global)
    {
        // The planes are stored in world space, so they are outdated as soon as the light moves or
        // turns.
        planesdirty = true;
        Light::SetMatrix(matrix, global);
    }

    void SpotLight::UpdateMatrix()
    {
        planesdirty = true;
        Light::UpdateMatrix();
    }

    // With the default 45 degrees and range 10 this is 1 x 10 = 10; 60 degrees would give about
    // 17.3. The tangent grows without bound towards 90 degrees, so the outer angle has to stay
    // below that.
    float SpotLight::FarHalfWidth() { return Math::Tan(coneangles.x) * range.y; }

    void SpotLight::UpdateAABB(int flags)
    {
        const float far = range.y;
        const float s = FarHalfWidth();
        if ((flags & LocalAABB) != 0)
        {
            localaabb.min = Vec3(-s, -s, 0.0f);
            localaabb.max = Vec3(s, s, far);
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        if ((flags & GlobalAABB) != 0)
        {
            const Vec3 p = mat.GetTranslation();
            // The box starts as the single point of the apex and grows by the four far corners.
            // The pyramid is convex, so a box around these five points holds all of it.
            aabb.min = p;
            aabb.max = p;
            const Vec3 farcorners[4] = {Vec3(s, s, far), Vec3(-s, s, far), Vec3(-s, -s, far), Vec3(s, -s, far)};
            for (const Vec3& corner : farcorners)
            {
                const Vec3 q = Transform::Point(corner, this, WorldSpace);
                aabb.min = Math::Min(aabb.min, q);
                aabb.max = Math::Max(aabb.max, q);
            }
            aabb.Update();
            flags &= ~GlobalAABB;
            InvalidateAABB();
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    void SpotLight::UpdateMesh()
    {
        const float far = range.y;
        const float s = FarHalfWidth();
        // The far corners go round the square in order, so BuildPlanes can make each side from the
        // apex and two neighbours.
        corners[0] = Vec3(0.0f, 0.0f, 0.0f);
        corners[1] = Vec3(s, s, far);
        corners[2] = Vec3(-s, s, far);
        corners[3] = Vec3(-s, -s, far);
        corners[4] = Vec3(s, -s, far);
        // The planes are made from these corners.
        planesdirty = true;
        Surface* surface = NewMeshSurface();
        // Without a surface the corners are still current, so the point tests work without a mesh.
        if (surface == nullptr) return;
        PrimitiveMeshes::SpotCone(s, far).FillSurface(surface);
    }

    void SpotLight::BuildPlanes()
    {
        const float far = range.y;
        // All planes face inwards, since a negative distance counts as outside. The second one
        // measures far - z: with far 10, depth 4 gives 6 and depth 12 gives -2. The first lies at
        // the apex, not at the near range, so the plane test also accepts points nearer than
        // range.x.
        const Plane local[6] = {
            Plane(0.0f, 0.0f, 1.0f, 0.0f),        Plane(0.0f, 0.0f, -1.0f, far),
            Plane(corners[0], corners[1], corners[2]), Plane(corners[0], corners[2], corners[3]),
            Plane(corners[0], corners[3], corners[4]), Plane(corners[0], corners[4], corners[1]),
        };
        for (int i = 0; i < 6; ++i) planes[i] = Transform::Plane(local[i], this, WorldSpace);
        planesdirty = false;
    }

    bool SpotLight::IntersectsPoint(const Vec3& point, float margin)
    {
        if (margin != 0.0f)
        {
            if (planesdirty) BuildPlanes();
            // The margin moves each plane outwards: with 0.5, a point up to 0.5 behind a plane
            // still passes.
            for (const Plane& plane : planes)
                if (plane.DistanceToPoint(point) < -margin) return false;
            return true;
        }
        // In light space the cone's radius at depth z is tan(outer) x z. At 45 degrees and depth 4
        // it is 4, so (3, 0, 4) is inside, but (3, 3, 4), about 4.24 off the axis, is outside
        // although the pyramid contains it.
        const Vec3 p = Transform::Point(point, WorldSpace, this);
        if (p.z > range.y || p.z < range.x) return false;
        return std::sqrt(p.x * p.x + p.y * p.y) <= Math::Tan(coneangles.x) * p.z;
    }
}
