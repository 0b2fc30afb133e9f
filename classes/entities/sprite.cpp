/*
 * Draws a flat quad with a matrix worked out anew for each camera. Draw goes through DrawSprite,
 * which puts the result of ViewMatrix into mat, draws the surfaces and restores mat. Since the
 * facing changes from camera to camera, the bounds are a cube large enough for any turn. The size
 * is applied in the matrix and not in the vertices, so sprites of different sizes can share one
 * quad. Copy and Instance both run through Duplicate and differ only in the mode that CopyTo
 * receives.
 */
#include "entities/sprite.h"

#include <algorithm>

#include "core/keepalive.h"
#include "entities/camera.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/transform.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;

        Vec3 Xyz(const Vec4& v) { return Vec3(v.x, v.y, v.z); }

        Vec4 Row(const Vec3& v) { return Vec4(v.x, v.y, v.z, 0.0f); }
    }

    Sprite::Sprite()
    {
        classid = SpriteClass;
        collisiontype = 0;
        Surface* quad = AddSurface();
        if (quad == nullptr) return;
        const Vec3 normal(0.0f, 0.0f, 0.0f);
        const Vec2 none(0.0f, 0.0f);
        const Vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
        // The texture's u runs against x, because a quad facing the camera has its +X side on the
        // left of the screen; view mode 7 shows this by negating the camera's X axis. So x = 0.5
        // gets u = 0.
        quad->AddVertex(Vec3(0.5f, 0.5f, 0.0f), normal, Vec2(0.0f, 0.0f), none, white);
        quad->AddVertex(Vec3(-0.5f, 0.5f, 0.0f), normal, Vec2(1.0f, 0.0f), none, white);
        quad->AddVertex(Vec3(-0.5f, -0.5f, 0.0f), normal, Vec2(1.0f, 1.0f), none, white);
        quad->AddVertex(Vec3(0.5f, -0.5f, 0.0f), normal, Vec2(0.0f, 1.0f), none, white);
        // Both triangles wind so that their front is local +Z, the axis that view mode 0 points at
        // the camera.
        quad->AddTriangle(0, 1, 2);
        quad->AddTriangle(2, 3, 0);
        quad->ownerclass = SpriteClass;
    }

    Sprite* Sprite::Create(Entity* parent)
    {
        Sprite* sprite = new Sprite();
        if (parent != nullptr) sprite->SetParent(parent, false);
        sprite->UpdateAABB(LocalAABB | GlobalAABB);
        sprite->UpdateOctreeNode(false);
        return sprite;
    }

    int Sprite::GetClass() { return SpriteClass; }

    std::string Sprite::GetClassName() { return "Sprite"; }

    void Sprite::SetSize(float x, float y)
    {
        size = Vec2(x, y);
        UpdateAABB(LocalAABB | GlobalAABB);
        InvalidateAABB();
        UpdateOctreeNode(false);
    }

    Vec2 Sprite::GetSize() { return size; }

    float Sprite::GetAngle() { return angle; }

    // No bounds update is needed, since the cube already covers every roll.
    void Sprite::SetAngle(float degrees) { angle = degrees; }

    void Sprite::SetViewMode(int mode) { viewmode = mode; }

    int Sprite::GetViewMode() { return viewmode; }

    void Sprite::UpdateCubeAABB(int flags, float m)
    {
        if ((flags & LocalAABB) != 0)
        {
            localaabb.min = Vec3(-m, -m, -m);
            localaabb.max = Vec3(m, m, m);
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        if ((flags & GlobalAABB) != 0)
        {
            const Vec3 p = mat.GetTranslation();
            // The cube is centred on the position and ignores rotation and scale, as the modes
            // that size the quad in ViewMatrix ignore the entity's scale too.
            aabb.min = Vec3(p.x - m, p.y - m, p.z - m);
            aabb.max = Vec3(p.x + m, p.y + m, p.z + m);
            aabb.Update();
            flags &= ~GlobalAABB;
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    // The larger full side serves as the half-size. A 2 x 1 sprite gets m = 2, while its corners
    // lie only about 1.12 from the centre.
    void Sprite::UpdateAABB(int flags) { UpdateCubeAABB(flags, std::max(size.x, size.y)); }

    Mat4 Sprite::ViewMatrix(Camera* camera)
    {
        Mat4 m = mat;
        // Keeps the original rows readable while the cases below overwrite those of m.
        const Mat4 s = mat;
        const bool perspective = camera->GetProjectionMode() == Camera::Perspective;
        const Mat4 c = camera->GetMatrix(true);
        auto fit = [&m, this]() {
            // Normalising first removes the entity's own scale, so the drawn width and height are
            // exactly the sprite's size.
            m[0] = m[0].Normalize() * size.x;
            m[1] = m[1].Normalize() * size.y;
        };
        // The quad is rolled within its own plane before it is sized, so a
        // rolled quad keeps its width and height and its right angles.
        auto roll = [&m, this]() {
            Mat4 turn;
            turn.MakeRotationZ(angle);
            m *= turn;
        };
        // The direction towards the camera in the sprite's own space, with one
        // axis dropped, back in world space.
        auto localtowards = [&](int dropped) {
            // In perspective the direction depends on where the sprite stands. Otherwise it is the
            // same for all sprites: straight back along the camera's view axis.
            Vec3 d = perspective ? Transform::Point(camera->GetPosition(true), WorldSpace, this)
                                 : Transform::Vector(0.0f, 0.0f, -1.0f, camera, this);
            // Without this component the quad can turn only about the dropped axis and does not
            // tilt with the camera.
            d[dropped] = 0.0f;
            return Transform::Normal(d, this, WorldSpace);
        };
        switch (viewmode)
        {
        case 0:
        {
            const Vec3 d = perspective ? camera->GetPosition(true) - mat.GetTranslation() : -Xyz(c[2]);
            m.AlignToVector(d.Normalize(), 2);
            roll();
            fit();
            break;
        }
        case 1:
            // Modes 1 to 3 ignore the camera. Here the quad lies in the sprite's YZ plane with its
            // front along +X; mode 2 lays it in the XZ plane with its front along +Y, and mode 3
            // keeps the XY plane.
            m[0] = s[2] * -1.0f;
            m[2] = s[0];
            fit();
            m[2] = m[2].Normalize();
            break;
        case 2:
            m[2] = s[1];
            m[1] = s[2] * -1.0f;
            fit();
            m[2] = m[2].Normalize();
            break;
        case 3:
            fit();
            break;
        case 4:
        {
            const Vec3 d = localtowards(0);
            m[2] = Row(d);
            m[1] = Row(d.Cross(Xyz(m[0])));
            fit();
            break;
        }
        case 5:
        {
            // Here d points away from the camera, because the quad's front is m[0] x m[1]. With Y
            // up and the camera towards +Z, d = (0, 0, -1) gives m[0] = (1, 0, 0), and the front
            // is +Z, towards the camera.
            const Vec3 d = -localtowards(1);
            m[2] = Row(d);
            m[0] = Row(d.Cross(Xyz(m[1])));
            fit();
            break;
        }
        case 6:
        {
            const Vec3 d = -localtowards(2);
            // Must come before m[2] is replaced: the sprite's Z axis becomes the quad's upright
            // axis.
            m[1] = m[2];
            m[0] = Row(d.Cross(Xyz(m[1])));
            m[2] = Row(d);
            fit();
            break;
        }
        case 7:
        {
            // Taking the camera's axes keeps the quad parallel to the screen wherever it stands.
            // Negating X and Z is a half turn about Y, which makes it face back at the camera.
            m[0] = c[0].Normalize() * -1.0f;
            m[1] = c[1].Normalize();
            m[2] = c[2].Normalize() * -1.0f;
            roll();
            fit();
            break;
        }
        default:
            // An unknown mode draws with the entity's own matrix, so its scale applies and the
            // size does not.
            break;
        }
        // Whatever a case did to the rows, the sprite stays at its own position.
        m[3] = s[3];
        return m;
    }

    void Sprite::DrawSprite(Entity* cameraentity, bool recursive, bool sorted)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        // Sprites cast no shadows and are not captured by probes.
        if (camera != nullptr && !camera->shadowcamera && !camera->staticonly)
        {
            const Mat4 saved = mat;
            mat = ViewMatrix(camera);
            DrawSurfaces(cameraentity, recursive, sorted);
            // Restored before the children are drawn below, so they don't inherit the turn towards
            // the camera.
            mat = saved;
        }
        if (!sorted)
        {
            Entity::Draw(cameraentity, recursive, sorted);
            return;
        }
        if (recursive) DrawChildren(cameraentity, sorted);
    }

    void Sprite::Draw(Entity* camera, bool recursive, bool sorted) { DrawSprite(camera, recursive, sorted); }

    void Sprite::CopyTo(Entity* target, int mode)
    {
        Sprite* sprite = dynamic_cast<Sprite*>(target);
        if (sprite == nullptr || sprite == this)
        {
            // A target that is no sprite gets just the entity part; null or the sprite itself is
            // left alone.
            if (target != nullptr && target != this) Entity::CopyTo(target, mode);
            return;
        }
        sprite->size = size;
        sprite->angle = angle;
        sprite->viewmode = viewmode;
        if (!surfaces.empty() && !sprite->surfaces.empty())
        {
            if (mode == 1)
                sprite->surfaces[0]->SetMaterial(surfaces[0]->GetMaterial());
            else if (sprite->surfaces[0] != surfaces[0])
            {
                // The target gives up its own quad and takes a counted reference to this one. If
                // both share it already, the test above skips the exchange and the count stays
                // right.
                sprite->surfaces[0]->Release();
                surfaces[0]->AddRef();
                sprite->surfaces[0] = surfaces[0];
            }
        }
        Entity::CopyTo(sprite, mode);
        // Comes last, since the box depends on the copied size and on what the base copy has set.
        sprite->UpdateAABB(LocalAABB | GlobalAABB);
    }

    Entity* Sprite::Duplicate(int mode, bool recursive, bool callstart)
    {
        // A dying sprite yields null, so callers of Copy and Instance must be ready for it.
        if (dying) return nullptr;
        KeepAlive keep(this);
        Sprite* copy = Sprite::Create(nullptr);
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        // Start runs after the data and the children are in place, so a script sees the finished
        // copy.
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Sprite::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    // Mode 0 shares the quad, so a material later set on that surface shows on both sprites. After
    // Copy each has its own.
    Entity* Sprite::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }
}
