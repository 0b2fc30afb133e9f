#pragma once

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <cstdint>

#include "drivers/bullet/bulletshape.h"

namespace Orvane
{
    // Bullet's height field over unsigned 16-bit samples that someone else owns
    // and edits in place (a terrain's grid): each read goes to the samples, so
    // collision follows every edit without a copy. Bullet itself only knows
    // signed shorts, hence the subclass.
    class BulletHeightfield : public btHeightfieldTerrainShape
    {
    public:
        // resolution² samples, row by row (sample (x, z) at z × resolution + x);
        // the sample 65535 stands verticalscale high. The bounds always span
        // the whole 16-bit range, so edits never leave them. Cells are split
        // along the diagonal from (x, z) to (x + 1, z + 1), as the terrain's
        // patch meshes draw them.
        BulletHeightfield(int resolution, const uint16_t* samples, float verticalscale);

    protected:
        btScalar getRawHeightFieldValue(int x, int z) const override;

    private:
        const uint16_t* samples;
        int resolution;
        btScalar unit;
    };

    // A heightfield shape owning its samples: a copy of samples (zeros when
    // null), cells xscale by zscale and verticalscale for the full range.
    // Bullet centres a field on its bounds; the sub-shape offset moves it back
    // so that sample (x, z) lies at ((x − resolution/2) × xscale, height,
    // (z − resolution/2) × zscale) in shape space.
    BulletShape* MakeHeightfieldShape(int resolution, const uint16_t* samples, float xscale, float verticalscale,
                                      float zscale);
}
