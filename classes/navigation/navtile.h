#pragma once

#include <list>
#include <vector>

#include "core/object.h"
#include "math/aabb.h"
#include "math/mat4.h"
#include "navigation/navgeom.h"

namespace Orvane
{
    class NavMesh;
    class Surface;
    class Thread;

    // One cell of a navigation mesh's grid. It holds the geometry gathered
    // for it (one reference per surface), builds that geometry into tile data
    // (on a Thread of its own or on the caller's), installs the data into the
    // mesh on the main thread and keeps a debug mesh of its polygons.
    //
    // While its build thread exists only Build touches the tile's build data
    // and geometry; the main thread waits for GetState to report the end.
    class NavTile : public Object
    {
    public:
        int gridx = 0;
        int gridz = 0;
        AABB bounds;
        NavMesh* owner = nullptr;
        Thread* buildthread = nullptr;
        int queuestate = 0;           // 1 while in the owner's rebuild queue
        int dueupdate = 0;            // the owner's update that installs the running rebuild
        std::list<NavGeom> geometry;  // newest first
        bool queued = false;

        NavTile(const NavTile&) = delete;
        NavTile& operator=(const NavTile&) = delete;
        // Subclasses wait for the build before they free what it uses.
        ~NavTile() override;

        std::string GetClassName() override;

        // Queues the tile for rebuilding, once until the rebuild starts.
        virtual void Invalidate();
        // Installs the built or loaded data into the mesh (main thread);
        // false when there was none (the earlier installed data is gone).
        virtual bool Finalize() = 0;
        // Drops data, build state and geometry; installed data stays until
        // the next Finalize.
        virtual void Clear() = 0;
        // A new tile at the same place of the same mesh, without data.
        virtual NavTile* Copy() = 0;
        // Size of the installed data; 0 when nothing is installed.
        virtual int GetDataSize() = 0;
        // Prepares a build; false when it cannot be made.
        virtual bool Initialize() = 0;
        // The contour limits of the next build: the longest edge in cells and
        // the largest simplification error.
        virtual void SetEdgeLimits(int maxedgelength, float maxedgeerror) = 0;
        // The build pipeline over the gathered geometry (any thread).
        virtual bool Build() = 0;
        // The surfaces that draw the tile's polygons (owned by the tile).
        virtual void GetDebugSurfaces(std::vector<Surface*>& surfaces) = 0;

        // Gathers a surface placed by the matrix (one reference held).
        void AddGeometry(Surface* surface, const Mat4& matrix);
        // Gathers plain triangles placed by the matrix (shared, not copied).
        void AddGeometry(std::shared_ptr<const ShapeGeometry> triangles, const Mat4& matrix);
        // Releases every gathered surface.
        void ReleaseGeometry();
        // Runs Build on a new Thread; false (nothing started) when no thread
        // could be made.
        bool StartBuild();
        // True once the build thread's function has returned.
        bool BuildFinished();
        // Waits for a running build and drops its thread; the tile leaves
        // its mesh's building list.
        void WaitForBuild();

    protected:
        NavTile() = default;
    };
}
