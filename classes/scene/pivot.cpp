#include "scene/pivot.h"

#include <map>

#include "core/keepalive.h"

namespace Orvane
{
    namespace
    {
        // Filled before main by the classes' own files, in no fixed order.
        std::map<int, Pivot::EntityMaker>& StreamedClasses()
        {
            static std::map<int, Pivot::EntityMaker> makers;
            return makers;
        }

        Object* ReadEntity(int classid)
        {
            // A class the build left out is no class: the caller refuses the record.
            const auto maker = StreamedClasses().find(classid);
            if (maker == StreamedClasses().end()) return nullptr;
            return maker->second();
        }

        const bool streamed = (Pivot::RegisterStreamedClass(Object::PivotClass, []() -> Entity* { return Pivot::Create(); }), true);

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

    void Pivot::RegisterStreamedClass(int classid, EntityMaker make) { StreamedClasses()[classid] = make; }

    std::string Pivot::GetClassName() { return "Pivot"; }

    Entity* Pivot::Copy(bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        // Scripts that run in the copy may release this pivot, or clear the
        // world and with it the copy's own reference.
        KeepAlive keep(this);
        Pivot* copy = new Pivot();
        KeepAlive hold(copy);
        CopyTo(copy, 1);
        if (recursive) CopyKids(copy, 1, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Pivot::Instance(bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        KeepAlive keep(this);
        Pivot* copy = Pivot::Create(nullptr);
        KeepAlive hold(copy);
        CopyTo(copy, 0);
        if (recursive) CopyKids(copy, 0, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }
}
