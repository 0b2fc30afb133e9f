/*
 * Loads a scene from a file's bytes in memory into the current world. Load opens the file, Reload
 * reads it in passes found through the header's offset table, and PostLoad then gets the hook. The
 * string table, the entity ids and the recorded script and connection positions carry data from
 * one pass to the next, so the order of the passes matters. The checked reads share one failed
 * flag: the first error is printed, and from then on they answer zero, empty or null until the
 * loops stop.
 */
#include "map/map.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "core/asset.h"
#include "core/bank.h"
#include "core/bankstream.h"
#include "core/gcsection.h"
#include "core/keepalive.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "entities/brush.h"
#include "filesystem/filesystem.h"
#include "graphics/texture.h"
#include "map/luahookcontainer.h"
#include "map/referencebudget.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/entity.h"
#include "scene/graphicsservice.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"
#include "scripting/connection.h"

namespace Orvane
{
    namespace
    {
        // Limits no editor scene comes near; past them a file is damaged.
        constexpr int MaxStrings = 1 << 24;
        // At this size the top mipmap level takes 16384 * 16384 * 4 = 1073741824 bytes, which
        // still fits the int that ReadPixels passes to the stream.
        constexpr int MaxLightmapSize = 16384;
        constexpr int MaxPostEffects = 1024;
        constexpr int MaxScripts = 1024;
        constexpr int MaxProperties = 1 << 16;
        constexpr int MaxConnections = 1 << 16;
        constexpr int MaxArguments = 1024;

        const char* const VersionAdvice =
            " not supported.  Update this project in the project manager to get the latest executable, or "
            "recompile your game.";

        // Bytes of the smallest script, property, connection and argument.
        constexpr int64_t ScriptBytes = 8;
        // Name index, kind and value, four bytes each. ReadCount multiplies these sizes by a count
        // from the file, so they must stay the minimum over the supported versions: a larger
        // figure would refuse good files.
        constexpr int64_t PropertyBytes = 12;
        // Five indices or ids and the argument count, four bytes each; the arguments that follow
        // are checked by a count of their own.
        constexpr int64_t ConnectionBytes = 24;
        constexpr int64_t ArgumentBytes = 12;
    }

    // ---- loading ---------------------------------------------------------------

    bool Map::Load(const std::string& path, const std::string& hookname, Object* extra, int flags,
                   uint64_t workshopid)
    {
        if (hookname.empty()) return Load(path, nullptr, nullptr, flags, workshopid);
        // The section first: what the hook releases (an entity whose field is
        // the extra, say) dies once the hold below has let go.
        GCSection section;
        // Handed to the hook for every entity: a hook that releases it (or
        // what it is a part of) leaves it to the calls that follow.
        KeepAlive holdextra(extra);
        // The hook takes a single object, so the function name and the caller's extra travel
        // together in this container. It is released after the load returns, because PostLoad
        // hands it to the hook.
        LuaHookContainer* container = new LuaHookContainer();
        container->name = hookname;
        container->SetUserData(extra);
        const bool result = Load(path, &Map::CallLoadHook, container, flags, workshopid);
        container->Release();
        return result;
    }

    bool Map::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        return Load(path, nullptr, nullptr, flags, workshopid);
    }

    bool Map::Load(const std::string& path, LoadHook hook, Object* hookdata, int flags, uint64_t workshopid)
    {
        // A path that can't be resolved is kept as given, so the read is still tried and the
        // messages still name something.
        std::string fullpath = FileSystem::RealPath(path);
        if (fullpath.empty()) fullpath = path;
        if ((flags & Asset::LoadQuiet) == 0) System::Print("Loading map \"" + fullpath + "\"...");
        Stream* stream = ReadWhole(fullpath, workshopid);
        if (stream == nullptr)
        {
            System::Print("Error: Failed to read file \"" + fullpath + "\".");
            return false;
        }
        Map map;
        map.path = fullpath;
        map.workshopid = workshopid;
        map.stream = stream;
        bool result = false;
        {
            // Entities that a "Start" or the hook releases die after the
            // passes that still walk the entity list.
            GCSection section;
            KeepAlive holdworld(World::GetCurrent());
            // PostLoad runs after a failed read too; by then Reload has emptied the entity list or
            // not yet filled it. The held references are dropped inside the section, so what they
            // kept alive dies when the section closes and not in the middle of the clearing.
            result = map.Reload(flags);
            map.PostLoad(hook, hookdata);
            map.held.clear();
        }
        map.stream = nullptr;
        stream->Release();
        return result;
    }

    Map::~Map()
    {
        // A parent let go first would take its held children with it.
        GCSection section;
        held.clear();
    }

    // The passes seek once or twice per record; on a file each seek drops
    // the read buffer and costs a system call, so the reader works on the
    // file's bytes in memory.
    Stream* Map::ReadWhole(const std::string& path, uint64_t workshopid)
    {
        Stream* file = FileSystem::ReadFileEx(path, workshopid);
        if (file == nullptr) return nullptr;
        const int size = file->GetSize();
        Bank* bank = Bank::Create(size > 0 ? size : 0);
        // An empty file counts as complete and yields an empty stream; ReadHeader then refuses it
        // because it has fewer than four bytes. A short read is treated like a file that can't be
        // opened.
        const bool complete = size <= 0 || file->Read(bank->GetBuffer(), size) == size;
        file->Release();
        if (!complete)
        {
            bank->Release();
            return nullptr;
        }
        return BankStream::Create(bank, true);
    }

    // ---- checked reads ---------------------------------------------------------

    void Map::Fail(const std::string& text)
    {
        // One damaged value tends to upset the reads after it, so just the first cause is printed.
        // The flag is not cleared here: a Map that has failed stays failed.
        if (failed) return;
        failed = true;
        System::Print("Error: " + text);
    }

    int64_t Map::Remaining() { return int64_t(streamsize) - int64_t(stream->GetPos()); }

    bool Map::Need(int64_t bytes)
    {
        // Checks before the stream is touched, so a refused read leaves the position where it was.
        // With 3 bytes left, ReadInt asks for 4, the load fails and the caller gets 0. A zero may
        // therefore be a failure, and callers test the flag before they act on it.
        if (failed) return false;
        if (bytes >= 0 && bytes <= Remaining()) return true;
        Fail("Map file \"" + path + "\" ends unexpectedly.");
        return false;
    }

    bool Map::SeekTo(int64_t position)
    {
        if (failed) return false;
        // The end of the file itself is a valid target, since an empty tail is no error until
        // something is read from it.
        if (position < 0 || position > streamsize)
        {
            Fail("Map file \"" + path + "\" has a section offset out of range.");
            return false;
        }
        stream->Seek(int(position));
        return true;
    }

    int Map::ReadInt() { return Need(4) ? stream->ReadInt() : 0; }

    int64_t Map::ReadLong() { return Need(8) ? stream->ReadLong() : 0; }

    float Map::ReadFloat() { return Need(4) ? stream->ReadFloat() : 0.0f; }

    std::string Map::ReadLine() { return Need(1) ? stream->ReadLine() : std::string(); }

    std::string Map::ReadCString() { return Need(1) ? stream->ReadString() : std::string(); }

    bool Map::ReadCount(int& count, int64_t itembytes, int64_t limit)
    {
        count = ReadInt();
        if (failed) return false;
        // Bounds the loops and allocations that follow by what the file can really hold. With 12
        // bytes per item and 8000 bytes left, a count of 1000 is refused, as it would need 12000.
        // The product is taken in 64 bits so that a huge count can't wrap to a small one. On
        // failure the count is 0, so a caller that ignores the result loops over nothing.
        if (count < 0 || count > limit || int64_t(count) * itembytes > Remaining())
        {
            Fail("Map file \"" + path + "\" has a count out of range (" + std::to_string(count) + ").");
            count = 0;
            return false;
        }
        return true;
    }

    bool Map::ReadPixels(std::vector<unsigned char>& pixels, int64_t bytes)
    {
        if (!Need(bytes)) return false;
        pixels.resize(size_t(bytes));
        if (bytes > 0 && stream->Read(pixels.data(), int(bytes)) != int(bytes))
        {
            Fail("Map file \"" + path + "\" ends unexpectedly.");
            return false;
        }
        return true;
    }

    Entity* Map::ReadEntityReference()
    {
        const int id = ReadInt();
        if (failed) return nullptr;
        auto found = ids.find(id);
        // An unknown id is not an error: the callers get null and leave out the link, while the
        // load goes on.
        return found != ids.end() ? found->second : nullptr;
    }

    std::string Map::ReadTableString()
    {
        const int index = ReadInt();
        // Index -1 stands for the empty string. Other indices must be in the table, and unlike an
        // unknown entity id a bad one fails the whole load.
        if (failed || index == -1) return std::string();
        auto found = strings.find(index);
        if (index < -1 || found == strings.end())
        {
            Fail("String index out of range.");
            return std::string();
        }
        return found->second;
    }

    Entity* Map::FindEntity(const std::string& name)
    {
        // A linear walk over the ids that fetches a key value from the entities on its way. When
        // several share the name, the first in the container's order is returned.
        for (const auto& entry : ids)
            if (entry.second != nullptr && entry.second->GetKeyValue("name") == name) return entry.second;
        return nullptr;
    }

    // ---- the reader ------------------------------------------------------------

    bool Map::Reload(int flags)
    {
        if (stream == nullptr) return false;
        // A device error left by earlier work is reported before this file's
        // entities make any, and so is one left by each record.
        GraphicsService::GetCurrent()->CheckError();
        // Shared with the reads of the prefabs this file references; the
        // "Start" calls after the read are not part of it.
        std::optional<ReferenceBudget> budget;
        budget.emplace();
        streamsize = stream->GetSize();
        stream->Seek(0);
        int offsets[6] = {};
        if (!ReadHeader(offsets)) return false;
        // The offsets, not the order in the file, decide what is read when. Strings come first
        // because the script and connection blocks hold indices into that table.
        if (SeekTo(offsets[0])) ReadStrings();
        if (!prefab && SeekTo(offsets[2])) ReadLightmaps();
        if (SeekTo(offsets[1]))
        {
            GraphicsService::GetCurrent()->CheckError();
            ReadEntities();
        }
        // Scripts wait until the entities are read, since a property may refer to an entity that
        // comes later in the file. ReadScripts also records where the connection blocks begin, so
        // ReadConnections would find nothing without it. Files up to version 3 have no
        // connections.
        if ((flags & LoadScripts) != 0)
        {
            ReadScripts(flags);
            if (version > 3 && !prefab) ReadConnections();
        }
        if (version > 16 && !prefab)
        {
            if (SeekTo(offsets[3])) ReadTerrain();
            if (SeekTo(offsets[4])) ReadNavigation();
        }
        if (failed)
        {
            ReleaseLightmaps();
            // The world keeps what a map made; a prefab's entities belong to
            // no world, so they go with the failed read. A load stopped at
            // one of its limits frees all it made either way.
            if (prefab || ReferenceBudget::Stopped()) ReleaseTopLevel();
            // The pointers may be dead after the release above, and PostLoad still runs after a
            // failed read, so the list and the result are emptied here.
            entities.clear();
            entity = nullptr;
            return false;
        }
        budget.reset();
        if (!prefab) CallStart();
        ReleaseLightmaps();
        return true;
    }

    bool Map::ReadHeader(int offsets[6])
    {
        char tag[4] = {};
        if (streamsize < 4 || stream->Read(tag, 4) != 4 || tag[0] != 'S' || tag[1] != 'C' || tag[2] != 'E' ||
            tag[3] != 'N')
        {
            System::Print("Error: Map file identifier not found.");
            failed = true;
            return false;
        }
        version = stream->ReadInt();
        if (version < FirstVersion || version > LastVersion)
        {
            System::Print("Error: Map file version " + std::to_string(version) + VersionAdvice);
            failed = true;
            return false;
        }
        // Version 10 has three offsets, version 20 five and version 30 six. Offsets a file lacks
        // keep the caller's 0, so a section added later must be guarded by its version before
        // SeekTo, or it would be read from the file's start.
        const int count = version > 27 ? 6 : version > 16 ? 5 : 3;
        for (int i = 0; i < count; ++i) offsets[i] = ReadInt();
        return !failed;
    }

    void Map::ReadStrings()
    {
        int count = 0;
        if (!ReadCount(count, 1, MaxStrings)) return;
        for (int i = 0; i < count && !failed; ++i) strings[i] = ReadCString();
    }

    void Map::ReadLightmaps()
    {
        const int size = ReadInt();
        const int count = ReadInt();
        if (failed) return;
        // The size is checked only when there are lightmaps, so a scene without them may store any
        // value there.
        if (count > 0)
        {
            if (size < 1 || size > MaxLightmapSize)
            {
                Fail("Map file \"" + path + "\" has a lightmap size out of range (" + std::to_string(size) + ").");
                return;
            }
            // Every lightmap's mipmap chain, checked in 64 bits before a byte is read.
            int64_t chain = 0;
            // Size 4 gives 64 + 16 + 4 = 84 bytes; three lightmaps with two sets each then need 84
            // * 2 * 3 = 504. Even the largest size with the largest int count stays within 64
            // bits.
            for (int64_t s = size; s >= 1; s /= 2) chain += s * s * 4;
            const int64_t sets = version > 12 ? 2 : 1;
            if (chain * sets * int64_t(count) > Remaining())
            {
                // Known to fail at this point: the call is made for its message and to set the
                // failed flag.
                Need(chain * sets * int64_t(count));
                return;
            }
            // Both lists get the full length, also for files with a single set, whose second list
            // then holds nulls.
            lightmaps[0].assign(size_t(count), nullptr);
            lightmaps[1].assign(size_t(count), nullptr);
            std::vector<unsigned char> pixels;
            for (int i = 0; i < count && !failed; ++i)
            {
                for (int set = 0; set < sets && !failed; ++set)
                {
                    Texture* texture = Texture::Create(size, size, Texture::RGBA, 0, 1, 0);
                    if (texture != nullptr) texture->SetFilter(Texture::Smooth);
                    lightmaps[set][size_t(i)] = texture;
                    int level = 0;
                    // The pixels are read even when no texture could be created, because the next
                    // level, the next lightmap and the world settings follow directly in the
                    // stream. The largest level comes first, so the shared buffer needs no growing
                    // for the smaller ones.
                    for (int s = size; s >= 1 && !failed; s /= 2, ++level)
                        if (ReadPixels(pixels, int64_t(s) * s * 4) && texture != nullptr)
                            texture->SetPixels(pixels.data(), level, 0, 0);
                }
            }
        }
        if (version > 15) ReadWorldSettings();
    }

    void Map::ReadWorldSettings()
    {
        World* world = World::GetCurrent();
        if (world != nullptr)
        {
            // Cleared before the reads, so the previous scene's effects are gone even if this
            // block turns out damaged. The other settings are gathered in locals and reach the
            // world only once the whole block has been read.
            world->camerapostprocesspaths.clear();
            world->camerapostprocessids.clear();
        }
        float ambient[4];
        for (float& value : ambient) value = ReadFloat();
        const float size = ReadFloat();
        const float gravity = ReadFloat();
        // Steps over 8 + 144 = 152 bytes. Need comes first so that a short file is reported as
        // ending early and not as having a bad offset.
        if (Need(8 + 4 * 36)) SeekTo(int64_t(stream->GetPos()) + 8 + 4 * 36);
        if (version > 21) ReadLine();
        std::vector<std::string> effects;
        // These two versions keep the effects in one line, so "a;b" gives two. Later ones store a
        // counted list, each entry a line and an eight-byte value that is dropped: at least 9
        // bytes.
        if (version == 23 || version == 24)
        {
            const std::string line = ReadLine();
            if (!line.empty()) effects = String::Split(line, ";");
        }
        if (version > 24)
        {
            int count = 0;
            ReadCount(count, 9, MaxPostEffects);
            for (int i = 0; i < count && !failed; ++i)
            {
                effects.push_back(ReadLine());
                ReadLong();
            }
        }
        std::string skybox;
        if (version > 26)
        {
            skybox = ReadLine();
            ReadLong();
        }
        int watermode = 0;
        float waterheight = 0.0f;
        float water[4] = {};
        if (version > 31)
        {
            watermode = ReadInt();
            waterheight = ReadFloat();
            for (float& value : water) value = ReadFloat();
        }
        if (failed || world == nullptr) return;
        world->SetAmbientLight(ambient[0], ambient[1], ambient[2], ambient[3]);
        // Older files have both values in the block, and they are read to keep the position, but
        // the world's own size and gravity stay in force.
        if (version > 19)
        {
            world->SetSize(size);
            world->SetGravity(0.0f, gravity, 0.0f);
        }
        for (const std::string& effect : effects)
        {
            world->camerapostprocesspaths.push_back(effect);
            // Paths and ids are parallel lists, so each path gets a placeholder id to keep their
            // lengths equal.
            world->camerapostprocessids.push_back(0);
        }
        if (version > 26) World::SetSkybox(skybox);
        if (version > 31)
        {
            world->SetWaterMode(watermode != 0);
            world->SetWaterHeight(waterheight);
            world->SetWaterColor(water[0], water[1], water[2], water[3]);
        }
    }

    void Map::ReadEntities()
    {
        int count = 0;
        if (!ReadCount(count, MinRecordBytes, MaxEntities)) return;
        for (int i = 0; i < count && !failed; ++i) ReadEntity(nullptr, i, 0);
    }

    // ---- scripts and connections ----------------------------------------------

    void Map::ReadScripts(int flags)
    {
        for (size_t i = 0; i < entities.size() && !failed; ++i)
        {
            Entity* e = entities[i];
            if (e == nullptr || (version <= 30 && e->isprefab)) continue;
            auto position = scriptpositions.find(e);
            if (position == scriptpositions.end() || !SeekTo(position->second)) continue;
            ReadScriptBlock(e);
            // The connection block starts right where the script block ends. ReadScriptBlock must
            // therefore consume its block to the last byte, including the values it has no use
            // for.
            if (!failed) connectionpositions[e] = stream->GetPos();
        }
    }

    void Map::ReadScriptBlock(Entity* e)
    {
        int count = 0;
        if (!ReadCount(count, ScriptBytes, MaxScripts)) return;
        for (int s = 0; s < count && !failed; ++s)
        {
            if (version > 23) ReadLong();
            const std::string script = ReadTableString();
            if (failed) return;
            if (String::Lower(FileSystem::ExtractExt(script)) != "lua")
            {
                Fail("Map file \"" + path + "\" names a script that is not a Lua file (\"" + script + "\").");
                return;
            }
            Component* component = nullptr;
            // An entity has one component, so only the first script is attached, and an entity
            // that already has a component keeps it. Further scripts are still read through, with
            // a null component, to reach the end of the block.
            if (s == 0)
            {
                if (e->component == nullptr) e->SetScript(script, false, 0);
                component = e->component;
            }
            int properties = 0;
            if (!ReadCount(properties, PropertyBytes, MaxProperties)) return;
            for (int p = 0; p < properties && !failed; ++p)
            {
                const std::string name = String::Trim(ReadTableString());
                const int kind = ReadInt();
                std::string text;
                int number = 0;
                if (kind == 0)
                    text = ReadTableString();
                else
                    number = ReadInt();
                if (!failed && component != nullptr) SetProperty(component, name, kind, text, number);
            }
        }
    }

    void Map::SetProperty(Object* object, const std::string& name, int kind, const std::string& text, int number)
    {
        Component* component = static_cast<Component*>(object);
        ComponentBase* base = component->GetScriptClass();
        if (base == nullptr) return;
        auto declared = base->properties.find(name);
        // The script's current declarations decide: a stored property that the script doesn't
        // declare is dropped, and the declared type, not the stored kind, chooses the conversion.
        if (declared == base->properties.end()) return;
        const std::string& type = declared->second;
        if (type == "entity")
        {
            // Entity references are stored as a number of kind 1, with 0 for none. An id that
            // isn't found still sets the property, to null.
            if (kind != 1 || number == 0) return;
            auto found = ids.find(number);
            Entity* target = found != ids.end() ? found->second : nullptr;
            // A brush that a script talks to stays an entity of its own.
            if (target != nullptr && target->GetClass() == Object::BrushClass) keptbrushes.insert(target);
            component->SetObject(name, target, false);
        }
        else if (type == "float")
            component->SetFloat(name, float(std::atof(text.c_str())));
        else if (type == "int" || type == "choice")
            component->SetInt(name, std::atoi(text.c_str()));
        else if (type == "vec2")
            component->SetObject(name, new Vec2(text), true);
        else if (type == "vec3")
            component->SetObject(name, new Vec3(text), true);
        else if (type == "vec4")
            component->SetObject(name, new Vec4(text), true);
        else if (type == "color")
        {
            // Files store colours from 0 to 255 and scripts get 0 to 1: 255, 128, 0, 255 becomes
            // 1, about 0.5, 0, 1.
            const Vec4 v(text);
            component->SetObject(name, new Vec4(v.x / 255.0f, v.y / 255.0f, v.z / 255.0f, v.w / 255.0f), true);
        }
        else if (type == "bool")
            component->SetBool(name, std::atoi(text.c_str()) != 0);
        else if (type == "string" || type == "choiceedit")
            component->SetString(name, text);
        else if (type == "path")
        {
            // When no matching path is found the text is kept as stored, so the script still sees
            // the name.
            std::string cased = FileSystem::CasedPath(text);
            component->SetString(name, cased.empty() ? text : cased);
        }
    }

    void Map::ReadConnections()
    {
        // A pass of its own, because a connection needs the components at both ends and the
        // target's script may be read after the source's.
        for (size_t i = 0; i < entities.size() && !failed; ++i)
        {
            Entity* e = entities[i];
            if (e == nullptr || (version <= 30 && e->isprefab)) continue;
            auto position = connectionpositions.find(e);
            if (position == connectionpositions.end() || !SeekTo(position->second)) continue;
            ReadConnectionBlock(e);
        }
    }

    void Map::ReadConnectionBlock(Entity* e)
    {
        ReadInt();
        ReadInt();
        ReadInt();
        int count = 0;
        if (!ReadCount(count, ConnectionBytes, MaxConnections)) return;
        for (int c = 0; c < count && !failed; ++c)
        {
            ReadTableString();
            const std::string output = ReadTableString();
            Entity* target = ReadEntityReference();
            ReadTableString();
            const std::string input = ReadTableString();
            if (failed) return;
            Connection* connection = nullptr;
            // If either end lacks a component no connection is made, but its arguments are still
            // read so that the next record starts at the right place.
            if (target != nullptr && e->component != nullptr && target->component != nullptr)
                connection = e->component->AddConnection(output, target->component, input);
            int arguments = 0;
            if (!ReadCount(arguments, ArgumentBytes, MaxArguments)) return;
            for (int a = 0; a < arguments && !failed; ++a)
            {
                Entity* source = ReadEntityReference();
                ReadTableString();
                const std::string function = ReadTableString();
                // The slot is the argument's position in the file, so a skipped one doesn't shift
                // the rest: if argument 0 has no usable source, argument 1 still goes to slot 1.
                if (!failed && source != nullptr && connection != nullptr && source->component != nullptr)
                    connection->SetArgument(source->component, function, a);
            }
        }
    }

    // Files before version 10 give the script block no size: its end is
    // found by walking it.
    void Map::SkipScriptBlock()
    {
        // Mirrors the layout that ReadScriptBlock and ReadConnectionBlock read for these old
        // versions, so a change to their fields there must be made here too. String indices are
        // looked up and not just stepped over, which means a bad one fails the load here as well.
        int count = 0;
        if (!ReadCount(count, ScriptBytes, MaxScripts)) return;
        for (int s = 0; s < count && !failed; ++s)
        {
            ReadTableString();
            int properties = 0;
            if (!ReadCount(properties, PropertyBytes, MaxProperties)) return;
            for (int p = 0; p < properties && !failed; ++p)
            {
                ReadTableString();
                if (ReadInt() == 0)
                    ReadTableString();
                else
                    ReadInt();
            }
        }
        if (version <= 3 || failed) return;
        ReadInt();
        ReadInt();
        ReadInt();
        int connections = 0;
        if (!ReadCount(connections, ConnectionBytes, MaxConnections)) return;
        for (int c = 0; c < connections && !failed; ++c)
        {
            ReadTableString();
            ReadTableString();
            ReadInt();
            ReadTableString();
            ReadTableString();
            int arguments = 0;
            if (!ReadCount(arguments, ArgumentBytes, MaxArguments)) return;
            for (int a = 0; a < arguments && !failed; ++a)
            {
                ReadInt();
                ReadTableString();
                ReadTableString();
            }
        }
    }

    // ---- the end of a read -----------------------------------------------------

    void Map::CallStart()
    {
        // The list's entities are held until the passes end (a stream's
        // reader: until it is destroyed). The last top-level entity is what a
        // stream's reader hands out: it is forgotten when the calls took its
        // last reference (a "Start" that clears or releases the world).
        for (Entity*& e : entities)
        {
            // A count of 0 means the entity has been released and is waiting for a section to
            // close. It must not be held again, so its entry becomes null, which the passes skip.
            if (e != nullptr && e->GetRefCount() == 0) e = nullptr;
            if (e != nullptr) held.emplace_back(e);
        }
        if (entity != nullptr && entity->GetRefCount() == 0) entity = nullptr;
        {
            // A "Start" may release other entities of the list, or the world:
            // they die after the pass, and one already on its way out is
            // passed over.
            GCSection section;
            KeepAlive holdworld(World::GetCurrent());
            for (Entity* e : entities)
                if (e != nullptr && e->GetRefCount() > e->GetPinCount())
                    e->CallFunction("Start", static_cast<Object*>(nullptr));
        }
        // A world let go of has died by now, unless an outer section holds
        // it; either way it takes its entities along.
        World* world = entity != nullptr ? entity->world : nullptr;
        // The world may have lost its last reference while an outer section delays its end. The
        // entity still looks alive then but will go with the world, so it must not be handed out.
        const bool dying = world != nullptr && world->GetRefCount() == 0;
        // References beyond the pins show that someone still wants the entity: with 3 references
        // and 2 pins it is kept, with 2 and 2 it is forgotten.
        if (entity != nullptr && (dying || entity->GetRefCount() <= entity->GetPinCount())) entity = nullptr;
    }

    void Map::ReleaseLightmaps()
    {
        for (std::vector<Texture*>& list : lightmaps)
        {
            for (Texture*& texture : list)
            {
                if (texture != nullptr) texture->Release();
                // Nulling the entries lets this run again without releasing a texture twice.
                texture = nullptr;
            }
        }
    }

    void Map::ReleaseTopLevel()
    {
        // The roots are collected before the first release, because releasing one may destroy
        // children that are also in the list, and asking those for their parent would then read
        // dead objects. For the same reason the caller must clear the list afterwards.
        std::vector<Entity*> roots;
        for (Entity* e : entities)
            if (e != nullptr && e->GetParent() == nullptr) roots.push_back(e);
        for (Entity* root : roots) root->Release();
    }
}
