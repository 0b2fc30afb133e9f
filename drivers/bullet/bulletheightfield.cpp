#include "drivers/bullet/bulletheightfield.h"

#include <algorithm>

namespace Orvane
{
    // A negative scale turns the field upside down: its heights run from the
    // scale up to 0, and Bullet's range must too (a range upside down gave
    // the field a box turned inside out, which nothing ever met).
    BulletHeightfield::BulletHeightfield(int resolution, const uint16_t* samples, float verticalscale)
        : btHeightfieldTerrainShape(resolution, resolution, reinterpret_cast<const short*>(samples),
                                    verticalscale / 65535.0f, std::min(0.0f, verticalscale),
                                    std::max(0.0f, verticalscale), 1, true),
          samples(samples),
          resolution(resolution),
          unit(verticalscale / 65535.0f)
    {
    }

    btScalar BulletHeightfield::getRawHeightFieldValue(int x, int z) const
    {
        return btScalar(samples[size_t(z) * size_t(resolution) + size_t(x)]) * unit;
    }

    BulletShape* MakeHeightfieldShape(int resolution, const uint16_t* samples, float xscale, float verticalscale,
                                      float zscale)
    {
        if (resolution < 2) return nullptr;
        BulletShape* shape = new BulletShape();
        shape->kind = Shape::HeightfieldKind;
        shape->heightfieldresolution = resolution;
        shape->heightfieldunit = 1.0f;
        const size_t count = size_t(resolution) * size_t(resolution);
        shape->heights.assign(count, 0);
        if (samples != nullptr) std::copy(samples, samples + count, shape->heights.begin());
        BulletHeightfield* field = new BulletHeightfield(resolution, shape->heights.data(), verticalscale);
        field->setLocalScaling(btVector3(xscale, 1.0f, zscale));
        // Bullet puts the field's middle, ((resolution − 1) / 2 cells across,
        // half the height range up), at the origin.
        const btVector3 offset(-0.5f * xscale, 0.5f * verticalscale, -0.5f * zscale);
        shape->AddSubShape(BulletShape::Collision(field), btTransform(btQuaternion::getIdentity(), offset));
        return shape;
    }
}
