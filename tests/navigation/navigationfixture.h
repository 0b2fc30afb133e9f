#pragma once

// A world with Bullet physics, Recast navigation and memory-only surfaces on
// a hand-driven game clock, with a floor and walls made of box shapes in
// navigation mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/bankstream.h"
#include "drivers/recast/recastnavmesh.h"
#include "drivers/recast/recastnavtile.h"
#include "graphics/testsurface.h"
#include "navigation/navtile.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physics/physicsfixture.h"
#include "scene/pivot.h"

namespace Orvane
{
    class NavigationTest : public PhysicsTest
    {
    protected:
        SurfaceTestDriver* graphics = nullptr;

        void SetUp() override
        {
            graphics = SurfaceTestDriver::Install();
            RecastNavMesh::Register();
            PhysicsTest::SetUp();
        }

        void TearDown() override
        {
            PhysicsTest::TearDown();
            graphics->Uninstall();
            delete graphics;
        }

        RecastNavMesh* Mesh() { return static_cast<RecastNavMesh*>(world->navmesh); }

        // A box of the size centred at the point, as navigation geometry.
        Pivot* Block(float x, float y, float z, float sx, float sy, float sz)
        {
            Pivot* block = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, sx, sy, sz);
            block->SetShape(shape);
            shape->Release();
            block->SetPosition(x, y, z);
            block->SetCollisionType(Collision::Scene);
            block->SetNavigationMode(true);
            return block;
        }

        // A 40 × 40 floor with its top at y = 0 and a wall across it at
        // x = 0 from z = -14 to z = 6, three units high.
        Pivot* Room()
        {
            Block(0, -0.5f, 0, 40, 1, 40);
            return Block(0, 1.5f, -4, 1, 3, 20);
        }

        // Frames until every queued tile has been rebuilt and installed. The
        // frames take no time: running builds are given some.
        void Settle()
        {
            for (int frame = 0; frame < 100000; ++frame)
            {
                Steps(1);
                if (!Mesh()->building.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (world->navupdatelist.empty() && Mesh()->rebuildqueue.empty() && Mesh()->building.empty()) break;
            }
        }

        // The installed Detour bytes of a tile without what installing
        // writes into them (the links between polygons, which depend on the
        // order the neighbours arrived in).
        std::vector<unsigned char> TileBytes(NavTile* tile)
        {
            RecastNavTile* t = static_cast<RecastNavTile*>(tile);
            const dtMeshTile* installed = t->tileref ? Mesh()->detourmesh->getTileByRef(t->tileref) : nullptr;
            std::vector<unsigned char> bytes;
            if (installed == nullptr) return bytes;
            bytes.assign(installed->data, installed->data + installed->dataSize);
            for (int i = 0; i < installed->header->polyCount; ++i)
            {
                const size_t at = size_t(reinterpret_cast<const unsigned char*>(&installed->polys[i].firstLink) - installed->data);
                std::fill(bytes.begin() + long(at), bytes.begin() + long(at + sizeof(unsigned int)), 0);
            }
            const size_t links = size_t(reinterpret_cast<const unsigned char*>(installed->links) - installed->data);
            std::fill(bytes.begin() + long(links),
                      bytes.begin() + long(links + sizeof(dtLink) * size_t(installed->header->maxLinkCount)), 0);
            return bytes;
        }

        std::vector<std::vector<unsigned char>> TileBytes()
        {
            std::vector<std::vector<unsigned char>> bytes;
            for (auto& column : Mesh()->tiles)
                for (NavTile* tile : column) bytes.push_back(TileBytes(tile));
            return bytes;
        }

        static std::vector<unsigned char> Record(NavTile* tile)
        {
            BankStream* stream = BankStream::Create(nullptr, true);
            tile->Serialize(stream);
            std::vector<unsigned char> bytes(size_t(stream->GetSize()));
            stream->Seek(0);
            stream->Read(bytes.data(), int(bytes.size()));
            stream->Release();
            return bytes;
        }

        static void Load(NavTile* tile, const std::vector<unsigned char>& bytes)
        {
            BankStream* stream = BankStream::Create(nullptr, true);
            if (!bytes.empty()) stream->Write(bytes.data(), int(bytes.size()));
            stream->Seek(0);
            tile->Deserialize(stream);
            stream->Release();
        }
    };
}
