#pragma once

// What entities and octree nodes share in keeping occlusion queries: one per
// (camera, window context), made by the graphics driver, entered in the
// camera's list, and gone with their owner.

#include "graphics/occlusionquery.h"

namespace Orvane
{
    class Entity;
    class RenderCamera;

    // The viewing camera behind an entity pointer; null for anything else.
    RenderCamera* AsQueryCamera(Entity* camera);

    // The owner's query for the camera in the current context; null when
    // there is none.
    OcclusionQuery* FindOcclusionQuery(OcclusionQuery::OwnerMap& owned, RenderCamera* camera);

    // Releases every query of the owner, taking each out of the lists its
    // camera would issue this frame.
    void ReleaseOcclusionQueries(OcclusionQuery::OwnerMap& owned);

    // Every query made for the camera.
    OcclusionQuery::QueryList* CameraOcclusionQueries(RenderCamera* camera);

    // The camera's list of the box queries it issues this frame.
    OcclusionQuery::QueryList* PendingBoxQueries(RenderCamera* camera);
}
