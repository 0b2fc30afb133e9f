/*
 * Strict comparison, as std::sort requires: equal distances order neither way.
 */
#include "core/sortedobject.h"

namespace Orvane
{
    bool CompareSortedObjects(SortedObject a, SortedObject b) { return a.distance > b.distance; }
}
