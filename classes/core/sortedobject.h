#pragma once

namespace Orvane
{
    class Entity;
    class Surface;

    // One drawable queued on a camera for sorted drawing; a null surface
    // stands for the whole entity.
    class SortedObject
    {
    public:
        Entity* entity = nullptr;
        Surface* surface = nullptr;
        float distance = 0.0f;
    };

    // Farther first, so a sorted list draws back to front.
    bool CompareSortedObjects(SortedObject a, SortedObject b);
}
