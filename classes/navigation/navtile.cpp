#include "navigation/navtile.h"

#include "core/debug.h"
#include "core/thread.h"
#include "graphics/surface.h"
#include "navigation/navmesh.h"

namespace Orvane
{
    namespace
    {
        int RunBuild(void* tile)
        {
            static_cast<NavTile*>(tile)->Build();
            return 0;
        }
    }

    NavTile::~NavTile()
    {
        WaitForBuild();
        ReleaseGeometry();
    }

    std::string NavTile::GetClassName() { return "NavTile"; }

    void NavTile::Invalidate()
    {
        if (queued || owner == nullptr) return;
        queued = true;
        queuestate = 1;
        owner->rebuildqueue.push_back(this);
    }

    void NavTile::AddGeometry(Surface* surface, const Mat4& matrix)
    {
        if (surface == nullptr) return;
        // A surface gathered for a build must be alive; the build thread
        // reads it without touching its count.
        Debug::Assert(surface->GetRefCount() > 0);
        geometry.push_front(NavGeom(surface, matrix));
    }

    void NavTile::AddGeometry(std::shared_ptr<const ShapeGeometry> triangles, const Mat4& matrix)
    {
        if (triangles == nullptr || triangles->CountTriangles() == 0) return;
        geometry.push_front(NavGeom(std::move(triangles), matrix));
    }

    void NavTile::ReleaseGeometry()
    {
        for (NavGeom& geom : geometry)
            if (geom.surface != nullptr) geom.surface->Release();
        geometry.clear();
    }

    bool NavTile::StartBuild()
    {
        if (buildthread != nullptr) return false;
        buildthread = Thread::Create(&RunBuild, this);
        return buildthread != nullptr;
    }

    bool NavTile::BuildFinished() { return buildthread == nullptr || buildthread->GetState() == 0; }

    void NavTile::WaitForBuild()
    {
        if (buildthread == nullptr) return;
        buildthread->Wait();
        buildthread->Release();
        buildthread = nullptr;
        // Whoever waited (a scene's tile record, a clear, the next build)
        // takes the tile over: the mesh no longer waits to install it.
        if (owner != nullptr) owner->building.remove(this);
    }
}
