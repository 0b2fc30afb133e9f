#include "scene/octreenode.h"

#include <cstddef>
#include <vector>

#include "core/debug.h"
#include "graphics/graphicsdriver.h"
#include "scene/entity.h"
#include "scene/occlusionqueries.h"
#include "scene/octree.h"
#include "scene/pickinfo.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Callbacks may move, hide or re-range entities of the list being
        // walked, so a walk first takes the list's members and then offers
        // only those still held by the node.
        class Snapshot
        {
        public:
            // The members of view range v from a node's block, in the order
            // of that range's list (newest first).
            Snapshot(const std::vector<std::pair<Entity*, int>>& placed, int v)
            {
                for (size_t n = placed.size(); n-- > 0;)
                    if (placed[n].first != nullptr && placed[n].second == v) ++count;
                if (count > Inline) heap.reserve(count);
                size_t i = 0;
                for (size_t n = placed.size(); n-- > 0;)
                {
                    if (placed[n].first == nullptr || placed[n].second != v) continue;
                    if (count > Inline)
                        heap.push_back(placed[n].first);
                    else
                        local[i++] = placed[n].first;
                }
            }

            explicit Snapshot(const std::list<Entity*>& list)
            {
                count = list.size();
                if (count > Inline) heap.reserve(count);
                size_t n = 0;
                for (Entity* entity : list)
                {
                    if (count > Inline)
                        heap.push_back(entity);
                    else
                        local[n++] = entity;
                }
            }
            size_t Size() const { return count; }
            Entity* operator[](size_t i) const { return count > Inline ? heap[i] : local[i]; }

        private:
            static constexpr size_t Inline = 32;
            Entity* local[Inline];
            std::vector<Entity*> heap;
            size_t count = 0;
        };

        bool Meets(const AABB& a, const AABB& b)
        {
            return a.IntersectsAABB(b, 0.0f);
        }

        // The box a child is tested with for visibility: its bounds grown by 2
        // on every side (centre and radius as they were). Fills a box the walk
        // keeps, as a copy of a whole box per child is not free.
        void Widen(const AABB& bounds, AABB& box)
        {
            box.min.x = bounds.min.x - 2.0f;
            box.min.y = bounds.min.y - 2.0f;
            box.min.z = bounds.min.z - 2.0f;
            box.max.x = bounds.max.x + 2.0f;
            box.max.y = bounds.max.y + 2.0f;
            box.max.z = bounds.max.z + 2.0f;
            box.center.x = bounds.center.x;
            box.center.y = bounds.center.y;
            box.center.z = bounds.center.z;
            box.size.x = bounds.size.x + 4.0f;
            box.size.y = bounds.size.y + 4.0f;
            box.size.z = bounds.size.z + 4.0f;
            box.radius = bounds.radius;
        }

        void Prefetch(const void* address, size_t bytes)
        {
            const char* p = static_cast<const char*>(address);
            for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(p + offset);
        }

        // What the visible walk reads of an entity: its node, view range and
        // flags, and its global box.
        void PrefetchEntity(const Entity* entity)
        {
            __builtin_prefetch(entity);
            __builtin_prefetch(&entity->hidden);
            __builtin_prefetch(&entity->aabb.min);
            __builtin_prefetch(&entity->aabb.max);
        }

        void RefreshBounds(Entity* entity)
        {
            if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
        }
    }

    OctreeNode* OctreeNode::Create(const AABB& bounds, int depth)
    {
        return new OctreeNode(bounds, depth);
    }

    OctreeNode::OctreeNode(const AABB& box, int depth) : depth(depth), bounds(box)
    {
        bounds.Update();
    }

    OctreeNode::~OctreeNode()
    {
        ReleaseOcclusionQueries(occlusionqueries);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k)
                {
                    OctreeNode* child = kids[i][j][k];
                    if (child == nullptr) continue;
                    child->parent = nullptr;   // it must not clear a slot of a dying node
                    delete child;
                    kids[i][j][k] = nullptr;
                }
        if (parent != nullptr)
        {
            parent->kids[index.x][index.y][index.z] = nullptr;
            parent->occupied &= (unsigned char)~(1u << (index.x * 4 + index.y * 2 + index.z));
        }
        // Entities still listed are not touched; they only lose their node.
        for (auto& list : entities)
            for (Entity* entity : list)
                if (entity->octreenode == this) entity->octreenode = nullptr;
        for (Entity* entity : lights) entity->inoctreelightlist = false;
    }

    AABB OctreeNode::ChildBounds(int i, int j, int k) const
    {
        const double hx = (double(bounds.max.x) - double(bounds.min.x)) / 2.0;
        const double hy = (double(bounds.max.y) - double(bounds.min.y)) / 2.0;
        const double hz = (double(bounds.max.z) - double(bounds.min.z)) / 2.0;
        AABB box;
        box.min.x = float(double(bounds.min.x) + (i == 1 ? hx : 0.0));
        box.min.y = float(double(bounds.min.y) + (j == 1 ? hy : 0.0));
        box.min.z = float(double(bounds.min.z) + (k == 1 ? hz : 0.0));
        box.max.x = float(double(box.min.x) + hx);
        box.max.y = float(double(box.min.y) + hy);
        box.max.z = float(double(box.min.z) + hz);
        box.Update();
        return box;
    }

    OctreeNode* OctreeNode::GetChild(int i, int j, int k)
    {
        OctreeNode*& slot = kids[i][j][k];
        if (slot != nullptr) return slot;
        slot = new OctreeNode(ChildBounds(i, j, k), depth - 1);
        slot->parent = this;
        slot->index = iVec3(i, j, k);
        return slot;
    }

    template <typename Test> OctreeNode* OctreeNode::FindNodeBy(Test contains)
    {
        OctreeNode* node = this;
        for (;;)
        {
            if (node->depth <= 0) return node;
            OctreeNode* next = nullptr;
            for (int i = 0; i < 2 && next == nullptr; ++i)
                for (int j = 0; j < 2 && next == nullptr; ++j)
                    for (int k = 0; k < 2 && next == nullptr; ++k)
                    {
                        OctreeNode* child = node->GetChild(i, j, k);
                        if (contains(child->bounds)) next = child;
                    }
            if (next == nullptr) return node;
            node = next;
        }
    }

    OctreeNode* OctreeNode::FindNode(const AABB& box)
    {
        return FindNodeBy([&box](const AABB& b) { return b.ContainsAABB(box); });
    }

    OctreeNode* OctreeNode::FindNode(const Vec3& point)
    {
        return FindNodeBy([&point](const AABB& b) { return b.IntersectsPoint(point, 0.0f); });
    }

    void OctreeNode::AddCounts(int c0, int c1, int c2, int c3, int c4, int c5)
    {
        for (OctreeNode* node = this; node != nullptr; node = node->parent)
        {
            node->count[0] += c0;
            node->count[1] += c1;
            node->count[2] += c2;
            node->count[3] += c3;
            node->count[4] += c4;
            OctreeNode* above = node->parent;
            if (above == nullptr) continue;
            const unsigned char bit = (unsigned char)(1u << (node->index.x * 4 + node->index.y * 2 + node->index.z));
            if (node->Empty())
                above->occupied &= (unsigned char)~bit;
            else
                above->occupied |= bit;
        }
    }

    bool OctreeNode::Empty() const
    {
        for (int v = 0; v < ViewRanges; ++v)
            if (count[v] != 0) return false;
        return true;
    }

    void OctreeNode::AddEntity(Entity* entity)
    {
        if (entity->GetRefCount() == 0) return;
        Debug::Assert(entity->parent == nullptr && entity->octreenode == nullptr);
        // A view range outside the five lists would index past them.
        Debug::Assert(entity->viewrange >= 0 && entity->viewrange < ViewRanges);
        int counts[ViewRanges] = {};
        counts[entity->viewrange] = 1;
        if (entity->lightcount > 0)
        {
            counts[4] = 1;
            lights.push_front(entity);
            entity->octreelightiterator = lights.begin();
            entity->inoctreelightlist = true;
        }
        AddCounts(counts[0], counts[1], counts[2], counts[3], counts[4]);
        std::list<Entity*>& list = entities[entity->viewrange];
        list.push_front(entity);
        entity->octreeiterator = list.begin();
        entity->octreenode = this;
        entity->octreeslot = int(placed.size());
        placed.emplace_back(entity, entity->viewrange);
    }

    void OctreeNode::RemoveEntity(Entity* entity)
    {
        Debug::Assert(entity->octreenode == this);
        int counts[ViewRanges] = {};
        counts[entity->viewrange] = -1;
        if (entity->inoctreelightlist)
        {
            counts[4] = -1;
            lights.erase(entity->octreelightiterator);
            entity->inoctreelightlist = false;
        }
        AddCounts(counts[0], counts[1], counts[2], counts[3], counts[4]);
        std::list<Entity*>& list = entities[entity->viewrange];
        const size_t before = list.size();
        list.erase(entity->octreeiterator);
        Debug::Assert(list.size() < before);
        entity->octreenode = nullptr;
        const size_t slot = size_t(entity->octreeslot);
        entity->octreeslot = -1;
        if (slot < placed.size() && placed[slot].first == entity)
        {
            placed[slot].first = nullptr;
            ++placedholes;
        }
        if (placedholes * 2 >= placed.size()) CompactPlaced();
    }

    void OctreeNode::CompactPlaced()
    {
        size_t kept = 0;
        for (const auto& member : placed)
        {
            if (member.first == nullptr) continue;
            member.first->octreeslot = int(kept);
            placed[kept++] = member;
        }
        placed.resize(kept);
        placedholes = 0;
        // An emptied node gives its block back.
        if (placed.capacity() > 2 * kept + 8) placed.shrink_to_fit();
    }

    OcclusionQuery* OctreeNode::GetOcclusionQuery(Entity* camera)
    {
        RenderCamera* view = AsQueryCamera(camera);
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (view == nullptr || graphics == nullptr) return nullptr;
        OcclusionQuery* query = FindOcclusionQuery(occlusionqueries, view);
        if (query != nullptr) return query;
        query = graphics->CreateOcclusionQuery();
        if (query == nullptr) return nullptr;
        query->Register(this, bounds, &occlusionqueries, view, CameraOcclusionQueries(view));
        return query;
    }

    bool OctreeNode::OccludedFrom(Entity* camera, const AABB& box)
    {
        OcclusionQuery* query = GetOcclusionQuery(camera);
        if (query == nullptr) return false;
        // A camera inside (or nearly inside) the box sees it whatever was drawn.
        if (box.IntersectsPoint(camera->GetPosition(true), CameraAccess::Get()->GetNearRange(camera)))
        {
            query->Reset();
            return false;
        }
        const int state = query->GetState();
        if (state != OcclusionQuery::NeverRun && state != OcclusionQuery::Available) return false;
        OcclusionQuery::QueryList* pending = PendingBoxQueries(AsQueryCamera(camera));
        if (pending != nullptr) pending->push_back(query);
        query->bounds = box;
        // A query never issued has no answer yet: the node is drawn.
        return state == OcclusionQuery::Available && query->GetResult() < 1;
    }

    void OctreeNode::ForEachEntityInAABB(const AABB& box, EntityFunction function, void* extra)
    {
        for (auto& plane : kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                    if (child != nullptr && Meets(child->bounds, box)) child->ForEachEntityInAABB(box, function, extra);
        for (int v = 0; v < 4; ++v)
        {
            if (entities[v].empty()) continue;
            Snapshot members(entities[v]);
            for (size_t n = 0; n < members.Size(); ++n)
            {
                Entity* entity = members[n];
                if (entity->octreenode != this || entity->viewrange != v) continue;
                RefreshBounds(entity);
                if (Meets(entity->recursiveaabb, box)) function(entity, extra);
            }
        }
    }

    void OctreeNode::ForEachLightInAABB(const AABB& box, EntityFunction function, void* extra, bool recursive)
    {
        if (recursive)
        {
            for (auto& plane : kids)
                for (auto& row : plane)
                    for (OctreeNode* child : row)
                        if (child != nullptr && child->count[4] > 0 && Meets(child->bounds, box))
                            child->ForEachLightInAABB(box, function, extra, true);
        }
        for (Entity* entity : lights)
        {
            RefreshBounds(entity);
            if (Meets(entity->recursiveaabb, bounds)) function(entity, extra);
        }
    }

    void OctreeNode::ForEachNodeInAABB(AABB* box, NodeFunction function, void* extra)
    {
        function(this, box, extra);
        for (auto& plane : kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                    if (child != nullptr && Meets(child->bounds, *box)) child->ForEachNodeInAABB(box, function, extra);
    }

    void OctreeNode::ForEachVisibleEntity(Entity* camera, VisibleFunction function, void* extra)
    {
        CameraAccess* access = CameraAccess::Get();
        Entity* reference = access->GetReferenceCamera(camera);
        if (reference == nullptr) reference = camera;
        access->CountVisitedNode(camera);

        bounds.Update();
        int level = 0;
        if (access->GetProjectionMode(reference) == CameraAccess::Perspective)
        {
            const float distance = bounds.DistanceToPoint(access->GetPosition(reference));
            World* world = camera->world;
            const float nearrange = world != nullptr ? world->viewrange[0] : 15.0f;
            const float mediumrange = world != nullptr ? world->viewrange[1] : 30.0f;
            const float farrange = world != nullptr ? world->viewrange[2] : 100.0f;
            level = 4;
            if (access->GetFarRange(camera) > distance) level = 3;
            if (farrange > distance) level = 2;
            if (mediumrange > distance) level = 1;
            if (nearrange > distance) level = 0;
        }

        if (count[4] == 0 && level < 4)
        {
            bool any = false;
            for (int v = level; v < 4; ++v) any = any || count[v] != 0;
            if (!any) return;
        }

        // A child whose subtree is empty would return at its early out
        // having offered nothing, so it is not entered at all.
        // Children live far apart in memory: ask for all of them at once
        // rather than waiting for each in turn.
        for (int i = 0; i < 8; ++i)
            if (((occupied >> i) & 1u) && kids[i >> 2][(i >> 1) & 1][i & 1] != nullptr)
                Prefetch(kids[i >> 2][(i >> 1) & 1][i & 1], sizeof(OctreeNode));
        for (int i = 0; i < 8; ++i)
        {
            const OctreeNode* child = kids[i >> 2][(i >> 1) & 1][i & 1];
            if (((occupied >> i) & 1u) && child != nullptr && !child->placed.empty())
                Prefetch(child->placed.data(), child->placed.size() * sizeof(child->placed[0]));
        }

        // Only views test nodes; lights and probes see every caster.
        const bool occlusion = camera->occlusionculling && camera->GetClass() == CameraClass;
        int slot = 0;
        AABB box;
        for (auto& plane : kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                {
                    const bool holds = (occupied >> slot++) & 1u;
                    if (child == nullptr || !holds) continue;
                    Widen(child->bounds, box);
                    if (!access->FrustumIntersects(camera, box)) continue;
                    if (occlusion && child->OccludedFrom(camera, box)) continue;
                    child->ForEachVisibleEntity(camera, function, extra);
                }

        if (access->GetDebugEntityBoxesMode(camera)) access->DrawAABB(camera, bounds);

        for (const auto& member : placed)
            if (member.first != nullptr) PrefetchEntity(member.first);
        for (int v = 0; v < ViewRanges; ++v)
        {
            if (v != 4 && v < level) continue;
            if (entities[v].empty()) continue;
            Snapshot members(placed, v);
            for (size_t n = 0; n < members.Size(); ++n)
            {
                Entity* entity = members[n];
                // An entity moved or hidden by an earlier callback of this walk
                // is no longer ours to offer.
                if (entity->octreenode != this || entity->viewrange != v) continue;
                Debug::Assert(!entity->IsDeleted());
                if (entity->renderablecount <= 0 || entity->Hidden()) continue;
                if (access->CullsEntity(camera, entity)) continue;
                function(camera, entity, extra);
            }
        }
    }

    bool OctreeNode::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest,
                          int collisiontype)
    {
        Vec3 end = p1;
        bool found = false;
        // Returns true when the search is over.
        auto accept = [&]() {
            if (!closest) return true;
            found = true;
            end = info->position;
            return end == p0;
        };
        for (auto& plane : kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                {
                    if (child == nullptr || !child->bounds.IntersectsLine(p0, end, radius)) continue;
                    if (!child->Pick(p0, end, info, radius, closest, collisiontype)) continue;
                    if (accept()) return true;
                }
        for (auto& list : entities)
            for (Entity* entity : list)
            {
                RefreshBounds(entity);
                if (!entity->recursiveaabb.IntersectsLine(p0, end, radius)) continue;
                if (!entity->Pick(p0, end, info, radius, closest, true, collisiontype)) continue;
                if (accept()) return true;
            }
        return found;
    }

    int OctreeNode::CountEntities()
    {
        int total = 0;
        for (auto& list : entities) total += int(list.size());
        for (auto& plane : kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                    if (child != nullptr) total += child->CountEntities();
        return total;
    }
}
