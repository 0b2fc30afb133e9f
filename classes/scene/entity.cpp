#include "scene/entity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/occlusionquery.h"
#include "graphics/rendercamera.h"
#include "graphics/surface.h"
#include "math/dvec3.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/actor.h"
#include "scene/animationmanager.h"
#include "scene/convexhull.h"
#include "scene/octree.h"
#include "scene/occlusionqueries.h"
#include "scene/octreenode.h"
#include "scene/physicsaccess.h"
#include "scene/pickinfo.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;

        // What follows a new global matrix: the children (moved under the
        // given lock count), the bounds, the octree place and the navigation.
        void FollowMatrix(Entity* entity, int childlock)
        {
            if (entity->body != nullptr) PhysicsAccess::Get()->MatrixChanged(entity);
            const int saved = entity->matrixlockcount;
            entity->matrixlockcount = childlock;
            entity->UpdateChildMatrices();
            entity->matrixlockcount = saved;
            entity->UpdateAABB(Entity::GlobalAABB);
            entity->InvalidateAABB();
            if (entity->parent == nullptr) entity->UpdateOctreeNode(false);
            if (entity->navigationmode) entity->UpdateNavigation();
        }

        // Per-axis Min of the mins and Max of the maxes, no Update.
        void Merge(AABB& box, const AABB& other)
        {
            box.min = Math::Min(box.min, other.min);
            box.max = Math::Max(box.max, other.max);
        }

        // A box of no size at the point p holds (a matrix's translation row).
        // Component by component: every entity of a moved hierarchy comes
        // here, and whole-vector copies (or a Vec3 made for the point) cost
        // more.
        void PointBox(AABB& box, const Vec4& p)
        {
            Vec3* corners[] = {&box.min, &box.max, &box.center};
            for (Vec3* corner : corners)
            {
                corner->x = p.x;
                corner->y = p.y;
                corner->z = p.z;
            }
            box.size.x = box.size.y = box.size.z = 0.0f;
            box.radius = 0.0f;
        }

        void ZeroBox(AABB& box)
        {
            box.min = Vec3(0.0f, 0.0f, 0.0f);
            box.max = Vec3(0.0f, 0.0f, 0.0f);
            box.center = Vec3(0.0f, 0.0f, 0.0f);
            box.size = Vec3(0.0f, 0.0f, 0.0f);
            box.radius = 0.0f;
        }

        // UpdateAABB's steps past the point box (see there).
        __attribute__((noinline)) void MakeLocalBox(Entity* entity)
        {
            AABB& local = entity->localaabb;
            ZeroBox(local);
            if (entity->pickmode == Entity::SpherePick)
            {
                const float r = entity->pickradius;
                local.min = Vec3(-r, -r, -r);
                local.max = Vec3(r, r, r);
                local.size = Vec3(2.0f * r, 2.0f * r, 2.0f * r);
                local.radius = r;
            }
            else if (entity->pickmode == Entity::BoxPick)
                local = entity->GetPickBox();
        }

        // The eight-corner bounds of the local box in world, written in place.
        // Per axis, the smaller and the larger of each row's two products
        // summed in the corner transform's order give the extreme corners'
        // values exactly (rounded sums never decrease when a term grows), at
        // a quarter of the cost of carrying all eight: every posed bone comes
        // here each frame. A zero bound keeps the sign of the first corner
        // that reaches it, as the corner walk does; a non-finite value takes
        // the corner walk itself. The box is the same to the bit.
        // Four floats in one vector register where the machine has them; a
        // lane-wise operation is the scalar operation on each lane.
        typedef float Lanes __attribute__((vector_size(16)));
        typedef std::int32_t LaneBits __attribute__((vector_size(16)));

        Lanes RowLanes(const Vec4& row)
        {
            Lanes lanes;
            std::memcpy(&lanes, &row.x, sizeof(lanes));
            return lanes;
        }

        // Whether every x, y and z lane is at most limit in size (NaN is not).
        bool Within(Lanes lanes, float limit)
        {
            const LaneBits magnitude = LaneBits(lanes) & std::numeric_limits<std::int32_t>::max();
            const LaneBits within = Lanes(magnitude) <= limit;
            return within[0] != 0 && within[1] != 0 && within[2] != 0;
        }

        __attribute__((noinline)) void TransformLocalBox(Entity* entity)
        {
            const AABB& local = entity->localaabb;
            const Mat4& m = entity->mat;
            const float lo[3] = {local.min.x, local.min.y, local.min.z};
            const float hi[3] = {local.max.x, local.max.y, local.max.z};
            // The three axes side by side, lane c for axis c: each lane does
            // the scalar steps in their order.
            const Lanes rows[4] = {RowLanes(m.m[0]), RowLanes(m.m[1]), RowLanes(m.m[2]), RowLanes(m.m[3])};
            Lanes a[3], b[3], small = {}, large = {};
            bool tame = true;
            for (int r = 0; r < 3; ++r)
            {
                a[r] = lo[r] * rows[r];
                b[r] = hi[r] * rows[r];
                const Lanes s = b[r] < a[r] ? b[r] : a[r], l = a[r] < b[r] ? b[r] : a[r];
                small = r == 0 ? s : small + s;
                large = r == 0 ? l : large + l;
                // Eighteen terms this small cannot sum past a float's range.
                tame = tame && Within(a[r], 1e37f) && Within(b[r], 1e37f);
            }
            const Lanes low = small + rows[3], high = large + rows[3];
            float bound[2][3] = {{low[0], low[1], low[2]}, {high[0], high[1], high[2]}};
            // The products' sum, whose only use is whether it is finite.
            float all = 0.0f;
            if (!tame)
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 3; ++r) all += a[r][c] + b[r][c];
            for (int c = 0; c < 3; ++c)
            {
                if (bound[0][c] != 0.0f && bound[1][c] != 0.0f) continue;
                // The eight corners' values on this axis, corners 0-3 and 4-7
                // (bit 1 picks the high x, bit 2 the high y, bit 4 the high z),
                // each summed in the corner transform's order.
                const Lanes x = Lanes{lo[0], hi[0], lo[0], hi[0]} * rows[0][c];
                const Lanes y = Lanes{lo[1], lo[1], hi[1], hi[1]} * rows[1][c];
                const Lanes xy = x + y;
                const Lanes corners[2] = {xy + lo[2] * rows[2][c] + rows[3][c], xy + hi[2] * rows[2][c] + rows[3][c]};
                for (int side = 0; side < 2; ++side)
                {
                    if (bound[side][c] != 0.0f) continue;
                    for (int corner = 0; corner < 8; ++corner)
                    {
                        const float v = corners[corner >> 2][corner & 3];
                        if (v != 0.0f) continue;
                        bound[side][c] = v;
                        break;
                    }
                }
            }
            bool finite = std::isfinite(all);
            for (int c = 0; c < 3; ++c) finite = finite && std::isfinite(bound[0][c]) && std::isfinite(bound[1][c]);
            if (!finite)
            {
                entity->aabb = Transform::AABB(local, entity, WorldSpace);
                return;
            }
            AABB& box = entity->aabb;
            box.min.x = bound[0][0], box.min.y = bound[0][1], box.min.z = bound[0][2];
            box.max.x = bound[1][0], box.max.y = bound[1][1], box.max.z = bound[1][2];
            box.Update();
        }

        __attribute__((noinline)) void AddPickSphere(Entity* entity)
        {
            AABB& box = entity->aabb;
            const Vec3 p = entity->mat.GetTranslation();
            const float r = entity->pickradius;
            box.min = Math::Min(box.min, p - r);
            box.max = Math::Max(box.max, p + r);
            box.Update();
        }

        __attribute__((noinline)) void AddShapeBox(Entity* entity)
        {
            AABB shapebox;
            if (!PhysicsAccess::Get()->GetShapeBox(entity, shapebox)) return;
            Merge(entity->aabb, Transform::AABB(shapebox, entity, WorldSpace));
            entity->aabb.Update();
        }

        __attribute__((noinline)) void MakeRecursiveBox(Entity* entity)
        {
            AABB& box = entity->recursiveaabb;
            box = entity->aabb;
            for (Entity* child : entity->kids)
            {
                if (child->recursiveaabbdirty) child->UpdateAABB(Entity::RecursiveAABB);
                Merge(box, child->recursiveaabb);
            }
            box.Update();
            entity->recursiveaabbdirty = false;
        }

        // A model's skeleton as the surface's skinning reads it.
        bool SkeletonOf(Entity* model, Surface::Skeleton& skeleton)
        {
            skeleton.matrix = model->GetMatrix(true);
            Entity::Extras& extras = model->GetExtras();
            skeleton.bones = &extras.bones;
            skeleton.palette = &extras.bonematrices;
            return true;
        }

        // Installed before main: any model may be drawn skinned.
        const bool skeletoninstalled = (Surface::SetModelSkeleton(SkeletonOf), true);

        // CallHooks' calls, apart so that an entity without hooks (asked
        // each time its matrix changes) pays for no stack frame.
        __attribute__((noinline)) int RunHooks(Entity* entity, int id)
        {
            // A copy: a hook may add or remove hooks.
            const std::vector<Object::HookFunction> hooks = entity->GetHooks(id);
            for (Object::HookFunction hook : hooks) hook(entity);
            return int(hooks.size());
        }

        // QueueShadowCaster's queuing of a root, apart so that the tests every
        // moved entity passes through before it stay a few instructions.
        __attribute__((noinline)) void JoinShadowCasters(Entity* root)
        {
            if (root->recursiveaabbdirty) root->UpdateAABB(Entity::RecursiveAABB);
            World* world = root->world;
            world->shadowcasters.push_front(ShadowCaster(root->recursiveaabb, root->octreenode, root, root->shadowmode));
            root->shadowcasteriterator = world->shadowcasters.begin();
            root->inshadowcasterlist = true;
        }

        // Asks for the lines a move reads and writes of an entity (from its
        // start to its local box, and that box's radius) while the one before
        // it moves: the walk over a parent's children reaches each child
        // through a list link, and would otherwise wait for its lines one
        // after the other.
        void PrefetchMoved(const Entity* entity)
        {
            const char* start = reinterpret_cast<const char*>(entity);
            const char* end = reinterpret_cast<const char*>(&entity->localaabb);
            for (const char* line = start; line < end; line += 64) __builtin_prefetch(line, 1);
            __builtin_prefetch(&entity->localaabb.radius, 0);
        }

        // The walks over an entity's children, apart from the calls that make
        // them: most moved entities have no children, and their path keeps
        // off the walks' saved registers.
        __attribute__((noinline)) void UpdateKidsGlobalMatrices(Entity* entity)
        {
            for (Entity* child : entity->kids) child->UpdateGlobalMatrix(true);
        }

        // Asked for ahead: the next child's lines, and the list's link to the
        // one after it (the address of its entry costs no read).
        __attribute__((noinline)) void MoveKids(Entity* entity)
        {
            const std::list<Entity*>& kids = entity->kids;
            for (auto kid = kids.begin(); kid != kids.end(); ++kid)
            {
                const auto next = std::next(kid);
                if (next != kids.end())
                {
                    PrefetchMoved(*next);
                    const auto after = std::next(next);
                    if (after != kids.end()) __builtin_prefetch(&*after, 0);
                }
                Entity* child = *kid;
                if (child->GetMass() == 0.0f) child->UpdateMatrix();
            }
        }

        void SetRow3(Mat4& m, const Vec3& p)
        {
            m.m[3].x = p.x;
            m.m[3].y = p.y;
            m.m[3].z = p.z;
        }

        // First entry (t in [0, 1]) of the segment a->b into the sphere of the
        // given radius about the origin. A segment that starts inside enters
        // at once.
        bool SegmentSphere(const Vec3& a, const Vec3& b, float radius, float& t)
        {
            const Vec3 d = b - a;
            const float aa = d.x * d.x + d.y * d.y + d.z * d.z;
            const float c = a.x * a.x + a.y * a.y + a.z * a.z - radius * radius;
            if (c <= 0.0f)
            {
                t = 0.0f;
                return true;
            }
            if (aa <= 0.0f) return false;
            const float bb = 2.0f * (a.x * d.x + a.y * d.y + a.z * d.z);
            const float disc = bb * bb - 4.0f * aa * c;
            if (disc < 0.0f) return false;
            const float hit = (-bb - std::sqrt(disc)) / (2.0f * aa);
            if (hit < 0.0f || hit > 1.0f) return false;
            t = hit;
            return true;
        }

        // The box every BoxPick closest search is made against, built once
        // and shared.
        ConvexHull* UnitBox()
        {
            static ConvexHull* const box = ConvexHull::Box(1.0f, 1.0f, 1.0f);
            return box;
        }

        CameraAccess* Cameras() { return CameraAccess::Get(); }
    }

    // ------------------------------------------------------------------
    // Construction and destruction

    Entity::Entity()
    {
        for (int i = 0; i < 3; ++i) color[i] = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        // The first entity of a program starts the graphics driver, so that
        // everything made after it meets the driver it will render with. The
        // physics driver and body stay null here ("nothing there").
        driver = GraphicsDriver::GetCurrent();
        graphicsdriver = driver;
        world = World::GetCurrent();
        if (world != nullptr)
        {
            world->entities.push_front(this);
            worlditerator = world->entities.begin();
            world->updatelist.push_front(this);
            updateiterator = world->updatelist.begin();
            world->physicsupdatelist.push_front(this);
            physicsupdateiterator = world->physicsupdatelist.begin();
            world->postrenderlist.push_front(this);
            postrenderiterator = world->postrenderlist.begin();
        }
        UpdateOctreeNode(false);
        NotifyLifetime(true);
    }

    Entity::~Entity()
    {
        dying = true;
        // Only an entity deleted without its last Release still has a script
        // here: its farewell runs before anything comes apart.
        DetachScript();
        if (actor != nullptr) SetActor(nullptr);
        StopAnimation();
        if (extras != nullptr) ReleaseOcclusionQueries(extras->occlusionqueries);
        culledframes.clear();
        QueueShadowCaster();
        // Once out, nothing below puts it back: a node takes no entity whose
        // last reference is gone, and losing the parent only queues it.
        RemoveFromOctree();
        SetShadowMode(0, false);
        ReleaseEmittedSounds();
        NotifyLifetime(false);
        if (world != nullptr)
        {
            if (inupdatelist) world->updatelist.erase(updateiterator);
            if (inphysicsupdatelist) world->physicsupdatelist.erase(physicsupdateiterator);
            if (inpostrenderlist) world->postrenderlist.erase(postrenderiterator);
        }
        inupdatelist = inphysicsupdatelist = inpostrenderlist = false;
        LeaveNavigation();
        if (extras != nullptr)
        {
            extras->animations.clear();
            extras->animationsequencenames.clear();
        }
        HoldMaterial(nullptr);
        // The links stop whoever follows this entity, which takes them off
        // its followers: a follower must not keep walking after it.
        PhysicsAccess::Get()->ReleaseLinks(this);
        if (body != nullptr || shape != nullptr) PhysicsAccess::Get()->DestroyBody(this);
        if (extras != nullptr)
        {
            extras->joints.clear();
            extras->followers.clear();
        }
        navtiles.clear();

        // The children become roots where they stand; each loses the
        // reference its parent's destruction owes it, unless a cleared world
        // took every reference but the pinned ones already: a pin belongs to
        // the call that holds the child.
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* child : children)
        {
            child->SetParent(nullptr, true);
            if (child->GetRefCount() > child->GetPinCount()) child->Release();
        }
        SetParent(nullptr, false);
        if (world != nullptr) world->entities.erase(worlditerator);
        if (inoctreeupdatelist)
        {
            Debug::Assert(world == nullptr || !world->octreeupdatelist.empty());
            if (world != nullptr) world->octreeupdatelist.erase(octreeupdateiterator);
            inoctreeupdatelist = false;
        }
        if (inshadowcasterlist)
        {
            // The record stays: the space the entity filled is still redrawn.
            inshadowcasterlist = false;
            shadowcasteriterator->entity = nullptr;
        }
        world = nullptr;
        if (extras != nullptr && extras->prefabreference != nullptr)
        {
            Object* held = extras->prefabreference;
            extras->prefabreference = nullptr;
            held->Release();
        }
    }

    std::string Entity::GetClassName() { return "Entity"; }

    Entity::Extras& Entity::GetExtras()
    {
        if (extras == nullptr) extras.reset(new Extras());
        return *extras;
    }

    // ------------------------------------------------------------------
    // Keys, serialization and the debug text

    void Entity::SetKeyValue(const std::string& key, const std::string& value)
    {
        if (key.empty()) return;
        if (value.empty())
            keyvalues.erase(key);
        else
            keyvalues[key] = value;
    }

    std::string Entity::GetKeyValue(const std::string& key, const std::string& defaultvalue)
    {
        auto it = keyvalues.find(key);
        return it == keyvalues.end() ? defaultvalue : it->second;
    }

    void Entity::ClearKeys() { keyvalues.clear(); }

    int Entity::CountKeys() { return int(keyvalues.size()); }

    std::string Entity::GetKeyName(int index)
    {
        if (index < 0 || index >= CountKeys()) return "";
        auto it = keyvalues.begin();
        std::advance(it, index);
        return it->first;
    }

    void Entity::Serialize(Stream* stream)
    {
        Mat4 local;
        local.SetTransform(position, quaternion, scale);
        local.Serialize(stream);
        localaabb.Serialize(stream);
    }

    void Entity::Deserialize(Stream* stream)
    {
        mat.Deserialize(stream);
        UpdateLocalTransform();
        localaabb.Deserialize(stream);
    }

    void Entity::SerializeKids(Stream* stream)
    {
        stream->WriteInt(CountChildren());
        // The class id goes first, so that reading back knows what to build.
        for (Entity* child : kids)
        {
            stream->WriteInt(child->GetClass());
            child->Serialize(stream);
        }
    }

    int Entity::DeserializeKids(Stream* stream)
    {
        const int count = stream->ReadInt();
        // Each child takes at least its class id and a matrix: a count the
        // rest of the stream cannot hold is corrupt.
        const int smallest = 4 + 16 * 4;
        const int remaining = stream->GetSize() - stream->GetPos();
        if (count < 0 || (remaining >= 0 && count > remaining / smallest))
        {
            System::Print("Error: Invalid child count " + NumberToString(count) + ".");
            stream->recordrefused = true;
            return 0;
        }
        for (int i = 0; i < count; ++i)
        {
            // The refused child said why and marked the stream: this record
            // is refused with it.
            Entity* child = dynamic_cast<Entity*>(Object::ReadObject(stream));
            if (child == nullptr) return i;
            child->SetParent(this, false);
        }
        return count;
    }

    std::string Entity::Debug()
    {
        std::string text = "{0xhexaddress=" + GetAddress(this) + ",position=" + position.Debug() +
                           ",rotation=" + rotation.Debug() + ",scale=" + scale.Debug() + ",mat=" + mat.Debug() +
                           ",localaabb=" + localaabb.Debug() + ",aabb=" + aabb.Debug() +
                           ",recursiveaabb=" + recursiveaabb.Debug() + ",color={0=" + color[0].Debug() +
                           ",1=" + color[1].Debug() + ",2=" + color[2].Debug() + "},parent=" + GetAddress(parent) +
                           ",kids={";
        int i = 0;
        for (Entity* child : kids)
        {
            if (i > 0) text += ",";
            text += "[" + NumberToString(i) + "]=" + GetAddress(child);
            ++i;
        }
        return text + "}}";
    }

    // ------------------------------------------------------------------
    // Transforms

    Vec3 Entity::GetPosition(bool global) { return global ? mat.GetTranslation() : position; }

    Vec3 Entity::GetRotation(bool global) { return global ? mat.GetRotation() : rotation; }

    Quat Entity::GetQuaternion(bool global) { return global ? mat.GetQuaternion() : quaternion; }

    Vec3 Entity::GetScale(bool global) { return global ? mat.GetScale() : scale; }

    Mat4 Entity::GetMatrix(bool global)
    {
        if (global) return mat;
        Mat4 local;
        local.SetTransform(position, quaternion, scale);
        return local;
    }

    double Entity::GetDistanceToEntity(Entity* other)
    {
        return dVec3(GetPosition(true)).DistanceToPoint(other->GetPosition(true));
    }

    double Entity::GetDistance(Entity* other) { return GetDistanceToEntity(other); }

    void Entity::SetPosition(float x, float y, float z, bool global)
    {
        if (global)
            position = Transform::Point(Vec3(x, y, z), WorldSpace, parent);
        else
            position = Vec3(x, y, z);
        if (matrixlockcount == 0) UpdateMatrix();
    }

    void Entity::SetPosition(const Vec3& p, bool global) { SetPosition(p.x, p.y, p.z, global); }

    void Entity::SetPosition(const dVec3& p, bool global)
    {
        SetPosition(float(p.x), float(p.y), float(p.z), global);
    }

    void Entity::SetRotation(float pitch, float yaw, float roll, bool global)
    {
        if (global)
        {
            const Vec3 wrapped(float(Math::Mod(pitch, 360.0)), float(Math::Mod(yaw, 360.0)),
                               float(Math::Mod(roll, 360.0)));
            rotation = Transform::Rotation(wrapped, WorldSpace, parent);
        }
        else
            rotation = Vec3(pitch, yaw, roll);
        quaternion = Quat(rotation);
        if (matrixlockcount == 0) UpdateMatrix();
    }

    void Entity::SetRotation(const Vec3& r, bool global) { SetRotation(r.x, r.y, r.z, global); }

    void Entity::SetRotation(const Quat& q, bool global)
    {
        quaternion = global ? Transform::Rotation(q, WorldSpace, parent) : q;
        rotation = Vec3(quaternion);
        if (matrixlockcount == 0) UpdateMatrix();
    }

    void Entity::SetQuaternion(const Quat& q, bool global) { SetRotation(q, global); }

    void Entity::SetScale(float x, float y, float z)
    {
        scale = Vec3(x, y, z);
        if (matrixlockcount == 0) UpdateMatrix();
    }

    void Entity::SetScale(const Vec3& s) { SetScale(s.x, s.y, s.z); }

    void Entity::SetScale(float s) { SetScale(s, s, s); }

    void Entity::SetMatrix(const Mat4& m, bool global)
    {
        // PlaceRoot takes these steps for a body's lone root entity: a step
        // added here belongs there too wherever it does something.
        QueueShadowCaster();
        mat = m;
        if (global)
            UpdateLocalTransform();
        else
        {
            position = m.GetTranslation();
            quaternion = m.GetQuaternion();
            rotation = Vec3(quaternion);
            scale = m.GetScale();
            UpdateGlobalMatrix(false);
        }
        FollowMatrix(this, 1);
        // Bodies and character controllers place their entities here: what
        // the entity carries must come along as it does with UpdateMatrix.
        UpdateFollowers();
        if (actor != nullptr) actor->UpdateMatrix();
        CallHooks(UpdateMatrixHook);
    }

    bool Entity::PlaceRoot(const Vec3& place, const Quat& turn)
    {
        // Every moving body of a pile comes here each frame: no matrix to
        // build and copy, no scale taken from the matrix only to be put back,
        // no calls that would return at once.
        if (parent != nullptr || !kids.empty() || actor != nullptr || hooked || navigationmode) return false;
        if (classid != PivotClass && classid != ModelClass) return false;
        QueueShadowCaster();
        // Assigned as a new matrix would be, its Object part included.
        static_cast<Object&>(mat) = Object();
        mat.SetTransform(place, turn, scale);
        position = mat.GetTranslation();
        // The turn as given: read back from a matrix scaled below 0 on two
        // axes it is half a turn off, and the next placing turns the body.
        quaternion = turn;
        rotation = Vec3(quaternion);
        UpdateAABB(GlobalAABB);
        InvalidateAABB();
        UpdateOctreeNode(false);
        UpdateFollowers();
        return true;
    }

    void Entity::UpdateMatrix()
    {
        QueueShadowCaster();
        UpdateGlobalMatrix(false);
        FollowMatrix(this, 0);
        UpdateFollowers();
        CallHooks(UpdateMatrixHook);
    }

    void Entity::UpdateFollowers() { UpdateEmittedSounds(); }

    void Entity::UpdateMovedSubtree()
    {
        UpdateAABB(GlobalAABB);
        UpdateFollowers();
        for (Entity* child : kids) child->UpdateMovedSubtree();
    }

    void Entity::MatrixMultiply(const Mat4& a, const Mat4& b, Mat4& out) { Mat4::MultiplyAffine(a, b, out); }

    void Entity::UpdateGlobalMatrix(bool recursive)
    {
        if (parent != nullptr)
            mat.SetChildTransform(parent->mat, position, quaternion, scale);
        else
            mat.SetTransform(position, quaternion, scale);
        if (recursive && !kids.empty()) UpdateKidsGlobalMatrices(this);
    }

    void Entity::UpdateChildMatrices()
    {
        if (!kids.empty()) MoveKids(this);
    }

    void Entity::UpdateLocalTransform()
    {
        if (parent == nullptr)
        {
            // The world is the parent's space: the global matrix is the local
            // one (bodies place every moving root this way, every step).
            position = mat.GetTranslation();
            quaternion = mat.GetQuaternion();
            rotation = Vec3(quaternion);
            scale = mat.GetScale();
            return;
        }
        position = Transform::Point(mat.GetTranslation(), WorldSpace, parent);
        quaternion = Transform::Rotation(mat.GetQuaternion(), WorldSpace, parent);
        rotation = Vec3(quaternion);
        scale = mat.GetScale();
        if (parent != nullptr) scale /= parent->mat.GetScale();
    }

    void Entity::LockMatrix() { ++matrixlockcount; }

    void Entity::UnlockMatrix(int mode)
    {
        --matrixlockcount;
        if (matrixlockcount != 0) return;
        if (mode == 1)
            UpdateMatrix();
        else if (mode == 2)
        {
            UpdateGlobalMatrix(true);
            // Every matrix below moved: their boxes (and the octree place of
            // the root) must not stay where the entities were.
            UpdateMovedSubtree();
            if (parent == nullptr) UpdateOctreeNode(false);
        }
    }

    void Entity::Move(float x, float y, float z, bool global)
    {
        if (x == 0.0f && y == 0.0f && z == 0.0f) return;
        const Vec3 v(x, y, z);
        if (global)
        {
            const float length = v.Length();
            const Vec3 d = Transform::Normal(v.Normalize(), this, WorldSpace);
            SetRow3(mat, mat.GetTranslation() + d * length);
            position = Transform::Point(mat.GetTranslation(), WorldSpace, parent);
        }
        else
            position += Transform::Vector(v, this, parent);
        UpdateMatrix();
    }

    void Entity::Move(const Vec3& v, bool global) { Move(v.x, v.y, v.z, global); }

    void Entity::Translate(float x, float y, float z, bool global)
    {
        if (x == 0.0f && y == 0.0f && z == 0.0f) return;
        const Vec3 p = GetPosition(global);
        const dVec3 moved(double(p.x) + x, double(p.y) + y, double(p.z) + z);
        SetPosition(moved, global);
    }

    void Entity::Translate(const Vec3& v, bool global) { Translate(v.x, v.y, v.z, global); }

    void Entity::Turn(float x, float y, float z, bool global)
    {
        if (x == 0.0f && y == 0.0f && z == 0.0f) return;
        if (global)
        {
            const Vec3 s = mat.GetScale();
            Mat4 r;
            r.MakeRotation(Quat(Vec3(x, y, z)));
            mat = r * mat.Normalize();
            quaternion = mat.GetQuaternion();
            if (parent != nullptr) quaternion = Quat(Transform::Rotation(Vec3(quaternion), WorldSpace, parent));
            rotation = Vec3(quaternion);
            for (int i = 0; i < 3; ++i)
            {
                const float f = s[i];
                mat.m[i].x *= f, mat.m[i].y *= f, mat.m[i].z *= f;
            }
        }
        else
        {
            const Quat q = mat.GetQuaternion();
            quaternion = (Quat(Vec3(x, y, z)) * q).Normalize();
            if (parent != nullptr) quaternion = Quat(Transform::Rotation(Vec3(quaternion), WorldSpace, parent));
            rotation = Vec3(quaternion);
        }
        if (matrixlockcount == 0) UpdateMatrix();
    }

    void Entity::Turn(const Vec3& v, bool global) { Turn(v.x, v.y, v.z, global); }

    namespace
    {
        // Puts the chosen axis in the Z row (and back: the exchange is its own
        // inverse).
        void SwapAxisRows(Mat4& m, int axis)
        {
            if (axis == 0)
            {
                std::swap(m.m[0], m.m[2]);
                m.m[1] = Vec4(-m.m[1].x, -m.m[1].y, -m.m[1].z, m.m[1].w);
            }
            else if (axis == 1)
            {
                std::swap(m.m[1], m.m[2]);
                m.m[0] = Vec4(-m.m[0].x, -m.m[0].y, -m.m[0].z, m.m[0].w);
            }
        }
    }

    void Entity::AlignToVector(float x, float y, float z, int axis, float rate, float roll)
    {
        float pitch = 0.0f, yaw = 0.0f;
        if (x != 0.0f || y != 0.0f || z != 0.0f)
        {
            pitch = -Math::ATan2(y, std::sqrt(x * x + z * z));
            yaw = Math::ATan2(x, z);
        }
        mat = mat.Normalize();
        if (rate == 1.0f)
        {
            // The Z row first points along the vector; other axes are
            // exchanged into place below.
            SetRotation(pitch, yaw, roll, true);
        }
        else
        {
            SwapAxisRows(mat, axis);
            quaternion = mat.GetQuaternion().Slerp(Quat(Vec3(pitch, yaw, roll)), rate);
            SetRotation(Vec3(quaternion), true);
        }
        if (axis == 2) return;
        SwapAxisRows(mat, axis);
        quaternion = Transform::Rotation(mat.GetQuaternion(), WorldSpace, parent);
        rotation = Vec3(quaternion);
        if (matrixlockcount == 0) UpdateMatrix();
    }

    void Entity::AlignToVector(const Vec3& d, int axis, float rate, float roll)
    {
        AlignToVector(d.x, d.y, d.z, axis, rate, roll);
    }

    void Entity::Point(Entity* target, int axis, float rate, float roll)
    {
        Point(target->GetPosition(true), axis, rate, roll);
    }

    void Entity::Point(const Vec3& target, int axis, float rate, float roll)
    {
        const Vec3 d = target - GetPosition(true);
        const float length = d.Length();
        AlignToVector(length > 0.0f ? d / length : d, axis, rate, roll);
    }

    void Entity::Point(float x, float y, float z, int axis, float rate, float roll)
    {
        Point(Vec3(x, y, z), axis, rate, roll);
    }

    void Entity::ScaleHierarchy()
    {
        const Vec3 v = GetScale(true);
        for (Entity* child : kids)
        {
            child->ScaleHierarchy();
            child->SetPosition(child->position * v, false);
        }
        if (parent != nullptr)
        {
            const Vec3 w = parent->GetScale(true);
            std::vector<std::vector<float>> none;
            for (std::vector<float>& sequence : extras != nullptr ? extras->animations : none)
                for (size_t k = 0; k + 6 < sequence.size(); k += 7)
                {
                    sequence[k] *= w.x;
                    sequence[k + 1] *= w.y;
                    sequence[k + 2] *= w.z;
                }
        }
        SetScale(1.0f, 1.0f, 1.0f);
    }

    Vec3 Entity::CalcAverageOmega(const Quat& q0, const Quat& q1, float dt)
    {
        if (q0.Dot(q1) < 0.0f) return CalcAverageOmega(q0, Quat(-q1.x, -q1.y, -q1.z, -q1.w), dt);
        const Quat d = q0.Inverse() * q1;
        // Quat's product applies the left operand first; the difference
        // rotation is q0's inverse followed by q1.
        const Vec3 v(d.x, d.y, d.z);
        const float dot = v.x * v.x + v.y * v.y + v.z * v.z;
        if (dot < 1e-10f) return Vec3(0.0f, 0.0f, 0.0f);
        const float length = std::sqrt(dot);
        const float angle = Math::ATan2(length, d.w);
        return v * ((2.0f * angle / dt) / length);
    }

    // ------------------------------------------------------------------
    // Bounds and the octree

    AABB Entity::GetAABB(int kind)
    {
        if (kind == LocalAABB) return localaabb;
        if (kind == RecursiveAABB)
        {
            if (recursiveaabbdirty) UpdateAABB(RecursiveAABB);
            return recursiveaabb;
        }
        return aabb;
    }

    void Entity::UpdateAABB(int flags)
    {
        // Most moved entities (pivots, children without a pick shape) take
        // the point box and nothing else: the other steps live in helpers of
        // their own, so that this path keeps off their stack frames.
        if (flags & LocalAABB) MakeLocalBox(this);
        if (flags & GlobalAABB)
        {
            if (localaabb.radius > 0.0f)
                TransformLocalBox(this);
            else
                PointBox(aabb, mat.m[3]);
            if (pickmode == SpherePick) AddPickSphere(this);
            if (body != nullptr) AddShapeBox(this);
            // The recursive boxes above must follow: flag the whole chain, not
            // only this entity, or an ancestor keeps a stale box.
            InvalidateAABB();
        }
        if ((flags & RecursiveAABB) && recursiveaabbdirty) MakeRecursiveBox(this);
        if (navigationmode) UpdateNavigation();
    }

    void Entity::InvalidateAABB()
    {
        // A flagged entity always has its ancestors flagged too, so the climb
        // stops at the first flag it meets.
        if (recursiveaabbdirty) return;
        recursiveaabbdirty = true;
        if (parent != nullptr)
            parent->InvalidateAABB();
        else
            UpdateOctreeNode(false);
    }

    void Entity::BuildAABB(bool recursive)
    {
        if (!recursive) return;
        for (Entity* child : kids) child->BuildAABB(true);
    }

    bool Entity::IntersectsPoint(const Vec3& p, float radius) { return recursiveaabb.IntersectsPoint(p, radius); }

    void Entity::UpdateOctreeNode(bool immediate)
    {
        // A root whose bounds may have changed (InvalidateAABB, a move) comes
        // through here; its node must not pick by the old bounds.
        if (octreenode != nullptr) octreenode->InvalidatePickIndex();
        if (parent != nullptr)
        {
            RemoveFromOctree();
            return;
        }
        if (!immediate)
        {
            if (inoctreeupdatelist || world == nullptr) return;
            world->octreeupdatelist.push_front(this);
            octreeupdateiterator = world->octreeupdatelist.begin();
            inoctreeupdatelist = true;
            return;
        }
        if (inoctreeupdatelist)
        {
            inoctreeupdatelist = false;
            if (world != nullptr) world->octreeupdatelist.erase(octreeupdateiterator);
        }
        if (recursiveaabbdirty) UpdateAABB(RecursiveAABB);
        if (world == nullptr || world->octree == nullptr) return;
        if (Hidden())
        {
            RemoveFromOctree();
            return;
        }
        OctreeNode* root = world->octree;
        const bool terrain = GetClass() == TerrainClass;
        OctreeNode* target = nullptr;
        if (octreenode != nullptr && (octreenode == root || octreenode->bounds.ContainsAABB(recursiveaabb)))
        {
            target = terrain ? root : octreenode->FindNode(recursiveaabb);
            if (target == octreenode) return;
        }
        else
            target = terrain ? root : root->FindNode(recursiveaabb);
        RemoveFromOctree();
        target->AddEntity(this);
    }

    void Entity::RemoveFromOctree()
    {
        if (octreenode == nullptr) return;
        octreenode->RemoveEntity(this);
        octreenode = nullptr;
    }

    void Entity::QueueShadowCaster()
    {
        if (inshadowcasterlist || world == nullptr || renderablecount <= 0 || shadowmode != DynamicShadow) return;
        if (parent != nullptr)
        {
            parent->QueueShadowCaster();
            return;
        }
        JoinShadowCasters(this);
    }

    void Entity::Hide()
    {
        if (hidden) return;
        hidden = true;
        QueueShadowCaster();
        RemoveFromOctree();
        PhysicsAccess::Get()->VisibilityChanged(this);
    }

    void Entity::Show()
    {
        if (!hidden) return;
        QueueShadowCaster();
        hidden = false;
        UpdateOctreeNode(false);
        PhysicsAccess::Get()->VisibilityChanged(this);
    }

    bool Entity::Hidden()
    {
        if (hidden) return true;
        return parent != nullptr && parent->Hidden();
    }

    void Entity::SetViewRange(int range, bool recursive)
    {
        // The octree indexes its lists by view range: anything else would
        // reach outside them.
        if (range < NearViewRange || range > InfiniteViewRange)
        {
            System::Print("Error: Invalid view range " + NumberToString(range) + ".");
            return;
        }
        if (octreenode != nullptr)
        {
            OctreeNode* node = octreenode;
            node->RemoveEntity(this);
            viewrange = range;
            node->AddEntity(this);
        }
        else
            viewrange = range;
        if (!recursive) return;
        for (Entity* child : kids) child->SetViewRange(range, true);
    }

    int Entity::GetViewRange() { return viewrange; }

    void Entity::SetOcclusionCullingMode(bool mode, bool recursive)
    {
        occlusionculling = mode;
        if (!recursive) return;
        for (Entity* child : kids) child->SetOcclusionCullingMode(mode, true);
    }

    bool Entity::GetOcclusionCullingMode() { return occlusionculling; }

    OcclusionQuery* Entity::GetOcclusionQuery(Entity* camera)
    {
        RenderCamera* view = AsQueryCamera(camera);
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (view == nullptr || graphics == nullptr) return nullptr;
        if (extras != nullptr)
        {
            OcclusionQuery* query = FindOcclusionQuery(extras->occlusionqueries, view);
            if (query != nullptr) return query;
        }
        // Outside a camera's frame nothing would ever issue the query.
        if (RenderCamera::GetCurrent() == nullptr) return nullptr;
        OcclusionQuery* query = graphics->CreateOcclusionQuery();
        if (query == nullptr) return nullptr;
        query->Register(this, &GetExtras().occlusionqueries, view, CameraOcclusionQueries(view));
        return query;
    }

    bool Entity::GetCulled(Entity* camera)
    {
        if (world == nullptr) return camera != nullptr;
        // The camera's own frame, not the world's: a camera that sat out the
        // world's latest render (hidden, not projecting, or rendering twice
        // for the headset's eyes) still saw what it drew in its own last one.
        if (camera != nullptr)
        {
            auto it = culledframes.find(camera);
            return it == culledframes.end() || it->second != Cameras()->GetFrameNumber(camera);
        }
        return lastdrawframe != world->renderframe;
    }

    void Entity::Draw(Entity* camera, bool recursive, bool passflag)
    {
        // Drawing reads the world's frame; an entity without one draws nothing.
        if (world == nullptr) return;
        if (lastdrawframe != world->renderframe)
        {
            lastdrawframe = world->renderframe;
            if (animationmanager != nullptr) animationmanager->Update();
            if (hasdrawfunction) CallFunction("Draw");
            if (actor != nullptr) actor->Draw();
            CallHooks(DrawHook);
        }
        if (hasdraweachfunction) CallFunction("DrawEach", camera);
        if (actor != nullptr) actor->DrawEach(camera);
        if (camera != nullptr) culledframes[camera] = Cameras()->GetFrameNumber(camera);
        for (HookFunction hook : GetHooks(DrawEachHook)) hook(this);
        if (camera != nullptr && Cameras()->GetDebugEntityBoxesMode(camera)) Cameras()->DrawAABB(camera, aabb);
        if (camera != nullptr && body != nullptr) Cameras()->DrawPhysicsShape(camera, this);
        if (recursive) DrawChildren(camera, passflag);
        const int64_t now = int64_t(Time::GetCurrent());
        if (lastdrawtime != 0 && lastdrawtime != now) prevmat = mat;
        lastdrawtime = now;
    }

    void Entity::DrawChildren(Entity* camera, bool passflag)
    {
        const bool shadowpass = camera != nullptr && camera->shadowcamera;
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* child : children)
        {
            if (child->hidden || child->renderablecount <= 0) continue;
            if (shadowpass)
            {
                if ((child->shadowmode & camera->shadowmode) == 0) continue;
            }
            else if (camera != nullptr && Cameras()->CullsEntity(camera, child))
                continue;
            child->Draw(camera, true, passflag);
        }
    }

    void Entity::DrawEach(Entity* camera, bool passflag)
    {
        if (!passflag) return;
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* child : children)
        {
            if (child->hidden || child->renderablecount <= 0) continue;
            if (camera != nullptr && Cameras()->CullsEntity(camera, child)) continue;
            child->DrawEach(camera, passflag);
        }
    }

    void Entity::SetColor(float r, float g, float b, float a, int index, bool recursive)
    {
        if (index < 0 || index > 3) return;
        color[index] = Vec4(r, g, b, a);
        if (!recursive) return;
        for (Entity* child : kids) child->SetColor(r, g, b, a, index, true);
    }

    void Entity::SetColor(const Vec4& c, int index, bool recursive) { SetColor(c.x, c.y, c.z, c.w, index, recursive); }

    void Entity::SetColor(float r, float g, float b) { SetColor(r, g, b, color[0].w, 0, false); }

    Vec4 Entity::GetColor(int index)
    {
        if (index < 0 || index > 3) return Vec4();
        return color[index];
    }

    void Entity::SetIntensity(float value, int index, bool recursive)
    {
        if (index < 0 || index > 2) return;
        intensity[index] = value;
        if (!recursive) return;
        for (Entity* child : kids) child->SetIntensity(value, index, true);
    }

    float Entity::GetIntensity(int index)
    {
        if (index < 0 || index > 2) return 0.0f;
        return intensity[index];
    }

    void Entity::SetMaterial(Material* newmaterial, bool recursive)
    {
        HoldMaterial(newmaterial);
        if (!recursive) return;
        for (Entity* child : kids) child->SetMaterial(newmaterial, true);
    }

    bool Entity::SetMaterial(const std::string& path, bool recursive)
    {
        Material* loaded = Material::Load(path);
        SetMaterial(loaded, recursive);
        if (loaded == nullptr) return false;
        loaded->Release();
        return true;
    }

    void Entity::HoldMaterial(Material* newmaterial)
    {
        if (newmaterial == material) return;
        if (newmaterial != nullptr) newmaterial->AddRef();
        if (material != nullptr) material->Release();
        material = newmaterial;
    }

    Material* Entity::GetMaterial() { return material; }

    void Entity::SetShadowMode(int mode, bool recursive)
    {
        int stored = mode;
        if (shadowcamera) stored = (mode & StaticShadow) ? StaticShadow : ((mode & DynamicShadow) ? DynamicShadow : 0);
        if (stored != shadowmode)
        {
            QueueShadowCaster();
            shadowmode = stored;
            QueueShadowCaster();
        }
        if (!recursive) return;
        for (Entity* child : kids) child->SetShadowMode(mode, true);
    }

    int Entity::GetShadowMode() { return shadowmode; }

    void Entity::SetSelected(bool flag) { selected = flag; }

    bool Entity::GetSelected() { return selected; }

    void Entity::UpdateMesh() {}

    Surface* Entity::GetHelperSurface() { return helpersurface; }

    Mat4 Entity::GetHelperMatrix() { return mat; }

    void Entity::SetPickMode(int mode, bool recursive)
    {
        if (mode != pickmode)
        {
            pickmode = mode;
            UpdateAABB(LocalAABB);
            UpdateAABB(GlobalAABB);
        }
        if (!recursive) return;
        for (Entity* child : kids) child->SetPickMode(mode, true);
    }

    int Entity::GetPickMode() { return pickmode; }

    void Entity::SetPickRadius(float radius)
    {
        if (radius == pickradius) return;
        pickradius = radius;
        UpdateAABB(LocalAABB);
        UpdateAABB(GlobalAABB);
    }

    float Entity::GetPickRadius() { return pickradius; }

    void Entity::SetPickBox(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        const AABB current = GetPickBox();
        if (current.min == Vec3(x0, y0, z0) && current.max == Vec3(x1, y1, z1)) return;
        AABB& pickbox = GetExtras().pickbox;
        pickbox = AABB(x0, y0, z0, x1, y1, z1);
        pickbox.Update();
        UpdateAABB(LocalAABB);
        UpdateAABB(GlobalAABB);
    }

    AABB Entity::GetPickBox() { return extras != nullptr ? extras->pickbox : AABB(); }

    bool Entity::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest, bool recursive,
                      int collisiontype)
    {
        Vec3 v1 = p1;
        bool hit = false;
        // A typed pick sees the entity only when their types collide.
        const bool testself =
            collisiontype == 0 ||
            (collisiontype > 0 && PhysicsAccess::Get()->GetCollisionResponse(GetCollisionType(), collisiontype) == 1);
        const bool boxlike = pickmode == BoxPick || pickmode == CapsulePick;
        if (testself && boxlike && extras != nullptr && extras->pickbox.size.x > 0.0f)
        {
            const AABB& pickbox = extras->pickbox;
            const Vec3 a = Transform::Point(p0, WorldSpace, this);
            const Vec3 b = Transform::Point(p1, WorldSpace, this);
            if (!closest)
            {
                if (pickbox.IntersectsLine(a, b, radius))
                {
                    info->entity = this;
                    info->mat = mat;
                    return true;
                }
            }
            else if (pickmode == BoxPick)
            {
                // The segment in the unit box's space: the box's centre at
                // the origin and its size 1 on every axis.
                const Vec3 u0 = (a - pickbox.center) / pickbox.size;
                const Vec3 u1 = (b - pickbox.center) / pickbox.size;
                if (UnitBox()->Pick(u0, u1, *info, radius, true, false))
                {
                    hit = true;
                    info->entity = this;
                    info->mat = mat;
                    const Vec3 at = info->position * pickbox.size + pickbox.center;
                    info->position = Transform::Point(at, this, WorldSpace);
                    info->normal = Transform::Normal(info->normal, this, WorldSpace);
                    v1 = info->position;
                }
            }
        }
        else if (testself && pickmode == SpherePick)
        {
            const Vec3 c = mat.GetTranslation();
            const float reach = pickradius + radius;
            float t = 0.0f;
            if (reach > 0.0f && SegmentSphere(p0 - c, p1 - c, reach, t))
            {
                // Reported in world space whichever way the search ends.
                const Vec3 at = p0 + (p1 - p0) * t;
                Vec3 normal = at - c;
                const float length = normal.Length();
                normal = length > 0.0f ? normal / length : Vec3(0.0f, 1.0f, 0.0f);
                info->entity = this;
                info->mat = mat;
                info->position = at;
                info->normal = normal;
                if (!closest) return true;
                hit = true;
                v1 = at;
            }
        }
        if (!recursive) return hit;
        std::vector<Entity*> children(kids.begin(), kids.end());
        for (Entity* child : children)
        {
            if (child->hidden) continue;
            if (child->recursiveaabbdirty) child->UpdateAABB(RecursiveAABB);
            if (!child->recursiveaabb.IntersectsLine(p0, v1, radius)) continue;
            if (!child->Pick(p0, v1, info, radius, closest, true, collisiontype)) continue;
            if (!closest) return true;
            v1 = info->position;
            hit = true;
            if (v1 == p0) return true;
        }
        return hit;
    }

    // ------------------------------------------------------------------
    // Hooks

    void Entity::AddHook(int id, HookFunction function)
    {
        if (function == nullptr) return;
        if (world != nullptr && id == UpdateWorldHook) JoinUpdateList();
        if (world != nullptr && id == UpdatePhysicsHook) JoinPhysicsUpdateList();
        hooked = true;
        Object::AddHook(id, function);
    }

    void Entity::RemoveHook(int id, HookFunction function) { Object::RemoveHook(id, function); }

    std::vector<Object::HookFunction> Entity::GetHooks(int id) const { return GetHookFunctions(id); }

    int Entity::CallHooks(int id)
    {
        if (!hooked) return 0;
        return RunHooks(this, id);
    }

    void Entity::JoinUpdateList()
    {
        if (world == nullptr || inupdatelist || dying) return;
        inupdatelist = true;
        world->updatelist.push_front(this);
        updateiterator = world->updatelist.begin();
    }

    void Entity::JoinPhysicsUpdateList()
    {
        if (world == nullptr || inphysicsupdatelist || dying) return;
        inphysicsupdatelist = true;
        world->physicsupdatelist.push_front(this);
        physicsupdateiterator = world->physicsupdatelist.begin();
    }

    // ------------------------------------------------------------------
    // Actors

    void Entity::SetActor(Actor* a)
    {
        if (a == actor) return;
        if (actor != nullptr)
        {
            Actor* old = actor;
            old->Detach();
            old->entity = nullptr;
            actor = nullptr;
            old->Release();
        }
        if (a != nullptr && a->entity != nullptr)
        {
            a->entity->actor = nullptr;
            a->Detach();
        }
        actor = a;
        if (a == nullptr) return;
        a->entity = this;
        a->Attach();
    }

    Actor* Entity::GetActor() { return actor; }

    void Entity::NotifyLifetime(bool alive) {}
}
