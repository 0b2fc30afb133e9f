/*
 * Keeps a query's places in its owner's map, its camera's list and its context's list in step.
 * Both Register forms first Leave the old records and then Enter the new ones; Unregister,
 * Withdraw and the destructor go through Leave too. The context's list is handled apart:
 * JoinContext enters it once, and that entry outlasts re-registration until destruction or
 * ContextDestroyed ends it.
 */
#include "graphics/occlusionquery.h"

#include "graphics/context.h"
#include "graphics/rendercamera.h"

namespace Orvane
{
    OcclusionQuery::OcclusionQuery() = default;

    OcclusionQuery::~OcclusionQuery()
    {
        Leave();
        // After ContextDestroyed the flag is false and the pointer null, so a query that outlives
        // its context does not touch it here.
        if (incontext && context != nullptr) context->RemoveOcclusionQuery(this);
        incontext = false;
        context = nullptr;
    }

    void OcclusionQuery::JoinContext()
    {
        if (incontext || context == nullptr) return;
        context->AddOcclusionQuery(this);
        incontext = true;
    }

    std::string OcclusionQuery::GetClassName()
    {
        return "OcclusionQuery";
    }

    void OcclusionQuery::Register(Entity* owner, OwnerMap* ownermap, RenderCamera* querycamera, QueryList* cameraqueries)
    {
        // A second registration would leave stale positions behind.
        Leave();
        // Set only after Leave, which clears both entity and node.
        entity = owner;
        Enter(ownermap, querycamera, cameraqueries);
    }

    void OcclusionQuery::Register(OctreeNode* owner, const AABB& nodebounds, OwnerMap* ownermap, RenderCamera* querycamera,
                                  QueryList* cameraqueries)
    {
        Leave();
        node = owner;
        bounds = nodebounds;
        Enter(ownermap, querycamera, cameraqueries);
    }

    void OcclusionQuery::Unregister()
    {
        Leave();
    }

    void OcclusionQuery::Withdraw()
    {
        // Has to run before Leave, which nulls the camera these lists are reached through.
        if (camera != nullptr)
            for (int group : {RenderCamera::EntityQueries, RenderCamera::LightQueries})
                if (QueryList* pending = camera->GetPendingQueries(group)) pending->remove(this);
        Leave();
    }

    void OcclusionQuery::ReleaseWithContext()
    {
        // Its owner would otherwise find it again under the dead context's
        // address, which a new context may take.
        Withdraw();
        // Has to follow Withdraw: Leave finds the owner's entry by context, which this call nulls.
        ContextDestroyed();
        Release();
    }

    void OcclusionQuery::Enter(OwnerMap* ownermap, RenderCamera* querycamera, QueryList* cameraqueries)
    {
        camera = querycamera;
        owners = ownermap;
        if (owners != nullptr) (*owners)[camera][context] = this;
        if (cameraqueries != nullptr)
        {
            cameralist = cameraqueries;
            // A list iterator stays valid while other queries come and go, so Leave can erase this
            // entry without a search.
            cameraposition = cameralist->insert(cameralist->end(), this);
        }
        JoinContext();
    }

    void OcclusionQuery::ContextDestroyed()
    {
        incontext = false;
        context = nullptr;
    }

    void OcclusionQuery::Leave()
    {
        if (owners != nullptr)
        {
            auto outer = owners->find(camera);
            if (outer != owners->end())
            {
                auto inner = outer->second.find(context);
                // An entry another query has taken over since is not ours.
                if (inner != outer->second.end() && inner->second == this) outer->second.erase(inner);
                // Drops the camera's key along with its last context, so no empty inner map stays
                // behind.
                if (outer->second.empty()) owners->erase(outer);
            }
        }
        if (cameralist != nullptr) cameralist->erase(cameraposition);
        owners = nullptr;
        cameralist = nullptr;
        entity = nullptr;
        node = nullptr;
        camera = nullptr;
    }
}
