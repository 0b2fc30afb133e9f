#include "scene/pivot.h"

#include "core/debug.h"
#include "core/numbertostring.h"

namespace Orvane
{
    namespace
    {
        // Cameras and models join here when they exist; until then their ids
        // are as unknown as any other.
        Object* ReadEntity(int classid)
        {
            if (classid != Object::PivotClass) Debug::Error("Invalid class id " + NumberToString(classid));
            return Pivot::Create();
        }

        // Installed before main: streams may be read from the first line on.
        const bool installed = (Object::SetObjectReader(ReadEntity), true);
    }

    Pivot::Pivot()
    {
        collisiontype = 0;
        classid = PivotClass;
    }

    Pivot* Pivot::Create(Entity* parent)
    {
        Pivot* pivot = new Pivot();
        if (parent != nullptr) pivot->SetParent(parent, false);
        pivot->UpdateOctreeNode(false);
        return pivot;
    }

    void Pivot::InstallObjectReader() { Object::SetObjectReader(ReadEntity); }

    std::string Pivot::GetClassName() { return "Pivot"; }

    Entity* Pivot::Copy(bool recursive, bool callstart)
    {
        Pivot* copy = new Pivot();
        CopyTo(copy, 1);
        if (recursive) CopyKids(copy, 1, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return copy;
    }

    Entity* Pivot::Instance(bool recursive, bool callstart)
    {
        Pivot* copy = Pivot::Create(nullptr);
        CopyTo(copy, 0);
        if (recursive) CopyKids(copy, 0, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return copy;
    }
}
