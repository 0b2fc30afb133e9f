#pragma once

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Orvane
{
    // Points sorted into cubic cells, so that the points near a place are
    // found without reading every other: a large body over a fine mesh meets
    // thousands of triangles in a step, and comparing each of their points
    // with each other took seconds.
    class BulletPointGrid
    {
    public:
        // reach: about the widest reach asked of Near and AnyWithin (a much
        // wider one reads many cells).
        explicit BulletPointGrid(btScalar reach);

        void Add(const btVector3& point, int id);

        // The ids of the points added within reach of the place, in no
        // order, an id once for each of its points there; may hold ids a
        // little farther off, never misses one.
        void Near(const btVector3& place, btScalar reach, std::vector<int>& ids) const;

        // Whether any point added lies within reach of the place.
        bool AnyWithin(const btVector3& place, btScalar reach) const;

    private:
        struct Entry
        {
            btVector3 point;
            int id;
        };

        // The cell of a coordinate; false where it has none (not finite or
        // too far out to count cells): such points share one list.
        bool CellOf(const btVector3& place, int64_t cell[3]) const;
        static uint64_t Key(int64_t x, int64_t y, int64_t z);
        template <class Visit> void Around(const btVector3& place, btScalar reach, Visit visit) const;

        double size;   // a cell's side
        std::unordered_map<uint64_t, std::vector<Entry>> cells;
        std::vector<Entry> outside;
    };
}
