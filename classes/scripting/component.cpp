#include "scripting/component.h"

#include <algorithm>
#include <vector>

#include "core/debug.h"
#include "core/driver.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "math/aabb.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scripting/componentbase.h"
#include "scripting/connection.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace
    {
        Component::DriverSource driversource = nullptr;

        // Script classes live in a cache of their own rather than in the
        // graphics driver's: a server, entities made before the window and a
        // window's GUI load scripts with no graphics driver running, and each
        // of those objects must still share one class (top-level code run
        // once, one class table, Cleanup run once when the last one goes).
        Driver* OwnCache()
        {
            static Driver cache;
            return &cache;
        }
    }

    Component::Component(ComponentBase* base) : base(base) { classid = ComponentClass; }

    Component::~Component()
    {
        if ((Interpreter::GetState() != nullptr))
        {
            int size = Interpreter::GetStackSize();
            Interpreter::GetGlobal("componenttable");
            if (Interpreter::IsTable(-1) && PushKey(this))
            {
                Interpreter::PushNull();
                Interpreter::SetTable(-3);
            }
            Interpreter::SetStackSize(size);
        }
        // Each connection leaves the other end's list itself; ours is cleared
        // first so that it is not changed while we walk it.
        std::list<Connection*> in;
        in.swap(incoming);
        for (Connection* connection : in)
        {
            connection->target = nullptr;
            delete connection;
        }
        std::list<Connection*> out;
        out.swap(outgoing);
        for (Connection* connection : out)
        {
            connection->source = nullptr;
            delete connection;
        }
        if (base != nullptr) base->Release();
        base = nullptr;
    }

    std::string Component::GetClassName() { return "Component"; }

    void Component::SetDriverSource(DriverSource source) { driversource = source; }

    Driver* Component::GetDriver() { return driversource != nullptr ? driversource() : OwnCache(); }

    Component* Component::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        Driver* driver = GetDriver();
        std::string resolved = workshopid != 0 ? path : FileSystem::RealPath(path);
        std::string key = String::Lower(resolved);
        if (resolved.empty()) return nullptr;
        if (driver != nullptr)
        {
            Asset* cached = driver->FindAsset(key, workshopid);
            ComponentBase* base = dynamic_cast<ComponentBase*>(cached);
            if (base != nullptr) return base->CreateComponent();
        }
        System::Print("Loading component \"" + resolved + "...\"");
        ComponentBase* base = new ComponentBase;
        base->path = resolved;
        base->workshopid = workshopid;
        base->driver = driver;
        if (base->Reload(flags) || (flags & Asset::CreateNew) != 0)
        {
            if (driver != nullptr) driver->StoreAsset(base, key, workshopid);
            Component* component = base->CreateComponent();
            Debug::Assert(component->GetRefCount() == 1, "Component ref count does not equal 1.");
            // The instance's reference keeps the class alive from here on.
            base->Release();
            return component;
        }
        System::Print("Failed to load component \"" + resolved + "\"");
        base->path.clear();
        base->Release();
        return nullptr;
    }

    bool Component::PushKey(Object* object)
    {
        int size = Interpreter::GetStackSize();
        Interpreter::PushObject(object, false);
        // Without the script API an object has no script value to key a table with.
        if (Interpreter::GetStackSize() == size + 1 && Interpreter::IsObject(-1)) return true;
        Interpreter::SetStackSize(size);
        return false;
    }

    bool Component::PushTable()
    {
        int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("componenttable");
        if (Interpreter::IsTable(-1) && PushKey(this))
        {
            Interpreter::GetTable(-2);
            Interpreter::Remove(-2);
            return Interpreter::IsTable(-1);
        }
        Interpreter::SetStackSize(size);
        Interpreter::PushNull();
        return false;
    }

    template <typename Pusher> void Component::SetField(const std::string& name, Pusher push)
    {
        int size = Interpreter::GetStackSize();
        // After an interpreter reset the instance table is gone with the old
        // state; the value then has nowhere to go.
        if (PushTable())
        {
            Interpreter::PushString(name);
            push();
            Interpreter::SetTable(-3);
        }
        Interpreter::SetStackSize(size);
    }

    void Component::SetValue(const std::string& name, const Vec2& value)
    {
        SetField(name, [&] { Interpreter::PushVec2(value); });
    }

    void Component::SetValue(const std::string& name, const Vec3& value)
    {
        SetField(name, [&] { Interpreter::PushVec3(value); });
    }

    void Component::SetValue(const std::string& name, const Vec4& value)
    {
        SetField(name, [&] { Interpreter::PushVec4(value); });
    }

    void Component::SetValue(const std::string& name, const Mat3& value)
    {
        SetField(name, [&] { Interpreter::PushMat3(value); });
    }

    void Component::SetValue(const std::string& name, const Mat4& value)
    {
        SetField(name, [&] { Interpreter::PushMat4(value); });
    }

    void Component::SetValue(const std::string& name, const AABB& value)
    {
        SetField(name, [&] { Interpreter::PushAABB(value); });
    }

    void Component::SetObject(const std::string& name, Object* object, bool ownership)
    {
        SetField(name, [&] { Interpreter::PushObject(object, ownership); });
    }

    void Component::SetString(const std::string& name, const std::string& value)
    {
        SetField(name, [&] { Interpreter::PushString(value); });
    }

    void Component::SetFloat(const std::string& name, float value)
    {
        SetField(name, [&] { Interpreter::PushFloat(value); });
    }

    void Component::SetInt(const std::string& name, int value)
    {
        SetField(name, [&] { Interpreter::PushInt(value); });
    }

    void Component::SetBool(const std::string& name, bool value)
    {
        SetField(name, [&] { Interpreter::PushBool(value); });
    }

    Connection* Component::AddConnection(const std::string& output, Component* target, const std::string& function)
    {
        if (target == nullptr) return nullptr;
        Connection* connection = new Connection(this, output, target, function);
        connection->outgoingposition = outgoing.insert(outgoing.end(), connection);
        connection->incomingposition = target->incoming.insert(target->incoming.end(), connection);
        return connection;
    }

    void Component::CallOutputs(const std::string& output)
    {
        std::vector<Connection*> firing;
        for (Connection* connection : outgoing)
        {
            if (connection->output == output) firing.push_back(connection);
        }
        if (firing.empty()) return;
        // A fired script may release this component or delete connections;
        // hold the component and fire only connections that still exist.
        AddRef();
        for (Connection* connection : firing)
        {
            if (std::find(outgoing.begin(), outgoing.end(), connection) == outgoing.end()) continue;
            connection->Fire();
        }
        Release();
    }
}
