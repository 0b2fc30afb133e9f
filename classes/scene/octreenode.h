#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "core/object.h"
#include "graphics/occlusionquery.h"
#include "math/aabb.h"
#include "math/ivec3.h"
#include "math/vec3.h"

namespace Orvane
{
    class Entity;
    class OcclusionQuery;
    class PickInfo;

    // A node of a world's octree. Only hierarchy roots sit in it, in the
    // deepest node holding their recursive bounds and in that node's list for
    // their view range. Subtree counts per view range let a walk drop a whole
    // subtree in constant time. Children are made the first time they are
    // probed. Nodes are owned by their parent (the root by its world) and are
    // deleted, never reference counted.
    class OctreeNode : public Object
    {
    public:
        typedef void (*EntityFunction)(Entity* entity, void* extra);
        typedef void (*VisibleFunction)(Entity* camera, Entity* entity, void* extra);
        typedef void (*NodeFunction)(OctreeNode* node, AABB* box, void* extra);

        static constexpr int ViewRanges = 5;

        // What the visible walk reads of every node it enters comes first.
        // count[v], v < 4: entities of view range v in this subtree; count[4]:
        // view range 4 plus light holders (one shared counter).
        int count[ViewRanges] = {};
        // One bit per child (i * 4 + j * 2 + k) whose subtree holds anything,
        // kept by AddCounts: the visible walk passes over empty children
        // without reading them, and the tree is mostly empty children.
        unsigned char occupied = 0;
        int depth = 0;
        OctreeNode* kids[2][2][2] = {};
        std::list<Entity*> entities[ViewRanges];   // by view range
        // The entities of the five lists in one block, oldest first, each with
        // the view range it was listed under; AddEntity and RemoveEntity keep
        // it with the lists. The visible walk reads this rather than follow
        // list links scattered through memory one miss at a time. A removed
        // entity leaves a null hole (so that removal costs no search) until
        // holes are half the block.
        std::vector<std::pair<Entity*, int>> placed;
        size_t placedholes = 0;
        AABB bounds;
        std::list<Entity*> lights;                 // entities with lights below them
        // Cells, the nodes a few levels above the leaves, also keep one block
        // of every entity of their subtree, in the order the visible walk
        // offers them, so that the walk below a cell reads one block instead
        // of many small nodes spread through memory. Made with the first
        // entity.
        struct Cell;
        std::unique_ptr<Cell> cell;
        // The listed entities in the order a pick tests them, with the
        // bounds of runs of them, so that a pick passes over a run its
        // segment misses: entities straddling a split stay in upper nodes,
        // and a ray crosses many such nodes. Made by the first pick after a
        // change; see InvalidatePickIndex.
        struct PickIndex;
        std::unique_ptr<PickIndex> pickindex;
        OctreeNode* parent = nullptr;
        iVec3 index;

        // True when no entity or light holder is in this node or below.
        bool Empty() const;

        // To be called when an entity joins or leaves the node or a listed
        // entity's recursive bounds may change: the next pick rebuilds the
        // node's pick index.
        void InvalidatePickIndex();

        static OctreeNode* Create(const AABB& bounds, int depth);

        OctreeNode(const OctreeNode&) = delete;
        OctreeNode& operator=(const OctreeNode&) = delete;
        ~OctreeNode() override;

        // One query per (camera, context); the node holds their only reference.
        OcclusionQuery::OwnerMap occlusionqueries;

        virtual void AddEntity(Entity* entity);
        virtual void RemoveEntity(Entity* entity);
        virtual void AddCounts(int c0, int c1, int c2, int c3, int c4, int c5 = 0);
        virtual OctreeNode* GetChild(int i, int j, int k);
        virtual OctreeNode* FindNode(const AABB& box);
        virtual OctreeNode* FindNode(const Vec3& point);
        // The node's query for the camera in the current context, made on
        // first use; null when the driver makes none (the node is then never
        // culled by one).
        virtual OcclusionQuery* GetOcclusionQuery(Entity* camera);
        // True when the child's box (in box) was hidden at its last query
        // for the camera; queues the query to be issued this frame.
        bool OccludedFrom(Entity* camera, const AABB& box);
        virtual void ForEachEntityInAABB(const AABB& box, EntityFunction function, void* extra);
        virtual void ForEachLightInAABB(const AABB& box, EntityFunction function, void* extra, bool recursive);
        virtual void ForEachNodeInAABB(AABB* box, NodeFunction function, void* extra);
        virtual void ForEachVisibleEntity(Entity* camera, VisibleFunction function, void* extra);
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest,
                          int collisiontype);

        // Entities in this node and below, for checks and statistics.
        int CountEntities();

        // The box of child (i, j, k) of a node with these bounds, into box.
        static void FillChildBounds(const AABB& bounds, int i, int j, int k, AABB& box);

    private:
        OctreeNode(const AABB& bounds, int depth);
        void CompactPlaced();
        static AABB ChildBounds(const AABB& bounds, int i, int j, int k);
        OctreeNode* FindCell(uint64_t& path);
        void JoinCell(Entity* entity);
        void LeaveCell(Entity* entity);
        void WalkCell(Entity* camera, int level, VisibleFunction function, void* extra);
        bool BuildPickIndex();
        template <typename Test> OctreeNode* FindNodeBy(Test contains);
    };
}
