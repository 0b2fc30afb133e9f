#include "scene/occlusionqueries.h"

#include <vector>

#include "graphics/graphicsdriver.h"
#include "graphics/rendercamera.h"
#include "scene/entity.h"

namespace Orvane
{
    // Queries belong to the views the renderer draws, which live a room
    // above the scene; the scene reaches their lists through the graphics
    // room's RenderCamera, which every camera (lights and probes too) is.

    RenderCamera* AsQueryCamera(Entity* camera) { return dynamic_cast<RenderCamera*>(camera); }

    OcclusionQuery* FindOcclusionQuery(OcclusionQuery::OwnerMap& owned, RenderCamera* camera)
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
            query->Withdraw();
            query->Release();
        }
        owned.clear();
    }

    OcclusionQuery::QueryList* CameraOcclusionQueries(RenderCamera* camera)
    {
        return camera != nullptr ? camera->GetOcclusionQueries() : nullptr;
    }

    OcclusionQuery::QueryList* PendingBoxQueries(RenderCamera* camera)
    {
        return camera != nullptr ? camera->GetPendingQueries(RenderCamera::EntityQueries) : nullptr;
    }
}
