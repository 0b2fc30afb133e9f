#pragma once

#include <list>
#include <vector>

#include "core/object.h"
#include "math/aabb.h"
#include "math/vec3.h"

namespace Orvane
{
    class Agent;
    class Entity;
    class NavBuildQueue;
    class NavPath;
    class NavTile;
    class World;

    // The navigation mesh of one world: a square grid of tiles over the
    // world's box, each built from the geometry of the entities in navigation
    // mode, plus the crowd of agents that walk on it and the path query. This
    // class decides the grid, what geometry counts, when tiles are built and
    // installed, and who walks; the navigation library's backend does the
    // voxel build, the tiled mesh, the query and the crowd.
    //
    // Everything here runs on the main thread except NavTile::Build, which
    // runs on the tiles' build threads over geometry gathered beforehand.
    class NavMesh : public Object
    {
    public:
        typedef NavMesh* (*Factory)();

        static constexpr int GridCount = 64;
        static constexpr float CellSize = 0.125f;
        static constexpr float WalkableSlope = 45.0f;
        // The fewest cells a tile side has: a world of 64's tiles, of 8
        // cells 1/128 high. Smaller tiles lose what they cover to their
        // border (a tile of two cells wholly on a floor built no polygon),
        // and smaller cells would count an agent's height past 255.
        static constexpr int MinTileCells = 8;
        // The most: a world of 8192's tiles, 1024 cells a side. A tile's
        // columns (its cells and border) stay near 2^20, well inside the 24
        // bits Recast's compact heightfield numbers its spans with, and its
        // heightfield near 8 MB; larger worlds keep these tiles, and the mesh
        // covers the middle 8192 units of the world.
        static constexpr int MaxTileCells = 1024;
        // Walkable polygons carry this area and flag; queries include the flag.
        static constexpr int WalkableArea = 63;
        static constexpr int WalkableFlag = 1;
        static constexpr int MaxAgents = 64;
        // Updates from the start of a tile's rebuild on its thread to the
        // update that installs it: time for the thread to run beside a few
        // frames of the game before the main thread waits for it.
        static constexpr int InstallDelay = 4;

        std::list<Agent*> agents;     // newest first; not owned
        float walkableslope = WalkableSlope;
        float agentheight = 0.0f;
        float agentclimb = 0.0f;
        AABB bounds;
        float agentradius = 0.0f;
        std::vector<std::vector<NavTile*>> tiles;   // [x][z], owned
        int gridcount = GridCount;
        int tilecells = 0;            // cells per tile side
        float cellheight = 0.0f;
        World* world = nullptr;
        float cellsize = CellSize;
        std::list<NavPath*> paths;    // not owned
        std::list<NavTile*> rebuildqueue;
        std::list<NavTile*> building;
        int maxbuildthreads = 0;      // Build's running threads at most; 0: the machine's cores
        bool closing = false;         // set once the mesh starts to go: it takes no new agent
        int updates = 0;              // calls of Update so far: the clock of the rebuilds

        // The world lets the mesh go (a resize, or its own end): its walking
        // characters stop and fall asleep, its entities forget the tiles, and
        // the mesh no longer reaches the world, whenever its deletion comes.
        void Close();

        // Null without a navigation backend.
        static NavMesh* Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                               float centerz, float radius, float height, float climb);
        // Installed by the backend's registration.
        static void SetFactory(Factory factory);
        static Factory GetFactory();

        NavMesh(const NavMesh&) = delete;
        NavMesh& operator=(const NavMesh&) = delete;
        ~NavMesh() override;

        std::string GetClassName() override;

        // Builds tile [x][z] on the calling thread; false when it could not
        // be prepared (it is then cleared).
        virtual bool BuildTile(int x, int z, float maxedgelength, float maxedgeerror);
        // Empties every tile.
        virtual void Clear();
        // Builds every tile on threads; a progress callback answering 0
        // cancels (every tile is cleared) and gives false.
        virtual bool Build(int (*progress)(float) = nullptr);
        // One step of the incremental rebuild: starts at most one queued tile
        // and installs the one started InstallDelay updates before (waiting
        // for its thread if need be); true when it did either.
        virtual bool Update();
        // Advances the crowd (and its agents) by the seconds.
        virtual void UpdateCrowd(float delta);
        // Queues the tiles near the box for rebuilding.
        virtual void Invalidate(const AABB& box);
        virtual bool Valid();
        // Appends the points of the straight path (one unit above the mesh)
        // from start to end; false, with nothing appended, without a full path.
        virtual bool FindPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& points) = 0;
        // A new agent of the crowd at the position, owned by the caller.
        virtual Agent* CreateAgent(const Vec3& position) = 0;

        // Gathers the navigation geometry of an entity and its children into a tile.
        static void AddEntityGeometry(Entity* entity, NavTile* tile);
        // The box widened on x and z by twice the agent radius.
        AABB Widen(const AABB& box) const;
        NavTile* GetTile(int x, int z);
        // False while a tile's build thread runs.
        bool IsReady();

    protected:
        NavMesh() = default;

        // The backend's tile kind, empty.
        virtual NavTile* CreateTile() = 0;
        // Makes the library's mesh, query and crowd once the grid is set.
        virtual void InitializeLibrary() = 0;
        // The crowd moves its agents and writes their new positions.
        virtual void StepCrowd(float delta) = 0;
        // Before the backend frees its library objects: agents detach,
        // builds end and the tiles go. Safe to repeat.
        void Shutdown();

    private:
        // Stops every walking character of the world and puts it to sleep,
        // which gives its agent back.
        void SleepCharacters();
        // Gathers the geometry of the world's entities near the tile; true
        // when any was found.
        bool Gather(NavTile* tile);
        // The obstacles the world's vegetation puts in the box.
        void AddVegetationGeometry(NavTile* tile, const AABB& box);
        // Gathers, then readies the tile for a build when anything was
        // found: 1 ready, 0 nothing to build, -1 the build cannot be made.
        int Prepare(NavTile* tile);
        // Prepares; starts the tile's build thread or, without
        // geometry, empties it. False when the tile could not be prepared.
        bool StartTile(NavTile* tile);
        // Starts a prepared tile's build thread (or builds it here when no
        // thread can be had).
        void Launch(NavTile* tile);
        // Waits for the tile's build thread and installs what it built.
        void InstallFinished(NavTile* tile);
        // The first building tile whose install is due at this update; null when none is.
        NavTile* NextDue();
        // Takes the tile out of the rebuild queue, if it waits there.
        void Unqueue(NavTile* tile);
        void MakeGrid(float size, const Vec3& center);
        // Cells per tile side for a world of the size, within the library's
        // reach (a line says when the world is past it).
        static int TileCells(float size);

        NavBuildQueue* buildqueue = nullptr;   // Build's own, while it runs
    };
}
