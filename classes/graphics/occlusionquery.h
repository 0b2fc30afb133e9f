#pragma once

#include <list>
#include <map>

#include "core/object.h"
#include "math/aabb.h"

namespace Orvane
{
    class Context;
    class Entity;
    class OctreeNode;
    class RenderCamera;

    // Asks the GPU whether any sample of a box (or of an entity's own mesh)
    // passes the depth test in a camera's frame. Each owner (an entity or an
    // octree node) keeps one query per camera and window context; the query
    // is listed with its camera and its context and leaves all three records
    // when it is destroyed.
    class OcclusionQuery : public Object
    {
    public:
        // States GetState reports.
        static constexpr int NeverRun = 0;
        static constexpr int Running = 1;
        static constexpr int Pending = 2;
        static constexpr int Available = 3;

        // How an owner keeps its queries: camera -> context -> query.
        typedef std::map<RenderCamera*, std::map<Context*, OcclusionQuery*>> OwnerMap;
        typedef std::list<OcclusionQuery*> QueryList;

        OcclusionQuery();
        OcclusionQuery(const OcclusionQuery&) = delete;
        OcclusionQuery& operator=(const OcclusionQuery&) = delete;
        ~OcclusionQuery() override;

        std::string GetClassName() override;

        // Forgets any pending result; the query reads as visible until its
        // next result.
        virtual void Reset() = 0;
        virtual void Begin() = 0;
        virtual void End() = 0;
        // The last result; non-zero when some samples passed.
        virtual int GetResult() = 0;
        virtual int GetState() = 0;

        // Enters the query in its owner's records: the owner's map under
        // (camera, the query's context), the camera's list and the context's
        // list. A node's bounds become the query's box. The camera list may be
        // null while no camera keeps one.
        void Register(Entity* owner, OwnerMap* ownermap, RenderCamera* querycamera, QueryList* cameraqueries);
        void Register(OctreeNode* owner, const AABB& nodebounds, OwnerMap* ownermap, RenderCamera* querycamera,
                      QueryList* cameraqueries);

        AABB bounds;
        Entity* entity = nullptr;
        OctreeNode* node = nullptr;
        RenderCamera* camera = nullptr;
        // The window context that was current when the query was made; its
        // device query lives there.
        Context* context = nullptr;

        // Leaves the owner's map and the camera's list, as destruction does,
        // and forgets owner and camera.
        void Unregister();
        // Leaves every record that could still hand the query out: the
        // camera's lists of queries to issue this frame as well as those
        // Unregister leaves. For a release that deferred deletion may hold
        // back past the records' next use.
        void Withdraw();

        // Enters the query in its context's list, which it stays in for its
        // whole life: the context tells its queries when it is destroyed.
        void JoinContext();
        // The context the query lives in is being destroyed and takes the
        // device query with it.
        virtual void ContextDestroyed();
        // What the dying context does with each of its queries: the query is
        // withdrawn from its records, forgets the context and is released.
        void ReleaseWithContext();

    private:
        void Enter(OwnerMap* ownermap, RenderCamera* querycamera, QueryList* cameraqueries);
        void Leave();

        OwnerMap* owners = nullptr;
        QueryList* cameralist = nullptr;
        QueryList::iterator cameraposition;
        bool incontext = false;
    };
}
