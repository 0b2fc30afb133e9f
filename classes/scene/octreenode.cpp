#include "scene/octreenode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

        // AABB::IntersectsLine of one segment against many boxes: the
        // reciprocals of the segment's runs are taken once per segment (a
        // pick's segment only changes when a hit shortens it) instead of three
        // divisions per box. The arithmetic per box is that of IntersectsLine,
        // step for step, so a box passes here exactly when it passes there.
        class SegmentProbe
        {
        public:
            // Plain floats: a Vec3 is an Object, and copying one is not free.
            SegmentProbe(const Vec3& p0, const Vec3& p1, float margin) : a{p0.x, p0.y, p0.z}, margin(margin)
            {
                Aim(p1);
            }

            void Aim(const Vec3& end)
            {
                b[0] = end.x;
                b[1] = end.y;
                b[2] = end.z;
                plain = std::isfinite(margin);
                sloped = true;
                for (int axis = 0; axis < 3; ++axis)
                {
                    inv[axis] = static_cast<float>(1.0 / static_cast<double>(a[axis] - b[axis]));
                    plain = plain && std::isfinite(a[axis]) && std::isfinite(b[axis]);
                    sloped = sloped && std::isfinite(inv[axis]) && inv[axis] != 0.0f;
                }
            }

            bool Meets(const AABB& box) const
            {
                const float lo[3] = {box.min.x - margin, box.min.y - margin, box.min.z - margin};
                const float hi[3] = {box.max.x + margin, box.max.y + margin, box.max.z + margin};
                return MeetsBounds(lo, hi, true);
            }

            // The bounds of a run of boxes: lo, hi, and whether they can be
            // judged at all (every coordinate finite).
            struct Run
            {
                float lo[3];
                float hi[3];
                bool judged;
            };

            // False only when Meets is false for every box inside the run.
            // Every step of Meets is monotone in the box (a box inside
            // another never passes where the outer one fails) as long as no
            // step makes a NaN: a run whose coordinates are not all finite,
            // or a segment with a zero or vanishing run along an axis (an
            // infinite reciprocal times a zero distance), is judged by the
            // end-point tests alone, which hold for any box.
            bool MayMeet(const Run& run) const
            {
                if (!run.judged || !plain) return true;
                const float lo[3] = {run.lo[0] - margin, run.lo[1] - margin, run.lo[2] - margin};
                const float hi[3] = {run.hi[0] + margin, run.hi[1] + margin, run.hi[2] + margin};
                return MeetsBounds(lo, hi, sloped);
            }

        private:
            // The end-point tests, then (with slabs) the slab tests of
            // IntersectsLine against the widened bounds lo..hi.
            bool MeetsBounds(const float lo[3], const float hi[3], bool slabs) const
            {
                for (int axis = 0; axis < 3; ++axis)
                    if (a[axis] > hi[axis] && b[axis] > hi[axis]) return false;
                for (int axis = 0; axis < 3; ++axis)
                    if (a[axis] < lo[axis] && b[axis] < lo[axis]) return false;
                if (!slabs) return true;
                float first[3], second[3];
                Slab(lo, hi, 0, first, second);
                Slab(lo, hi, 1, first, second);
                if (first[0] > second[1] || first[1] > second[0]) return false;
                const float s0 = first[0] < first[1] ? first[1] : first[0];
                const float s1 = second[1] < second[0] ? second[1] : second[0];
                Slab(lo, hi, 2, first, second);
                return !(s0 > second[2] || first[2] > s1);
            }

            void Slab(const float* lo, const float* hi, int axis, float* first, float* second) const
            {
                const float t0 = (lo[axis] - a[axis]) * inv[axis];
                const float t1 = (hi[axis] - a[axis]) * inv[axis];
                const bool forward = inv[axis] >= 0.0f;
                first[axis] = forward ? t0 : t1;
                second[axis] = forward ? t1 : t0;
            }

            float a[3];
            float b[3];
            float margin;
            float inv[3];
            bool plain = false;    // segment and margin finite
            bool sloped = false;   // every reciprocal finite and non-zero
        };

        // Members per run, and runs per run of the level above.
        constexpr size_t PickFan = 4;

        bool Finite(const AABB& box)
        {
            return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z) &&
                   std::isfinite(box.max.x) && std::isfinite(box.max.y) && std::isfinite(box.max.z);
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
        // flags, and the corners of its global box (whose vectors carry
        // headers of their own, so that the corners fall on other lines).
        void PrefetchEntity(const Entity* entity)
        {
            __builtin_prefetch(entity);
            __builtin_prefetch(&entity->hidden);
            __builtin_prefetch(&entity->aabb.min.x);
            __builtin_prefetch(&entity->aabb.max.z);
        }

        void RefreshBounds(Entity* entity)
        {
            if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
        }

        // Cells sit this many levels above the leaves: low enough that a
        // cell's block stays short, high enough that the walk above the cells
        // meets few nodes.
        constexpr int CellDepth = 3;

        // An entry's key orders a cell's block as the visible walk offers it:
        // first the path from the cell to the entity's node, one hex digit a
        // level (the child's index, or End where the path stops, so that a
        // node's own entities follow its children's), then the view range,
        // then newest first; the lowest bit marks a light holder.
        constexpr uint64_t End = 8;
        constexpr int PathShift = 64 - 4 * CellDepth;
        constexpr int RangeShift = PathShift - 3;
        constexpr uint64_t NewestFirst = (uint64_t(1) << (RangeShift - 1)) - 1;
        // The key of an entity in no cell's block (no digit is ever 15).
        constexpr uint64_t NoCell = ~uint64_t(0);
        // The key of an entity in a node below the leaves: such a cell is
        // walked node by node.
        constexpr uint64_t BelowLeaves = NoCell - 1;

        uint64_t Prefix(uint64_t key, int level) { return key >> (64 - 4 * level); }
        int Digit(uint64_t key, int level) { return int(Prefix(key, level) & 15u); }
        int RangeOf(uint64_t key) { return int((key >> RangeShift) & 7u); }
        bool HoldsLight(uint64_t key) { return (key & 1u) != 0; }

        // The view ranges a node offers from level on: at level 4 it offers
        // everything (see the early out of the walk).
        bool Offers(uint64_t key, int level)
        {
            const int v = RangeOf(key);
            return level >= 4 || v == 4 || HoldsLight(key) || v >= level;
        }

        // Which lists of a node a camera reads: the nearer the node, the
        // fewer view ranges reach it.
        int ViewLevel(CameraAccess* access, Entity* camera, Entity* reference, const AABB& bounds)
        {
            if (access->GetProjectionMode(reference) != CameraAccess::Perspective) return 0;
            const float distance = bounds.DistanceToPoint(access->GetPosition(reference));
            World* world = camera->world;
            const float nearrange = world != nullptr ? world->viewrange[0] : 15.0f;
            const float mediumrange = world != nullptr ? world->viewrange[1] : 30.0f;
            const float farrange = world != nullptr ? world->viewrange[2] : 100.0f;
            int level = 4;
            if (access->GetFarRange(camera) > distance) level = 3;
            if (farrange > distance) level = 2;
            if (mediumrange > distance) level = 1;
            if (nearrange > distance) level = 0;
            return level;
        }

        // What ViewLevel asks of a camera, asked once for a walk below a cell
        // (the walk's callbacks do not change the camera), so that each node
        // costs only its distance.
        struct CameraRanges
        {
            bool perspective = false;
            Vec3 eye;
            float nearrange = 0.0f, mediumrange = 0.0f, farrange = 0.0f, camerafar = 0.0f;

            CameraRanges(CameraAccess* access, Entity* camera, Entity* reference)
            {
                perspective = access->GetProjectionMode(reference) == CameraAccess::Perspective;
                if (!perspective) return;
                eye = access->GetPosition(reference);
                World* world = camera->world;
                nearrange = world != nullptr ? world->viewrange[0] : 15.0f;
                mediumrange = world != nullptr ? world->viewrange[1] : 30.0f;
                farrange = world != nullptr ? world->viewrange[2] : 100.0f;
                camerafar = access->GetFarRange(camera);
            }

            // ViewLevel of a node with these bounds.
            int Level(const AABB& bounds) const
            {
                if (!perspective) return 0;
                const float distance = bounds.DistanceToPoint(eye);
                int level = 4;
                if (camerafar > distance) level = 3;
                if (farrange > distance) level = 2;
                if (mediumrange > distance) level = 1;
                if (nearrange > distance) level = 0;
                return level;
            }
        };
    }

    // The block of a cell. Entries are added at the end and sorted by key
    // before a walk reads them; a removed entry leaves a hole (its entity
    // null, its key kept) until holes are half the block.
    struct OctreeNode::Cell
    {
        struct Entry
        {
            uint64_t key;
            Entity* entity;
        };

        std::vector<Entry> entries;
        size_t sorted = 0;          // entries[0, sorted) are in key order
        size_t holes = 0;
        uint64_t added = 0;         // entries ever added: the age in the key
        unsigned changes = 0;       // tells a walk that its callbacks changed the block
        int belowleaves = 0;        // entities in nodes deeper than the leaves

        static bool Before(const Entry& a, const Entry& b) { return a.key < b.key; }

        void Add(Entity* entity, uint64_t path, bool light)
        {
            const uint64_t age = NewestFirst - (added++ & NewestFirst);
            const uint64_t key =
                (path << PathShift) | (uint64_t(entity->viewrange) << RangeShift) | (age << 1) | (light ? 1u : 0u);
            entries.push_back({key, entity});
            entity->octreekey = key;
            ++changes;
        }

        void Remove(Entity* entity)
        {
            const Entry probe{entity->octreekey, nullptr};
            auto end = entries.begin() + std::ptrdiff_t(sorted);
            auto it = std::lower_bound(entries.begin(), end, probe, Before);
            if (it == end || it->key != probe.key)
                it = std::find_if(end, entries.end(), [&probe](const Entry& e) { return e.key == probe.key; });
            entity->octreekey = NoCell;
            ++changes;
            if (it == entries.end() || it->entity != entity) return;
            it->entity = nullptr;
            ++holes;
            if (holes * 2 >= entries.size()) Compact();
        }

        void Compact()
        {
            size_t kept = 0, keptsorted = 0;
            for (size_t n = 0; n < entries.size(); ++n)
            {
                if (entries[n].entity == nullptr) continue;
                if (n < sorted) ++keptsorted;
                entries[kept++] = entries[n];
            }
            entries.resize(kept);
            sorted = keptsorted;
            holes = 0;
            if (entries.capacity() > 2 * kept + 8) entries.shrink_to_fit();
        }

        // Ready for a walk: in key order.
        void Settle()
        {
            if (holes > 0) Compact();
            if (sorted == entries.size()) return;
            std::sort(entries.begin(), entries.end(), Before);
            sorted = entries.size();
        }

        // The first entry after the one with this key.
        size_t After(uint64_t key) const
        {
            const Entry probe{key, nullptr};
            return size_t(std::upper_bound(entries.begin(), entries.end(), probe, Before) - entries.begin());
        }

        // The end of the run of entries from first on that share its path
        // down to this level (the subtree of that node).
        size_t Below(size_t first, int depth) const
        {
            const uint64_t prefix = Prefix(entries[first].key, depth);
            const Entry probe{(prefix + 1) << (64 - 4 * depth), nullptr};
            return size_t(std::lower_bound(entries.begin() + std::ptrdiff_t(first), entries.end(), probe, Before) -
                          entries.begin());
        }

        // True when an entry from first on, in the subtree with this prefix at
        // this level, is offered at the view level (the node does not drop out).
        bool Reaches(size_t first, int depth, uint64_t prefix, int level) const
        {
            if (level >= 4) return true;
            for (size_t n = first; n < entries.size() && Prefix(entries[n].key, depth) == prefix; ++n)
                if (entries[n].entity != nullptr && Offers(entries[n].key, level)) return true;
            return false;
        }
    };

    namespace
    {
        // One visible walk below a cell, read from the cell's block: entries
        // come in the order the node-by-node walk offers them, and each node
        // on the way (met through the paths of the entries) is tested as that
        // walk tests it, its box made as its parent made it. The entries a
        // run of nodes offers are gathered first so that their entities can
        // be fetched ahead of the camera's tests. Callbacks may change the
        // block: the walk then goes on after the last entry it offered, as
        // the node-by-node walk goes on in the live tree.
        class CellWalk
        {
        public:
            CellWalk(OctreeNode::Cell& block, Entity* camera, int level, const AABB& bounds,
                     OctreeNode::VisibleFunction function, void* extra)
                : block(block),
                  camera(camera),
                  access(CameraAccess::Get()),
                  reference(Reference(access, camera)),
                  ranges(access, camera, reference),
                  function(function),
                  extra(extra)
            {
                steps[0].level = level;
                SetCorners(steps[0].bounds, bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y,
                           bounds.max.z);
            }

            void Run()
            {
                block.Settle();
                changes = block.changes;
                size_t n = 0;
                size_t picked[Batch];
                while (n < block.entries.size())
                {
                    size_t count = 0;
                    for (; n < block.entries.size() && count < Batch; ++n)
                        if (block.entries[n].entity != nullptr && Reached(n)) picked[count++] = n;
                    for (size_t c = 0; c < count && c < Ahead; ++c) PrefetchEntity(block.entries[picked[c]].entity);
                    for (size_t c = 0; c < count; ++c)
                    {
                        if (c + Ahead < count) PrefetchEntity(block.entries[picked[c + Ahead]].entity);
                        const OctreeNode::Cell::Entry entry = block.entries[picked[c]];
                        Offer(entry);
                        if (block.changes == changes) continue;
                        n = Resume(entry.key);
                        break;
                    }
                }
            }

        private:
            static constexpr size_t Batch = 64;
            static constexpr size_t Ahead = 8;

            // The node of each level on the path of the current entry. Only
            // the corners of its bounds are kept: they are all that its
            // children's boxes and its distance read.
            struct Step
            {
                int level = 0;
                AABB bounds;
            };

            OctreeNode::Cell& block;
            Entity* camera;
            CameraAccess* access;
            Entity* reference;
            const CameraRanges ranges;
            OctreeNode::VisibleFunction function;
            void* extra;
            Step steps[CellDepth + 1];
            AABB box;   // the box the camera tests, filled in place for each node
            unsigned changes = 0;
            // The path of the last entry read; the nodes on it down to its
            // node were entered. No path has a digit 15, so at first none is
            // shared.
            uint64_t lastpath = Prefix(NoCell, CellDepth);

            static Entity* Reference(CameraAccess* access, Entity* camera)
            {
                Entity* reference = access->GetReferenceCamera(camera);
                return reference != nullptr ? reference : camera;
            }

            static void SetCorners(AABB& box, float x0, float y0, float z0, float x1, float y1, float z1)
            {
                box.min.x = x0;
                box.min.y = y0;
                box.min.z = z0;
                box.max.x = x1;
                box.max.y = y1;
                box.max.z = z1;
            }

            // The bounds of child c of the node one level up, as
            // FillChildBounds makes them, into the step; and the box the
            // camera tests, as Widen makes it of those bounds (centre, size
            // and radius as AABB::Update finds them), into box.
            void MakeBoxes(int at, int c)
            {
                const AABB& up = steps[at - 1].bounds;
                const double hx = (double(up.max.x) - double(up.min.x)) / 2.0;
                const double hy = (double(up.max.y) - double(up.min.y)) / 2.0;
                const double hz = (double(up.max.z) - double(up.min.z)) / 2.0;
                // The halves are picked by index: the child's bits follow no
                // pattern a branch would learn.
                const double ox[2] = {0.0, hx}, oy[2] = {0.0, hy}, oz[2] = {0.0, hz};
                const float x0 = float(double(up.min.x) + ox[(c >> 2) & 1]);
                const float y0 = float(double(up.min.y) + oy[(c >> 1) & 1]);
                const float z0 = float(double(up.min.z) + oz[c & 1]);
                const float x1 = float(double(x0) + hx);
                const float y1 = float(double(y0) + hy);
                const float z1 = float(double(z0) + hz);
                SetCorners(steps[at].bounds, x0, y0, z0, x1, y1, z1);
                const float sx = x1 - x0;
                const float sy = y1 - y0;
                const float sz = z1 - z0;
                SetCorners(box, x0 - 2.0f, y0 - 2.0f, z0 - 2.0f, x1 + 2.0f, y1 + 2.0f, z1 + 2.0f);
                box.center.x = x0 + sx * 0.5f;
                box.center.y = y0 + sy * 0.5f;
                box.center.z = z0 + sz * 0.5f;
                box.size.x = sx + 4.0f;
                box.size.y = sy + 4.0f;
                box.size.z = sz + 4.0f;
                box.radius = std::sqrt(sx * sx + sy * sy + sz * sz) / 2.0f;
            }

            // How many levels below the cell a path goes.
            static int PathDepth(uint64_t key)
            {
                int depth = CellDepth;
                for (int at = 1; at <= CellDepth; ++at) depth -= (Digit(key, at) == int(End)) * (CellDepth - at + 1);
                return depth;
            }

            // Visits the nodes on the path of entry n not met before (those
            // below the last level it shares with the entry read before);
            // true when its node is entered and reads the entry's view range.
            // A node not entered is passed over whole: n moves to the last
            // entry below it.
            bool Reached(size_t& n)
            {
                const uint64_t key = block.entries[n].key;
                const uint64_t path = Prefix(key, CellDepth);
                const int depth = PathDepth(key);
                const uint64_t diff = path ^ lastpath;
                lastpath = path;
                if (diff != 0)
                {
                    const int shared = (__builtin_clzll(diff) - (64 - 4 * CellDepth)) / 4;
                    for (int at = shared + 1; at <= depth; ++at)
                    {
                        Step& step = steps[at];
                        MakeBoxes(at, Digit(key, at));
                        bool entered = false;
                        if (access->FrustumIntersects(camera, box))
                        {
                            access->CountVisitedNode(camera);
                            step.level = ranges.Level(step.bounds);
                            entered = block.Reaches(n, at, Prefix(key, at), step.level);
                        }
                        if (entered) continue;
                        n = block.Below(n, at) - 1;
                        return false;
                    }
                }
                const int v = RangeOf(key);
                return v == 4 || v >= steps[depth].level;
            }

            void Offer(const OctreeNode::Cell::Entry& entry)
            {
                // An entity an earlier callback moved or hid left the block,
                // and the walk read the block again (Resume).
                Entity* entity = entry.entity;
                if (entity->IsDeleted()) Debug::Assert(false);
                if (entity->renderablecount <= 0 || entity->Hidden()) return;
                if (access->CullsEntity(camera, entity)) return;
                function(camera, entity, extra);
            }

            // After a callback changed the block: the nodes down to the last
            // offered entry were entered; the walk goes on after that entry.
            size_t Resume(uint64_t last)
            {
                block.Settle();
                changes = block.changes;
                const int depth = PathDepth(last);
                for (int at = 1; at <= depth; ++at)
                {
                    MakeBoxes(at, Digit(last, at));
                    steps[at].level = ranges.Level(steps[at].bounds);
                }
                lastpath = Prefix(last, CellDepth);
                return block.After(last);
            }
        };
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
        // Entities still listed are not touched; they only lose their node
        // (and their entry in a cell that outlives this node).
        for (auto& list : entities)
            for (Entity* entity : list)
            {
                if (entity->octreenode != this) continue;
                LeaveCell(entity);
                entity->octreenode = nullptr;
            }
        for (Entity* entity : lights) entity->inoctreelightlist = false;
    }

    // The cell at or above this node, with the node's path from it; null
    // above the cells' level (or when the chain up is cut, as in a dying
    // tree). A node below the leaves gets the path BelowLeaves.
    OctreeNode* OctreeNode::FindCell(uint64_t& path)
    {
        if (depth > CellDepth) return nullptr;
        uint64_t digits = depth > 0 ? End << (4 * (depth - 1)) : 0;
        bool below = false;
        OctreeNode* node = this;
        for (; node != nullptr && node->depth < CellDepth; node = node->parent)
        {
            if (node->depth < 0)
                below = true;
            else
                digits |= uint64_t(node->index.x * 4 + node->index.y * 2 + node->index.z) << (4 * node->depth);
        }
        if (node == nullptr || node->depth != CellDepth) return nullptr;
        path = below ? BelowLeaves : digits;
        return node;
    }

    void OctreeNode::JoinCell(Entity* entity)
    {
        entity->octreekey = NoCell;
        uint64_t path = 0;
        OctreeNode* owner = FindCell(path);
        if (owner == nullptr) return;
        if (owner->cell == nullptr) owner->cell.reset(new Cell());
        if (path == BelowLeaves)
        {
            ++owner->cell->belowleaves;
            entity->octreekey = BelowLeaves;
            return;
        }
        owner->cell->Add(entity, path, entity->inoctreelightlist);
    }

    void OctreeNode::LeaveCell(Entity* entity)
    {
        if (entity->octreekey == NoCell) return;
        uint64_t path = 0;
        OctreeNode* owner = FindCell(path);
        if (owner != nullptr && owner->cell != nullptr)
        {
            if (entity->octreekey == BelowLeaves)
                --owner->cell->belowleaves;
            else
                owner->cell->Remove(entity);
        }
        entity->octreekey = NoCell;
    }

    AABB OctreeNode::ChildBounds(const AABB& bounds, int i, int j, int k)
    {
        AABB box;
        FillChildBounds(bounds, i, j, k, box);
        return box;
    }

    void OctreeNode::FillChildBounds(const AABB& bounds, int i, int j, int k, AABB& box)
    {
        const double hx = (double(bounds.max.x) - double(bounds.min.x)) / 2.0;
        const double hy = (double(bounds.max.y) - double(bounds.min.y)) / 2.0;
        const double hz = (double(bounds.max.z) - double(bounds.min.z)) / 2.0;
        box.min.x = float(double(bounds.min.x) + (i == 1 ? hx : 0.0));
        box.min.y = float(double(bounds.min.y) + (j == 1 ? hy : 0.0));
        box.min.z = float(double(bounds.min.z) + (k == 1 ? hz : 0.0));
        box.max.x = float(double(box.min.x) + hx);
        box.max.y = float(double(box.min.y) + hy);
        box.max.z = float(double(box.min.z) + hz);
        box.Update();
    }

    OctreeNode* OctreeNode::GetChild(int i, int j, int k)
    {
        OctreeNode*& slot = kids[i][j][k];
        if (slot != nullptr) return slot;
        slot = new OctreeNode(ChildBounds(bounds, i, j, k), depth - 1);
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
        InvalidatePickIndex();
        JoinCell(entity);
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
        InvalidatePickIndex();
        LeaveCell(entity);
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
        const int level = ViewLevel(access, camera, reference, bounds);

        if (count[4] == 0 && level < 4)
        {
            bool any = false;
            for (int v = level; v < 4; ++v) any = any || count[v] != 0;
            if (!any) return;
        }

        // Only views test nodes; lights and probes see every caster.
        const bool occlusion = camera->occlusionculling && camera->GetClass() == CameraClass;
        // Below a cell the walk reads the cell's block, unless nodes must be
        // met one by one (occlusion queries and debug boxes are per node).
        if (cell != nullptr && cell->belowleaves == 0 && !occlusion && !access->GetDebugEntityBoxesMode(camera))
        {
            WalkCell(camera, level, function, extra);
            return;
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
            if (!((occupied >> i) & 1u) || child == nullptr) continue;
            // A cell is read through its block (the head of it is enough to
            // start on), other nodes through their own entities.
            if (child->cell != nullptr)
            {
                Prefetch(child->cell.get(), sizeof(Cell));
                if (!child->cell->entries.empty())
                    Prefetch(child->cell->entries.data(),
                             std::min<size_t>(child->cell->entries.size() * sizeof(Cell::Entry), 512));
            }
            else if (!child->placed.empty())
                Prefetch(child->placed.data(), child->placed.size() * sizeof(child->placed[0]));
        }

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

    // The walk below a cell, read from its block (see CellWalk).
    void OctreeNode::WalkCell(Entity* camera, int level, VisibleFunction function, void* extra)
    {
        CellWalk walk(*cell, camera, level, bounds, function, extra);
        walk.Run();
    }

    struct OctreeNode::PickIndex
    {
        bool valid = false;
        // Picks walking the index right now (an entity's pick may pick
        // again); the index is rebuilt only when none is.
        int walking = 0;
        // Lists 0 to 4, each in list order: the order the pick tests them.
        std::vector<Entity*> members;
        // levels[0] bounds runs of PickFan members, levels[n + 1] runs of
        // PickFan runs of levels[n]; the last level has at most PickFan.
        std::vector<std::vector<SegmentProbe::Run>> levels;
    };

    void OctreeNode::InvalidatePickIndex()
    {
        if (pickindex != nullptr) pickindex->valid = false;
    }

    // False when the index cannot be made now; the pick then tests every
    // member as it comes.
    bool OctreeNode::BuildPickIndex()
    {
        if (pickindex == nullptr) pickindex = std::make_unique<PickIndex>();
        PickIndex& index = *pickindex;
        if (index.valid) return true;
        if (index.walking > 0) return false;
        index.members.clear();
        for (auto& list : entities)
            for (Entity* entity : list)
            {
                // The runs hold current bounds only; a member whose bounds
                // wait for a refresh is refreshed by the pick itself, in turn.
                if (entity->recursiveaabbdirty) return false;
                index.members.push_back(entity);
            }
        index.levels.resize(1);
        std::vector<SegmentProbe::Run>& bottom = index.levels[0];
        bottom.assign((index.members.size() + PickFan - 1) / PickFan, SegmentProbe::Run{});
        for (size_t n = 0; n < index.members.size(); ++n)
        {
            const AABB& box = index.members[n]->recursiveaabb;
            SegmentProbe::Run& run = bottom[n / PickFan];
            const float lo[3] = {box.min.x, box.min.y, box.min.z};
            const float hi[3] = {box.max.x, box.max.y, box.max.z};
            if (n % PickFan == 0)
            {
                std::copy(lo, lo + 3, run.lo);
                std::copy(hi, hi + 3, run.hi);
                run.judged = true;
            }
            run.judged = run.judged && Finite(box);
            for (int axis = 0; axis < 3; ++axis)
            {
                run.lo[axis] = std::min(run.lo[axis], lo[axis]);
                run.hi[axis] = std::max(run.hi[axis], hi[axis]);
            }
        }
        while (index.levels.back().size() > PickFan)
        {
            const std::vector<SegmentProbe::Run> below = index.levels.back();
            std::vector<SegmentProbe::Run> above((below.size() + PickFan - 1) / PickFan);
            for (size_t n = 0; n < below.size(); ++n)
            {
                SegmentProbe::Run& run = above[n / PickFan];
                if (n % PickFan == 0) run = below[n];
                run.judged = run.judged && below[n].judged;
                for (int axis = 0; axis < 3; ++axis)
                {
                    run.lo[axis] = std::min(run.lo[axis], below[n].lo[axis]);
                    run.hi[axis] = std::max(run.hi[axis], below[n].hi[axis]);
                }
            }
            index.levels.push_back(std::move(above));
        }
        index.valid = true;
        return true;
    }

    bool OctreeNode::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest,
                          int collisiontype)
    {
        Vec3 end = p1;
        SegmentProbe probe(p0, p1, radius);
        bool found = false;
        // Returns true when the search is over.
        auto accept = [&]() {
            if (!closest) return true;
            found = true;
            end = info->position;
            probe.Aim(end);
            return end == p0;
        };
        for (auto& plane : kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                {
                    if (child == nullptr || !probe.Meets(child->bounds)) continue;
                    if (!child->Pick(p0, end, info, radius, closest, collisiontype)) continue;
                    if (accept()) return true;
                }
        // Returns true when the search is over.
        auto test = [&](Entity* entity) {
            RefreshBounds(entity);
            if (!probe.Meets(entity->recursiveaabb)) return false;
            if (!entity->Pick(p0, end, info, radius, closest, true, collisiontype)) return false;
            return accept();
        };
        if (placed.size() == placedholes || !BuildPickIndex())
        {
            for (auto& list : entities)
                for (Entity* entity : list)
                    if (test(entity)) return true;
            return found;
        }
        // The members in the same order as the lists, passing over the runs
        // the segment (as it stands when the run is reached) misses. Should
        // an entity's pick change the node, the rest is tested run by run
        // without the bounds.
        PickIndex& index = *pickindex;
        ++index.walking;
        // Runs still to visit, the next on top: at most PickFan a level, and
        // MaxLevels levels would index more members than memory holds.
        constexpr size_t MaxLevels = 30;
        std::pair<int, size_t> pending[MaxLevels * PickFan];
        size_t waiting = 0;
        const int top = int(index.levels.size()) - 1;
        for (size_t n = index.levels[size_t(top)].size(); n-- > 0;) pending[waiting++] = {top, n};
        bool over = false;
        while (!over && waiting > 0)
        {
            const auto [level, run] = pending[--waiting];
            if (index.valid && !probe.MayMeet(index.levels[size_t(level)][run])) continue;
            const size_t first = run * PickFan;
            if (level > 0)
            {
                const size_t last = std::min(first + PickFan, index.levels[size_t(level) - 1].size());
                for (size_t n = last; n-- > first;) pending[waiting++] = {level - 1, n};
                continue;
            }
            const size_t last = std::min(first + PickFan, index.members.size());
            for (size_t n = first; n < last && !over; ++n)
            {
                Entity* entity = index.members[n];
                if (!index.valid && entity->octreenode != this) continue;
                over = test(entity);
            }
        }
        --index.walking;
        return over || found;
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
