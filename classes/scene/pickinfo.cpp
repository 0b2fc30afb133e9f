#include "scene/pickinfo.h"

#include <cstdint>

#include "core/numbertostring.h"
#include "math/math.h"
#include "scene/entity.h"

namespace Orvane
{
    std::string PickInfo::GetClassName() { return "PickInfo"; }

    std::string PickInfo::Debug()
    {
        // Surfaces are objects too once the graphics layer exists; until then
        // only their address is shown, as for any pointer.
        const std::string surfaceaddress =
            surface == nullptr ? GetAddress(nullptr)
                               : Math::Hex(static_cast<long long>(reinterpret_cast<uintptr_t>(surface)));
        return "{position=" + position.Debug() + ",normal=" + normal.Debug() + ",entity=" + GetAddress(entity) +
               ",surface=" + surfaceaddress + ",triangle=" + NumberToString(triangle) + "}";
    }
}
