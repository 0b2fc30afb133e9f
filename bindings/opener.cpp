/*
 * Builds the script API in a Lua state from static tables. The class rows give base, collector and
 * type test, the package list gives the generated openers, and BuildTables joins the two once into
 * apiclasses, which the lookup functions serve as well. tolua_Orvane_open then works in a fixed
 * order: usertypes are declared, class blocks filled, collectors set over whatever the blocks
 * installed, and the metatables completed and given their shortcuts. The tables are shared by all
 * states, while the registration runs again for each state opened.
 */
#include "bindings/opener.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "bindings/camerafields.h"
#include "bindings/entityfields.h"
#include "bindings/interpreterthreads.h"
#include "bindings/luascriptbridge.h"
#include "bindings/matrixrows.h"
#include "bindings/operatorshortcuts.h"
#include "bindings/pickwatch.h"
#include "bindings/scriptlifetime.h"
#include "bindings/sealedmetatables.h"
#include "bindings/tableinstance.h"
#include "bindings/toluatable.h"
#include "core/asset.h"
#include "core/driver.h"
#include "core/object.h"
#include "core/stream.h"
#include "core/system.h"
#include "drivers/openal/openalsounddriver.h"
#include "entities/camera.h"
#include "entities/decal.h"
#include "entities/directionallight.h"
#include "entities/emitter.h"
#include "entities/lensflare.h"
#include "entities/light.h"
#include "entities/bone.h"
#include "entities/brush.h"
#include "entities/model.h"
#include "entities/pointlight.h"
#include "entities/probe.h"
#include "entities/sprite.h"
#include "entities/spotlight.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "gui/gui.h"
#include "gui/widget.h"
#include "gui/widgetitem.h"
#include "math/aabb.h"
#include "math/dmat4.h"
#include "math/dvec3.h"
#include "math/dvec4.h"
#include "math/ivec2.h"
#include "math/ivec4.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/plane.h"
#include "math/quat.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "network/networkdriver.h"
#include "physics/joint.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physics/vehicle.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"
#include "scene/face.h"
#include "scene/pivot.h"
#include "terrain/terrain.h"
#include "terrain/vegetationlayer.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "sound/listener.h"
#include "sound/sound.h"
#include "sound/sounddriver.h"
#include "sound/source.h"
#include "steam/htmlrenderer.h"
#include "steam/leaderboard.h"
#include "window/event.h"
#include "window/image.h"
#include "window/window.h"

// The generated openers of the package files that exist (packages.inc is
// written by the build from the list of .pkg files).
#define ORVANE_PACKAGE(name) int tolua_##name##_open(lua_State*);
#include "packages.inc"
#undef ORVANE_PACKAGE

namespace Orvane
{
    namespace
    {
        // Pairs a package name with its generated opener. FindPackage matches the name against the
        // package column of a class row, so the two spellings must agree, including case.
        struct Package
        {
            const char* name;
            int (*open)(lua_State*);
        };

// The same list is expanded a second time, now into table rows instead of prototypes: an entry
// ORVANE_PACKAGE(mat4) becomes {"mat4", tolua_mat4_open}.
#define ORVANE_PACKAGE(name) {#name, tolua_##name##_open},
        // The null row at the end stops the search in FindPackage and keeps the array from being
        // empty when the list has no entries.
        const Package packages[] = {
#include "packages.inc"
            {nullptr, nullptr}};
#undef ORVANE_PACKAGE

        // True for a T and for anything derived from it, false for a null object. dynamic_cast
        // needs the full class definitions, so a forward declaration of T is not enough here.
        template <class T>
        bool IsA(Object* object)
        {
            return dynamic_cast<T*>(object) != nullptr;
        }

        // Deletes a value object that Lua owns, handed over by the engine's
        // collection event (ScriptLifetime::MayCollect); from anywhere else
        // it does nothing.
        template <class T>
        int Collect(lua_State* L)
        {
            T* object = static_cast<T*>(TableInstance::ToUserType(L, 1, nullptr));
            // Must come before the delete: without this permission the object is left untouched,
            // and the call simply returns no results to Lua.
            if (!ScriptLifetime::MayCollect(object)) return 0;
            // The object stays marked for as long as its destructor runs. The mark is cleared
            // afterwards so that no freed address remains recorded as the one being collected.
            ScriptLifetime::SetCollecting(object);
            delete object;
            ScriptLifetime::SetCollecting(nullptr);
            return 0;
        }

        // Boxes of 64-bit results are made with new; the runtime's default
        // collector would free() them.
        int CollectInt64(lua_State* L)
        {
            auto* value = static_cast<int64_t*>(TableInstance::ToUserType(L, 1, nullptr));
            // Deleting an int64_t runs no destructor, so there is no SetCollecting mark around it
            // as there is in Collect.
            if (ScriptLifetime::MayCollect(value)) delete value;
            return 0;
        }

        // The fixed part of a class entry. BuildTables turns it into an ApiClass by replacing the
        // package name with the opener found for it.
        struct ClassRow
        {
            const char* name;
            // Empty, not null, for a class without a base: DerivesFromObject reads the first
            // character without a null test.
            const char* base;
            const char* package;
            // Null means that Lua may not delete objects of this class. It is not skipped on
            // registration: tolua_Orvane_open passes the null on to SetCollector too.
            int (*collector)(lua_State*);
            // Null where no type test is given. That does not prove the class lies outside Object:
            // EventQueue names Object as its base and still has none.
            bool (*isa)(Object*);
            // Hand-written members the generator cannot express, added to the
            // class block after the package's own.
            int (*extra)(lua_State*) = nullptr;
        };

        // Registration order of the script API. A class is registered once its
        // package file exists; collector and isa are filled in with the class.
        const ClassRow classrows[] = {
            {"Analytics", "", "analytics", nullptr, nullptr},
            {"Object", "", "object", nullptr, IsA<Object>},
            {"Asset", "Object", "asset", nullptr, IsA<Asset>},
            {"Blend", "", "blend", nullptr, nullptr},
            {"Buffer", "Object", "buffer", nullptr, IsA<Buffer>},
            {"Collision", "", "collision", nullptr, nullptr},
            {"Color", "", "color", nullptr, nullptr},
            {"Component", "Object", "component", nullptr, IsA<Component>},
            {"Context", "Buffer", "context", nullptr, IsA<Context>},
            {"Device", "", "device", nullptr, nullptr},
            {"Driver", "Object", "driver", nullptr, IsA<Driver>},
            {"GraphicsDriver", "Driver", "graphicsdriver", nullptr, IsA<GraphicsDriver>},
            {"NetworkDriver", "Driver", "networkdriver", nullptr, IsA<NetworkDriver>},
            {"PhysicsDriver", "Driver", "physicsdriver", nullptr, IsA<PhysicsDriver>},
            {"NewtonDynamicsPhysicsDriver", "PhysicsDriver", "newtondynamicsphysicsdriver", nullptr, nullptr},
            {"SoundDriver", "Driver", "sounddriver", nullptr, IsA<SoundDriver>},
            {"OpenALSoundDriver", "SoundDriver", "openalsounddriver", nullptr, IsA<OpenALSoundDriver>},
            {"Entity", "Object", "entity", nullptr, IsA<Entity>, OpenEntityFields},
            {"Bone", "Entity", "bone", nullptr, IsA<Bone>},
            {"Brush", "Entity", "brush", nullptr, IsA<Brush>},
            {"Camera", "Entity", "camera", nullptr, IsA<Camera>, OpenCameraFields},
            {"Decal", "Entity", "decal", nullptr, IsA<Decal>},
            {"Emitter", "Entity", "emitter", nullptr, IsA<Emitter>},
            {"Joint", "Entity", "joint", nullptr, IsA<Joint>},
            {"Model", "Entity", "model", nullptr, IsA<Model>},
            {"Sprite", "Model", "sprite", nullptr, IsA<Sprite>},
            {"LensFlare", "Sprite", "lensflare", nullptr, IsA<LensFlare>},
            {"Light", "Camera", "light", nullptr, IsA<Light>},
            {"DirectionalLight", "Light", "directionallight", nullptr, IsA<DirectionalLight>},
            {"PointLight", "Light", "pointlight", nullptr, IsA<PointLight>},
            {"SpotLight", "Light", "spotlight", nullptr, IsA<SpotLight>},
            {"Listener", "Entity", "listener", nullptr, IsA<Listener>},
            {"Pivot", "Entity", "pivot", nullptr, IsA<Pivot>},
            {"Probe", "Camera", "probe", nullptr, IsA<Probe>},
            {"Terrain", "Entity", "terrain", nullptr, IsA<Terrain>},
            {"VegetationLayer", "Entity", "vegetationlayer", nullptr, IsA<VegetationLayer>},
            {"Event", "Object", "event", Collect<Event>, IsA<Event>},
            {"EventQueue", "Object", "eventqueue", nullptr, nullptr},
            {"Face", "Object", "face", nullptr, IsA<Face>},
            {"Font", "Asset", "font", nullptr, IsA<Font>},
            {"GUI", "Object", "gui", nullptr, IsA<GUI>},
            {"Interpreter", "", "interpreter", nullptr, nullptr, InterpreterThreads::Open},
            {"Key", "", "key", nullptr, nullptr},
            {"Map", "", "map", nullptr, nullptr},
            {"Material", "Asset", "material", nullptr, IsA<Material>},
            {"AABB", "Object", "aabb", Collect<AABB>, IsA<AABB>},
            {"dMat4", "Object", "dmat4", Collect<dMat4>, IsA<dMat4>, OpenDMat4Rows},
            {"dVec3", "Object", "dvec3", Collect<dVec3>, IsA<dVec3>},
            {"dVec4", "Object", "dvec4", Collect<dVec4>, IsA<dVec4>},
            {"iVec2", "Object", "ivec2", Collect<iVec2>, IsA<iVec2>},
            {"iVec4", "", "ivec4", Collect<iVec4>, nullptr},
            {"Mat3", "Object", "mat3", Collect<Mat3>, IsA<Mat3>},
            {"Mat4", "Object", "mat4", Collect<Mat4>, IsA<Mat4>, OpenMat4Rows},
            {"Math", "", "math", nullptr, nullptr},
            {"Plane", "Object", "plane", Collect<Plane>, IsA<Plane>},
            {"Quat", "Object", "quat", Collect<Quat>, IsA<Quat>},
            {"Vec2", "Object", "vec2", Collect<Vec2>, IsA<Vec2>},
            {"Vec3", "Object", "vec3", Collect<Vec3>, IsA<Vec3>},
            {"Vec4", "Object", "vec4", Collect<Vec4>, IsA<Vec4>},
            {"Mouse", "", "mouse", nullptr, nullptr},
            {"PickInfo", "Object", "pickinfo", Collect<PickInfo>, IsA<PickInfo>, OpenPickInfoFields},
            {"Prefab", "Map", "prefab", nullptr, nullptr},
            {"Shader", "Asset", "shader", nullptr, IsA<Shader>},
            {"Shape", "Asset", "shape", nullptr, IsA<Shape>},
            {"Sound", "Asset", "sound", nullptr, IsA<Sound>},
            {"Source", "Object", "source", nullptr, IsA<Source>},
            {"Leaderboard", "Object", "leaderboard", nullptr, IsA<Leaderboard>},
            {"HTMLRenderer", "Object", "htmlrenderer", nullptr, IsA<HTMLRenderer>},
            {"Steamworks", "", "steamworks", nullptr, nullptr},
            {"Stream", "Object", "stream", nullptr, IsA<Stream>},
            {"Surface", "Object", "surface", nullptr, IsA<Surface>},
            {"Text", "", "text", nullptr, nullptr},
            {"Texture", "Asset", "texture", nullptr, IsA<Texture>},
            {"Transform", "", "transform", nullptr, nullptr},
            {"Vehicle", "Object", "vehicle", nullptr, IsA<Vehicle>},
            {"VR", "", "vr", nullptr, nullptr},
            {"WidgetItem", "Object", "widgetitem", nullptr, IsA<WidgetItem>},
            {"Widget", "Object", "widget", nullptr, IsA<Widget>},
            {"Image", "Object", "image", nullptr, IsA<Image>},
            {"Window", "Object", "window", nullptr, IsA<Window>},
            {"World", "Object", "world", nullptr, IsA<World>},
            {"Debug", "", "debug", nullptr, nullptr},
            {"FileSystem", "", "filesystem", nullptr, nullptr},
            {"String", "", "string", nullptr, nullptr},
            {"System", "", "system", nullptr, nullptr},
            {"Time", "", "time", nullptr, nullptr},
        };

        // The usertype names, in the order they are declared.
        const char* const usertypes[] = {
            "HTMLRenderer", "LensFlare", "Emitter", "Mat4", "Face", "Quat", "Component",
            "NewtonDynamicsPhysicsDriver", "OpenALSoundDriver", "Math", "Vehicle", "Prefab", "Light",
            "iVec4", "Listener", "Mat3", "Decal", "Surface", "Color", "GraphicsDriver", "Key",
            "Material", "Collision", "dMat4", "Map", "Event", "PointLight", "Model", "Probe", "Widget",
            "Source", "Vec2", "FileSystem", "SpotLight", "Plane", "Analytics", "String", "Time", "Bone",
            "Entity", "PhysicsDriver", "Context", "Texture", "Mouse", "Buffer", "World", "int64_t",
            "Terrain", "Image", "Blend", "SoundDriver", "Sprite", "Camera", "Object", "NetworkDriver",
            "PickInfo", "DirectionalLight", "Pivot", "std::vector<float>", "Orvane::AABB",
            "Orvane::Plane", "Transform", "Vec4", "iVec2", "Window", "Stream", "Shader",
            "std::vector<Vec2>", "Steamworks", "VR", "VegetationLayer", "Asset", "Font", "Sound",
            "EventQueue", "Leaderboard", "Brush", "Debug", "Joint", "Device", "Text", "Vec3", "System",
            "AABB", "dVec4", "GUI", "WidgetItem", "Interpreter", "dVec3", "Shape", "Driver"};

        // Filled once by BuildTables and then left alone. GetApiClasses and FindApiClass hand out
        // pointers into it, which a later push_back could leave dangling.
        std::vector<ApiClass> apiclasses;

        // Returns null when the build listed no such package. The class then keeps its entry in
        // apiclasses, but with a null opener.
        int (*FindPackage(const char* name))(lua_State*)
        {
            for (const Package* p = packages; p->name != nullptr; ++p)
                if (std::strcmp(p->name, name) == 0) return p->open;
            return nullptr;
        }

        // Returns null for a usertype without a class row, such as int64_t or std::vector<float>;
        // an empty base name finds nothing either.
        const ClassRow* FindRow(const char* name)
        {
            for (const ClassRow& row : classrows)
                if (std::strcmp(row.name, name) == 0) return &row;
            return nullptr;
        }

        // Follows the base column upwards by name. SpotLight leads to Light, Camera, Entity and
        // Object, so it is true; Prefab leads to Map, whose base is empty, so it is false. A base
        // that has no row of its own also ends in false. The column must stay free of cycles, or
        // the walk would not end.
        bool DerivesFromObject(const char* name)
        {
            // The two namespaced names carry a box and a plane.
            if (std::strcmp(name, "Orvane::AABB") == 0 || std::strcmp(name, "Orvane::Plane") == 0) return true;
            for (const ClassRow* row = FindRow(name); row != nullptr; row = FindRow(row->base))
            {
                // Tested before the empty base, because Object itself has an empty base and must
                // still count as derived from Object.
                if (std::strcmp(row->name, "Object") == 0) return true;
                if (row->base[0] == 0) return false;
            }
            return false;
        }

        // Needs no Lua state, so the class list can be queried before any state is opened. The
        // first call does the work, and it also gives ScriptLifetime its type names, once for the
        // whole process.
        void BuildTables()
        {
            if (!apiclasses.empty()) return;
            // Rows without a package are added as well, so order and number match classrows, and
            // lookups find classes that scripts cannot use yet.
            for (const ClassRow& row : classrows)
                apiclasses.push_back(ApiClass{row.name, row.base, FindPackage(row.package), row.collector, row.isa, row.extra});
            // Taken from usertypes rather than classrows, so that the namespaced names, which have
            // no row, are included.
            std::vector<std::string> objecttypes;
            for (const char* name : usertypes)
                if (DerivesFromObject(name)) objecttypes.push_back(name);
            ScriptLifetime::SetObjectTypes(objecttypes);
            ScriptLifetime::SetKnownTypes(std::vector<std::string>(std::begin(usertypes), std::end(usertypes)));
        }

        // tolua_usertype creates the metatable of each name and of its const form, which is why
        // both forms are completed later on.
        void tolua_reg_types(lua_State* L)
        {
            for (const char* name : usertypes) tolua_usertype(L, name);
        }

        // Collecting a box walks the type's entry in the runtime's base-class
        // table, which a type declared without a class block lacks.
        void CompleteSuperTable(lua_State* L, const std::string& type)
        {
            // The table is keyed by metatable, not by type name, so both are fetched: the stack
            // now holds tolua_super and, above it, the metatable of the type. An undeclared type
            // gives nil there and falls through to the final pop.
            lua_pushstring(L, "tolua_super");
            lua_rawget(L, LUA_REGISTRYINDEX);
            luaL_getmetatable(L, type.c_str());
            if (lua_istable(L, -2) && lua_istable(L, -1))
            {
                // Looks up a copy of the metatable, so that the original stays on the stack as the
                // key for the store below.
                lua_pushvalue(L, -1);
                lua_rawget(L, -3);
                bool missing = lua_isnil(L, -1);
                lua_pop(L, 1);
                if (missing)
                {
                    // An empty entry is enough: the walk finds a table with no bases in it. The
                    // store consumes key and value, which leaves one item to pop here instead of
                    // the two at the end. Existing entries are not touched.
                    lua_newtable(L);
                    lua_rawset(L, -3);
                    lua_pop(L, 1);
                    return;
                }
            }
            lua_pop(L, 2);
        }

        // The caller must have checked that open is not null. The extra members come second
        // because they are added to the class block that the opener has just made.
        void RegisterClass(lua_State* L, const ApiClass& api)
        {
            // The package's own opener makes the class block and fills it.
            api.open(L);
            if (api.extra != nullptr) api.extra(L);
        }

        // The global "import" of the script API. It takes exactly one argument and returns two
        // values, the result of Import and the path.
        int ImportWrapper(lua_State* L)
        {
            tolua_Error error;
            // The zero makes the first argument required, and the test at position 2 rejects
            // anything after it.
            if (!tolua_isstring(L, 1, 0, &error) || !tolua_isnoobj(L, 2, &error))
            {
                // Raises a Lua error, so the return below it is there for form and is not reached.
                tolua_error(L, "#ferror in function 'import'.", &error);
                return 0;
            }
            std::string path = tolua_tocppstring(L, 1, nullptr);
            bool result = Import(path);
            tolua_pushboolean(L, result);
            // Lua makes its own copy of the text, so the local string may go out of scope on
            // return.
            tolua_pushstring(L, path.c_str());
            return 2;
        }
    }

    // The count may be null if the caller does not want it. The array belongs to this code and
    // must not be freed; entries with a null opener are part of it.
    const ApiClass* GetApiClasses(int* count)
    {
        BuildTables();
        if (count != nullptr) *count = int(apiclasses.size());
        return apiclasses.data();
    }

    // Matches the exact class name, including case, and accepts null as "not found". A result does
    // not mean the class is registered: its opener can still be null.
    const ApiClass* FindApiClass(const char* name)
    {
        if (name == nullptr) return nullptr;
        BuildTables();
        for (const ApiClass& api : apiclasses)
            if (std::strcmp(api.name, name) == 0) return &api;
        return nullptr;
    }
}

int tolua_Orvane_open(lua_State* L)
{
    using namespace Orvane;
    // Comes first because the class loop below reads apiclasses, which would otherwise be empty on
    // the first opening.
    BuildTables();
    int top = lua_gettop(L);
    // Creates the runtime's registry tables, among them the tolua_super that CompleteSuperTable
    // reads.
    tolua_open(L);
    ScriptLifetime::GuardCollection(L);
    // A class block finds its own and its base's metatable by name, so every usertype is declared
    // before the first block opens.
    tolua_reg_types(L);
    // A null module name stands for the global table, so what is registered up to tolua_endmodule
    // becomes visible to scripts as globals.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    for (const ApiClass& api : apiclasses)
        if (api.open != nullptr) RegisterClass(L, api);
    tolua_function(L, "import", ImportWrapper);
    tolua_endmodule(L);
    // Set on its own because int64_t is a usertype without a class row, which the loop below
    // therefore does not reach.
    ScriptLifetime::SetCollector(L, "int64_t", CollectInt64);
    // The collector column decides who Lua may delete, whatever the generator
    // guessed from the package's constructors. Set once every block exists,
    // so that it also holds for value classes met by value in other classes'
    // functions before their own block.
    for (const ClassRow& row : classrows) ScriptLifetime::SetCollector(L, row.name, row.collector);
    // Runs after the class loop, so that entries made by the blocks are seen and kept, and only
    // the types still lacking one get an empty table.
    for (const char* name : usertypes)
    {
        CompleteSuperTable(L, name);
        CompleteSuperTable(L, std::string("const ") + name);
    }
    // Relies on the operator registrations noted while the class blocks were filled and clears
    // them at the end, so it has to follow the class loop and works once per opening.
    OperatorShortcuts::Install(L);
    ToluaTable::Install(L);
    // Last, so that the twins copy every event the opener set.
    if (System::GetSandboxMode()) SealedMetatables::Seal(L);
    // Drops whatever the steps above left behind, so a caller's stack is level again.
    lua_settop(L, top);
    // The state is added before Object receives the bridge, so on the first opening the core does
    // not get a bridge that has yet to learn of this state.
    LuaScriptBridge::GetInstance()->AddState(L);
    Object::SetScriptBridge(LuaScriptBridge::GetInstance());
    // When Lua makes the call, 1 returns the topmost value present on entry, since nothing new is
    // left on the stack; under require that is the module name.
    return 1;
}

// Lua's require derives this symbol from the module name "Orvane". C linkage keeps the name
// unmangled so that the loader can find it.
extern "C" int luaopen_Orvane(lua_State* L) { return tolua_Orvane_open(L); }
