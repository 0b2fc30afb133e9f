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

        // Lets Object::ReadObject rebuild entities from streams.
        static void InstallObjectReader();

        // Streams name the entity class they hold by its id; each class that
        // can appear there says how to make an empty one (pivots, models,
        // cameras). Any other id is an invalid stream.
        typedef Entity* (*EntityMaker)();
        static void RegisterStreamedClass(int classid, EntityMaker make);

    protected:
        Pivot();
    };
}
