#pragma once

namespace Orvane
{
    class Entity;
    class PickInfo;
    class Vec3;

    // What a world asks of its terrain. Until the terrain layer installs its
    // own, a terrain is never hit.
    class TerrainService
    {
    public:
        virtual ~TerrainService() = default;

        // The terrain and then its vegetation layers, picked along p0-p1;
        // moved tells whether a layer hit moved the end of the segment.
        virtual bool PickTerrain(Entity* terrain, const Vec3& p0, const Vec3& p1, PickInfo* info, float radius,
                                 bool closest, int collisiontype, bool& moved) { return false; }

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(TerrainService* service);
        static TerrainService* GetCurrent();
    };
}
