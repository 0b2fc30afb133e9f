#include "scene/occlusionqueries.h"

#include <vector>

#include "entities/camera.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    // Queries belong to the views the renderer draws, which live a room
    // above the scene; this file is the one place the scene reaches them.

    Camera* AsQueryCamera(Entity* camera) { return dynamic_cast<Camera*>(camera); }

    OcclusionQuery* FindOcclusionQuery(OcclusionQuery::OwnerMap& owned, Camera* camera)
    {
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (camera == nullptr || graphics == nullptr) return nullptr;
        auto outer = owned.find(camera);
        if (outer == owned.end()) return nullptr;
        auto inner = outer->second.find(graphics->currentcontext);
        return inner != outer->second.end() ? inner->second : nullptr;
    }

    void ReleaseOcclusionQueries(OcclusionQuery::OwnerMap& owned)
    {
        std::vector<OcclusionQuery*> queries;
        for (auto& outer : owned)
            for (auto& inner : outer.second) queries.push_back(inner.second);
        for (OcclusionQuery* query : queries)
        {
            // A query waiting to be issued this frame must not outlive its owner.
            if (query->camera != nullptr)
                for (std::list<OcclusionQuery*>& pending : query->camera->pendingqueries) pending.remove(query);
            query->Unregister();
            query->Release();
        }
        owned.clear();
    }

    OcclusionQuery::QueryList* CameraOcclusionQueries(Camera* camera)
    {
        return camera != nullptr ? &camera->occlusionqueries : nullptr;
    }

    OcclusionQuery::QueryList* PendingBoxQueries(Camera* camera)
    {
        return camera != nullptr ? &camera->pendingqueries[Camera::EntityQueries] : nullptr;
    }
}
