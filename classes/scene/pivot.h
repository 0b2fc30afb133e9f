#pragma once

#include <string>

#include "scene/entity.h"

namespace Orvane
{
    // The plain entity: a transform with no geometry (group node, target,
    // script holder). The pattern every concrete entity class follows.
    class Pivot : public Entity
    {
    public:
        static Pivot* Create(Entity* parent = nullptr);

        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // Lets Object::ReadObject rebuild pivots from streams.
        static void InstallObjectReader();

    protected:
        Pivot();
    };
}
