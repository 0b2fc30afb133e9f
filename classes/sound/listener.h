#pragma once

#include <string>

#include "scene/entity.h"

namespace Orvane
{
    class SoundDriver;

    // The ear of the world: an entity whose pose becomes the device's listener
    // pose and whose position the driver's range tests use. It follows its
    // parent through the scene graph; it cannot be copied or instanced.
    class Listener : public Entity
    {
    public:
        // A listener of the current driver, child of parent when given; null
        // without a driver.
        static Listener* Create(Entity* parent = nullptr);

        std::string GetClassName() override;
        void CopyTo(Entity* target, int mode = 0) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        ~Listener() override;

        // The driver that made it; the listener keeps it alive.
        SoundDriver* driver = nullptr;

    protected:
        Listener();
    };
}
