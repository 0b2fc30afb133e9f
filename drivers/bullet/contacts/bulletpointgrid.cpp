#include "drivers/bullet/contacts/bulletpointgrid.h"

#include <cmath>

namespace Orvane
{
    namespace
    {
        // Cells counted beyond this many from the origin are not told apart.
        constexpr double FarthestCell = 1e15;
        // A cell this many reaches wide: a place's reach mostly lies in its
        // own cell, so one cell is read, not eight or more.
        constexpr double CellReaches = 8;
        // The cells' corners are set off whole coordinates, where a level's
        // corners lie, by this share of a cell.
        constexpr double Offset = 0.3183;
    }

    BulletPointGrid::BulletPointGrid(btScalar reach) : size(double(reach) * CellReaches) {}

    bool BulletPointGrid::CellOf(const btVector3& place, int64_t cell[3]) const
    {
        for (int i = 0; i < 3; ++i)
        {
            const double at = std::floor(double(place[i]) / size + Offset);
            if (!(std::fabs(at) < FarthestCell)) return false;
            cell[i] = int64_t(at);
        }
        return true;
    }

    uint64_t BulletPointGrid::Key(int64_t x, int64_t y, int64_t z)
    {
        // Cells whose keys collide share a list: each point is still
        // measured where it matters.
        uint64_t key = uint64_t(x) * 0x9E3779B97F4A7C15ull;
        key ^= uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (key << 6) + (key >> 2);
        key ^= uint64_t(z) * 0x165667B19E3779F9ull + (key << 6) + (key >> 2);
        return key;
    }

    void BulletPointGrid::Add(const btVector3& point, int id)
    {
        int64_t cell[3];
        if (!CellOf(point, cell))
        {
            outside.push_back(Entry{point, id});
            return;
        }
        cells[Key(cell[0], cell[1], cell[2])].push_back(Entry{point, id});
    }

    template <class Visit> void BulletPointGrid::Around(const btVector3& place, btScalar reach, Visit visit) const
    {
        for (const Entry& entry : outside) visit(entry);
        int64_t low[3], high[3];
        const btVector3 pad(reach, reach, reach);
        if (!CellOf(place - pad, low) || !CellOf(place + pad, high)) return;
        for (int64_t x = low[0]; x <= high[0]; ++x)
            for (int64_t y = low[1]; y <= high[1]; ++y)
                for (int64_t z = low[2]; z <= high[2]; ++z)
                {
                    const auto found = cells.find(Key(x, y, z));
                    if (found == cells.end()) continue;
                    for (const Entry& entry : found->second) visit(entry);
                }
    }

    void BulletPointGrid::Near(const btVector3& place, btScalar reach, std::vector<int>& ids) const
    {
        Around(place, reach, [&ids](const Entry& entry) { ids.push_back(entry.id); });
    }

    bool BulletPointGrid::AnyWithin(const btVector3& place, btScalar reach) const
    {
        bool any = false;
        Around(place, reach, [&](const Entry& entry) { any = any || entry.point.distance2(place) < reach * reach; });
        return any;
    }
}
