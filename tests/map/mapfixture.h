#pragma once

// Scene files written by our own map writer into a scratch folder and read
// back into a current world on the OpenGL driver (brushes, lights and
// lightmaps need one); the cases skip without a display. Scripts run over a
// fresh interpreter without the script API, so they talk to the tests
// through their own fields.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/object.h"
#include "drivers/openal/openalsounddriver.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdriver.h"
#include "graphics/graphicsdoubles.h"
#include "scene/entity.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "sound/sounddriver.h"
#include "support/scriptfixture.h"
#include "tools/mapwriter.h"

namespace Orvane
{
    // Counts its Start calls in the global "starts" and keeps its own number
    // in "order", so a test sees who started when and what it saw then.
    inline const char* const ProbeScript =
        "Script.speed = 1 --float Speed\n"
        "Script.label = 'none' --string\n"
        "Script.tint = nil --color\n"
        "Script.target = nil --entity\n"
        "Script.offset = nil --vec3\n"
        "Script.count = 0 --int\n"
        "Script.flag = false --bool\n"
        "function Script:Start()\n"
        "  starts = (starts or 0) + 1\n"
        "  self.order = starts\n"
        "  self.speedatstart = self.speed\n"
        "end\n"
        "function Script:Receive() self.received = (self.received or 0) + 1 end\n";

    // Coordinates a scene must never hand the physics library: no number, or
    // far past any world.
    inline std::vector<float> HostileCoordinates()
    {
        const float inf = std::numeric_limits<float>::infinity();
        return {3.4e38f, -3.4e38f, inf, -inf, std::nanf(""), 1e30f, 2e7f};
    }

    class MapTest : public ScriptFixture
    {
    protected:
        MapTest() : ScriptFixture("orvane_map", {{"Scripts/Probe.lua", ProbeScript}}) {}

        void SetUp() override
        {
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            OpenALSoundDriver::Register();
            ScriptFixture::SetUp();
        }

        void TearDown() override
        {
            ScriptFixture::TearDown();
            SoundDriver* sound = SoundDriver::Peek();
            if (sound != nullptr) sound->Release();
        }

        // What a script field holds when it is an engine object (without the
        // script API, objects reach Lua as their address).
        static Object* Field(Entity* e, const std::string& name)
        {
            Object* result = nullptr;
            const int size = Interpreter::GetStackSize();
            if (e->component != nullptr && e->component->PushTable())
            {
                Interpreter::GetField(name);
                lua_State* L = Interpreter::GetState();
                if (lua_islightuserdata(L, -1)) result = static_cast<Object*>(lua_touserdata(L, -1));
            }
            Interpreter::SetStackSize(size);
            return result;
        }

        // The reader's own error lines among everything printed.
        static std::string MapErrors(const PrintCapture& capture)
        {
            std::string found;
            for (const std::string& line : capture.lines())
                if (line.rfind("Error: Map", 0) == 0 || line.rfind("Error: String", 0) == 0) found += line + "\n";
            return found;
        }

        // Writes the file into the scratch folder; its name as a map path.
        std::string Save(const MapWriter::Map& map, const std::string& name = "scene.map",
                         MapWriter::Layout* layout = nullptr)
        {
            bytes = MapWriter::Write(map, layout);
            SaveBytes(bytes, name);
            return name;
        }

        void SaveBytes(const std::vector<unsigned char>& data, const std::string& name)
        {
            std::ofstream file(scripts.Path() + "/" + name, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }

        Entity* Named(const std::string& name)
        {
            for (Entity* e : world->entities)
                if (e->GetKeyValue("name") == name) return e;
            return nullptr;
        }

        int CountClass(int classid)
        {
            int count = 0;
            for (Entity* e : world->entities)
                if (e->GetClass() == classid) ++count;
            return count;
        }

        std::vector<unsigned char> bytes;
    };

    // No graphics driver until the end of the scope, as on a server without
    // a display; the test's driver comes back after.
    class NoGraphicsDriver
    {
    public:
        NoGraphicsDriver() : driver(GraphicsDriver::Peek()), factory(GraphicsDriver::GetFactory())
        {
            GraphicsDriver::SetFactory(nullptr);
            GraphicsDriver::SetCurrent(nullptr);
        }
        ~NoGraphicsDriver()
        {
            GraphicsDriver::SetCurrent(driver);
            GraphicsDriver::SetFactory(factory);
        }
        NoGraphicsDriver(const NoGraphicsDriver&) = delete;
        NoGraphicsDriver& operator=(const NoGraphicsDriver&) = delete;

    private:
        GraphicsDriver* driver;
        GraphicsDriver::Factory factory;
    };
}
