/*
 * Reads entity records from a scene stream and turns them into entities, recursing from each
 * record into its children. ReadEntity takes a record's head, then either ReadReference (a prefab
 * or one of its members) or ReadEntityRecord (common fields, then a class payload through
 * ReadPayload) supplies the entity, and ReadTail reads the children through ReadEntity again.
 * Fields carry no tags, so values must be read in file order and under the right version test,
 * even those that are dropped. The stream position and the failed flag are shared by all of it: a
 * null entity with failed unset means one skipped record, while failed ends the whole recursion.
 * Script data is stepped over here and its position kept for later.
 */
#include <cmath>
#include <vector>

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "entities/bone.h"
#include "entities/brush.h"
#include "entities/camera.h"
#include "entities/decal.h"
#include "entities/directionallight.h"
#include "entities/emitter.h"
#include "entities/light.h"
#include "entities/lensflare.h"
#include "entities/model.h"
#include "entities/pointlight.h"
#include "entities/probe.h"
#include "entities/spotlight.h"
#include "entities/sprite.h"
#include "filesystem/filesystem.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "map/map.h"
#include "map/prefab.h"
#include "map/referencebudget.h"
#include "math/mat4.h"
#include "math/plane.h"
#include "math/quat.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "physics/shape.h"
#include "scene/entity.h"
#include "scene/face.h"
#include "scene/graphicsservice.h"
#include "scene/pivot.h"
#include "sound/listener.h"

namespace Orvane
{
    namespace
    {
        // These ceilings go to ReadCount along with an item size, so a damaged count is refused
        // before a loop runs or a list grows. This one allows 1,048,576 corners per brush.
        constexpr int MaxVertices = 1 << 20;
        constexpr int MaxFaces = 1 << 16;
        constexpr int MaxFaceVertices = 1 << 16;
        constexpr int MaxControlPoints = 1 << 16;
        // Keeps the probe's byte arithmetic bounded: 4096 * 4096 * 4 bytes is 67,108,864 per face
        // and 402,653,184 for six.
        constexpr int MaxProbeSize = 4096;
        // Bytes of the smallest face: its counts, mapping, value, lightmap and material.
        constexpr int64_t FaceBytes = 44;

        // Lower case lets a path ending in "MAT" pass the comparison with "mat" in the callers
        // below.
        std::string LowerExt(const std::string& path) { return String::Lower(FileSystem::ExtractExt(path)); }

        // Returns a reference, so an entity without extras needs a string that outlives the call;
        // the static empty one serves them all.
        const std::string& PrefabPathOf(Entity* e)
        {
            static const std::string none;
            return e->extras != nullptr ? e->extras->prefabpath : none;
        }

        // A member inside a loaded prefab, as opposed to the root of one: ReadReference sets
        // isprefab on both but stores a path only on the root. A prefab nested under another
        // therefore does not count as a limb.
        bool IsLimb(Entity* e) { return e->isprefab && PrefabPathOf(e).empty(); }

        // Raised for the build of a brush from a newer file, so that faces keep
        // the mapping planes the file gave them.
        class KeepFaceMapping
        {
        public:
            // With raise false the flag stays as it was instead of being cleared, so an outer
            // scope that raised it is not undone.
            explicit KeepFaceMapping(bool raise) : previous(Face::PreserveMappingPlanes)
            {
                if (raise) Face::PreserveMappingPlanes = true;
            }
            // Restores the earlier value rather than false, which lets these scopes nest and
            // covers early returns.
            ~KeepFaceMapping() { Face::PreserveMappingPlanes = previous; }
            KeepFaceMapping(const KeepFaceMapping&) = delete;
            KeepFaceMapping& operator=(const KeepFaceMapping&) = delete;

        private:
            bool previous;
        };
    }

    // The placement a record stores, in the fields its version has.
    struct Map::Placement
    {
        // Filled only below version 21, where these three are the whole placement.
        Vec3 oldposition, oldrotation, oldscale = Vec3(1.0f, 1.0f, 1.0f);
        // Rotation is stored from version 35 on, position and scale from version 42 on; otherwise
        // they keep these defaults and the code that applies them tests the version first.
        Vec3 position, rotation, scale = Vec3(1.0f, 1.0f, 1.0f);
        Quat quaternion;
        // Stored from version 21 on, and the main source of the placement from there.
        Mat4 matrix;
    };

    // Each component gets its own declarator because those run left to right. Reading inside the
    // constructor's argument list would leave the order to the compiler and could swap x and z.
    Vec3 Map::ReadVec3()
    {
        const float x = ReadFloat(), y = ReadFloat(), z = ReadFloat();
        return Vec3(x, y, z);
    }

    Vec4 Map::ReadVec4()
    {
        const float x = ReadFloat(), y = ReadFloat(), z = ReadFloat(), w = ReadFloat();
        return Vec4(x, y, z, w);
    }

    // ---- one record ------------------------------------------------------------

    Entity* Map::ReadEntity(Entity* parent, int childindex, int limbcount)
    {
        // A fault in an earlier sibling or in a nested record ends the recursion here, before
        // another byte is taken.
        if (failed) return nullptr;
        GraphicsService::GetCurrent()->CheckError();
        // Lives until this call returns, so the children read through ReadTail count as nested
        // inside it. A depth of 256 is still read; 257 fails.
        ReferenceBudget::Nesting nesting;
        if (nesting.Depth() > MaxDepth)
        {
            // The records of the files that led here count too: the line
            // names the file where the load passed the limit, and the reads
            // around it stop without a word.
            if (prefab)
                Fail("Prefab \"" + path + "\" would pass the limit of " + std::to_string(MaxDepth) +
                     " entity records that one load may nest through prefab references.");
            else
                Fail("Map file \"" + path + "\" nests its entities too deeply.");
            // Lets the load that reached this file through a reference see the stop: ReadReference
            // there asks Stopped() and sets its own failed flag without printing a second line.
            ReferenceBudget::Stop();
            return nullptr;
        }
        // Stays -1 up to version 9, whose records have no size. SkipRecord and the overrun check
        // below both depend on that marker.
        int64_t recordend = -1;
        if (version > 9)
        {
            const int size = ReadInt();
            if (failed) return nullptr;
            // Tested before the sum below, so recordend cannot lie past the end of the stream.
            if (size < 0 || size > Remaining())
            {
                Fail("Map file \"" + path + "\" has an entity record size out of range (" + std::to_string(size) +
                     ").");
                return nullptr;
            }
            // The size counts from just behind its own field and covers the children too. With the
            // size field at 100 and a value of 60, the position is 104 and the record ends at 164.
            recordend = int64_t(stream->GetPos()) + size;
        }
        const int classid = ReadInt();
        const int id = ReadInt();
        // Read and dropped to keep the following fields aligned.
        ReadInt();
        const int shadowmode = version > 8 ? ReadInt() : 0;
        Placement place;
        // Which parts follow depends on the version: 20 has only the three old vectors, 30 only
        // the matrix, 36 rotation, quaternion and matrix, and 42 adds position in front and scale
        // before the matrix.
        if (version < 21)
        {
            place.oldposition = ReadVec3();
            place.oldrotation = ReadVec3();
            place.oldscale = ReadVec3();
        }
        if (version > 41) place.position = ReadVec3();
        if (version > 34)
        {
            place.rotation = ReadVec3();
            const Vec4 q = ReadVec4();
            place.quaternion = Quat(q.x, q.y, q.z, q.w);
        }
        if (version > 41) place.scale = ReadVec3();
        if (version >= 21)
        {
            float elements[16];
            for (float& value : elements) value = ReadFloat();
            place.matrix = Mat4(elements);
        }
        // Zero marks a plain record with all its fields; other values mark a prefab reference,
        // which has a much shorter body.
        const int kind = ReadInt();
        if (failed) return nullptr;

        Entity* e = nullptr;
        if (kind != 0)
        {
            bool found = false;
            e = ReadReference(parent, limbcount, place, found);
            // A reference that resolves to nothing costs only this record: the skip jumps over its
            // children as well, and the caller goes on with the next sibling.
            if (!found || failed)
            {
                SkipRecord(recordend, classid);
                return nullptr;
            }
        }
        else
        {
            e = ReadEntityRecord(parent, childindex, id, shadowmode, place, recordend, classid);
            // ReadEntityRecord has already moved past the record or failed the load, so nothing is
            // left to skip.
            if (e == nullptr) return nullptr;
        }
        if (kind != 0)
        {
            // Plain records register themselves inside ReadEntityRecord; references do it here.
            // Both happen before ReadTail, which is what puts parents ahead of their children in
            // entities. When an id repeats, the later entity takes its place in ids.
            entities.push_back(e);
            ids[id] = e;
            if (version > 30)
            {
                int size = 0;
                if (!ReadCount(size, 1, int64_t(1) << 31)) return nullptr;
                // The position just behind the size is kept and the block is stepped over, leaving
                // the scripts to be read once the entities exist.
                scriptpositions[e] = stream->GetPos();
                stream->Seek(stream->GetPos() + size);
            }
        }
        // Must follow the lookup above, since children attach to this entity and limb records
        // search among its kids.
        ReadTail(e, childindex);
        if (failed) return nullptr;
        // An overrun means size and contents disagree, and the next sibling would be read from the
        // wrong place.
        if (recordend >= 0 && stream->GetPos() > recordend)
        {
            Fail("Map file \"" + path + "\" has an entity record that runs past its size.");
            return nullptr;
        }
        return e;
    }

    // Abandons a record that gives no entity, children included. With a known end it seeks there
    // and the load goes on; up to version 9 the load fails instead. After an earlier fault it does
    // nothing, so the first error line stays the only one from here.
    void Map::SkipRecord(int64_t recordend, int classid)
    {
        if (failed) return;
        if (recordend >= 0)
        {
            SeekTo(recordend);
            return;
        }
        // Without a record size the record's end is only known by reading it.
        Fail("Map file \"" + path + "\" has a record of class " + std::to_string(classid) +
             " that makes no entity and cannot be skipped in version " + std::to_string(version) + ".");
    }

    // Gathers the common fields into locals first, because the payload that decides which entity
    // to make comes after them in the file. The entity is then made, registered, attached, placed
    // and configured, with the shape last. Null means that the record was skipped or that the load
    // failed.
    Entity* Map::ReadEntityRecord(Entity* parent, int childindex, int id, int shadowmode, const Placement& place,
                                  int64_t recordend, int classid)
    {
        const std::string name = ReadTableString();
        Vec4 colors[3];
        // Versions up to 11 store no intensities and get 1.
        float intensities[2] = {1.0f, 1.0f};
        colors[0] = ReadVec4();
        if (version > 11) intensities[0] = ReadFloat();
        colors[1] = ReadVec4();
        if (version > 11) intensities[1] = ReadFloat();
        colors[2] = ReadVec4();
        if (version > 23) ReadLong();
        std::string materialpath = ReadTableString();
        const bool hidden = ReadInt() != 0;
        const bool navigation = ReadInt() != 0;
        // Versions up to 4 have no physics mode and count as rigid bodies, which also makes them
        // take a shape at the end.
        const int physicsmode = version > 4 ? ReadInt() : Entity::RigidBodyPhysics;
        const float mass = ReadFloat();
        const int shapetype = ReadInt();
        float shapefloats[9];
        for (float& value : shapefloats) value = ReadFloat();
        if (version > 23) ReadLong();
        std::string shapepath = ReadTableString();
        const bool swept = ReadInt() != 0;
        const int collisiontype = ReadInt();
        const float controllerangle = version > 7 ? ReadFloat() : 0.0f;
        const int viewrange = version > 14 ? ReadInt() : Entity::MaxViewRange;
        const bool occlusion = version > 18 ? ReadInt() != 0 : false;
        const bool collisionchild = version > 28 ? ReadInt() != 0 : false;
        int scriptposition = 0;
        // From version 10 the block has a size and can be jumped over; before that SkipScriptBlock
        // has to walk through it to find where the payload starts. In both cases scriptposition is
        // the start of the data, behind the size where there is one.
        if (version > 9)
        {
            int size = 0;
            if (!ReadCount(size, 1, int64_t(1) << 31)) return nullptr;
            scriptposition = stream->GetPos();
            stream->Seek(scriptposition + size);
        }
        else
        {
            scriptposition = stream->GetPos();
            SkipScriptBlock();
        }
        if (failed) return nullptr;
        // Checked before the payload, while there is no entity to release.
        if (physicsmode < 0 || physicsmode > Entity::KinematicPhysics)
        {
            Fail("Map file \"" + path + "\" has a physics mode out of range (" + std::to_string(physicsmode) + ").");
            return nullptr;
        }

        // Set by ReadModel or ReadBone when the entity is one the parent already had, not a new
        // one.
        bool limb = false;
        Entity* e = ReadPayload(classid, parent, childindex, limb);
        if (failed)
        {
            // A new entity has no parent yet and is released here; a limb belongs to its parent
            // and must be left alone.
            if (e != nullptr && !limb) e->Release();
            return nullptr;
        }
        if (e == nullptr)
        {
            // The payload made nothing, for instance for a joint or a model path with the wrong
            // extension.
            SkipRecord(recordend, classid);
            return nullptr;
        }
        if (parent == nullptr) entity = e;
        if (hidden) e->Hide();
        scriptpositions[e] = scriptposition;
        entities.push_back(e);
        ids[id] = e;
        e->SetViewRange(viewrange, true);
        // A limb already hangs under its parent. The others are attached before ApplyPlacement, so
        // the stored placement is applied with the parent in place.
        if (!limb) e->SetParent(parent, true);
        ApplyPlacement(e, place);
        // Comes after the placement, so the emitter already stands where it belongs when it
        // resets.
        if (e->GetClass() == Object::EmitterClass) static_cast<Emitter*>(e)->Reset();
        if (version > 8) e->SetShadowMode(shadowmode, true);
        for (int i = 0; i < 3; ++i) e->SetColor(colors[i], i, true);
        e->SetIntensity(intensities[0], 0, true);
        e->SetIntensity(intensities[1], 1, true);
        // A brush has its materials per face, so the record's material is used only for other
        // classes. ReadBrush has built the brush once; it is built again now that placement and
        // colours are set.
        if (e->GetClass() == Object::BrushClass)
        {
            KeepFaceMapping keep(version > 25);
            static_cast<Brush*>(e)->Build();
        }
        else
        {
            // A path that is not a material file is treated as none, and the entity then keeps
            // whatever material it came with.
            if (LowerExt(materialpath) != "mat") materialpath.clear();
            if (!materialpath.empty())
            {
                Material* material = Material::Load(materialpath, 0, 0);
                e->SetMaterial(material, true);
                // Drops the reader's own reference once the entity has been given the material.
                if (material != nullptr) material->Release();
            }
        }
        // Written straight to the field after the build or material step, so the stored value
        // stands whatever those steps left there.
        if (version > 8) e->shadowmode = shadowmode;
        e->SetColor(colors[1], 1, false);
        e->SetColor(colors[2], 2, false);
        e->SetCollisionType(collisiontype);
        e->SetSweptCollisionMode(swept);
        e->SetCharacterControllerAngle(controllerangle);
        e->SetPhysicsMode(physicsmode);
        // ReadTail of the parent looks at this flag to decide whether to build a combined shape
        // from its children.
        e->sceneflag = collisionchild;
        // Zero, negative, infinite and not-a-number values leave the entity's mass as it is; a NaN
        // already fails the first comparison.
        if (mass > 0.0f && std::isfinite(mass)) e->SetMass(mass);
        e->SetNavigationMode(navigation, false);
        if (version > 18) e->SetOcclusionCullingMode(occlusion, true);
        e->SetKeyValue("name", name);
        if (physicsmode == Entity::RigidBodyPhysics) ApplyShape(e, shapetype, shapefloats, shapepath, place);
        return e;
    }

    // Below version 21 the three vectors are applied; from 21 the matrix alone; from 35 the
    // quaternion and the angles go on top of the matrix. The separate position and scale of
    // version 42 are used only for prefab roots, in ReadReference.
    void Map::ApplyPlacement(Entity* e, const Placement& place)
    {
        if (version < 21)
        {
            e->SetPosition(place.oldposition.x, place.oldposition.y, place.oldposition.z, false);
            e->SetRotation(place.oldrotation.x, place.oldrotation.y, place.oldrotation.z, false);
            e->SetScale(place.oldscale.x, place.oldscale.y, place.oldscale.z);
            return;
        }
        e->SetMatrix(place.matrix, false);
        if (version <= 34) return;
        e->SetQuaternion(place.quaternion, false);
        // The editor's angles survive the quaternion.
        e->rotation = place.rotation;
    }

    // Chooses one shape and gives it to the entity. A path to a "phy" file wins over the type;
    // types 1 to 4 are built from the nine floats, and 5 and 6 come from the model's own file and
    // need a model. Other combinations leave the entity without a new shape.
    void Map::ApplyShape(Entity* e, int shapetype, const float f[9], std::string shapepath, const Placement& place)
    {
        if (LowerExt(shapepath) != "phy") shapepath.clear();
        Shape* shape = nullptr;
        if (!shapepath.empty())
            shape = Shape::Load(shapepath, 0, 0);
        else if (shapetype == 1)
            shape = Shape::Box(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        else if (shapetype == 2)
            shape = Shape::Cylinder(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        else if (shapetype == 3)
            shape = Shape::Cone(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        else if (shapetype == 4)
            shape = Shape::Sphere(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        else if ((shapetype == 5 || shapetype == 6) && e->GetClass() == Object::ModelClass)
            shape = static_cast<Model*>(e)->GetFileShape(shapetype == 5);   // built once for all its models
        if (shape == nullptr) return;
        // The shape is set while the entity's matrix is the identity, and the real matrix is put
        // back afterwards. SetShape thus runs without the entity's position, turn or scale in
        // effect.
        const Mat4 saved = e->GetMatrix(true);
        e->SetMatrix(Mat4(), true);
        e->SetShape(shape);
        e->SetMatrix(saved, true);
        // Repeats the end of ApplyPlacement, because the matrix was set twice above and the stored
        // quaternion and angles must again be the last values written.
        if (version > 34)
        {
            e->SetQuaternion(place.quaternion, false);
            e->rotation = place.rotation;
        }
        shape->Release();
    }

    // Resolves a reference in one of two ways. A path loads that prefab and hangs its root under
    // parent; an empty path means a member of a prefab already loaded under parent, picked by
    // limbcount. found becomes true only on success, and a null result without failed lets
    // ReadEntity skip the record.
    Entity* Map::ReadReference(Entity* parent, int limbcount, const Placement& place, bool& found)
    {
        const std::string name = version > 33 ? ReadTableString() : std::string();
        if (version > 23) ReadLong();
        const std::string prefabpath = ReadTableString();
        if (failed) return nullptr;
        Entity* e = nullptr;
        if (!prefabpath.empty())
        {
            e = Prefab::Load(prefabpath, Prefab::NoStartCall + LoadScripts, 0);
            if (e == nullptr)
            {
                // Past one of the load's limits the whole load stops; its line is out.
                if (ReferenceBudget::Stopped()) failed = true;
                return nullptr;
            }
            e->SetParent(parent, false);
            if (version < 21)
                ApplyPlacement(e, place);
            else
            {
                e->SetMatrix(place.matrix, false);
                // Spans the writes of position, quaternion, angles and scale, so UnlockMatrix has
                // to stay behind the last of them.
                e->LockMatrix();
                if (version > 41) e->SetPosition(place.position, false);
                if (version > 34)
                {
                    e->SetQuaternion(place.quaternion, false);
                    e->rotation = place.rotation;
                }
                if (version > 41) e->SetScale(place.scale);
                // Mode 0 keeps the stored matrix while the members take the stored values.
                e->UnlockMatrix(0);
            }
            // The path is what separates a prefab root from a limb in IsLimb, so this root is not
            // counted among the parent's limbs.
            e->GetExtras().prefabpath = prefabpath;
            if (version > 33) e->SetKeyValue("name", name);
            if (parent == nullptr) entity = e;
        }
        else
        {
            // Without a parent there is nothing to search for a member.
            if (parent == nullptr) return nullptr;
            int seen = 0;
            // Counts limbs only, starting at 0. With kids limb A, plain B, limb C and a limbcount
            // of 1, A raises seen to 1, B is passed over and C is taken. ReadTail sorts the
            // parent's kids only after the last child is read, so its sort cannot disturb this
            // count.
            for (Entity* child : parent->kids)
            {
                if (!IsLimb(child)) continue;
                if (seen++ == limbcount)
                {
                    e = child;
                    break;
                }
            }
            if (e == nullptr) return nullptr;
            ApplyPlacement(e, place);
        }
        e->isprefab = true;
        found = true;
        return e;
    }

    // Reads what ends each record: the child count and the child records. The index given to each
    // child becomes its mapindex, which the final sort uses.
    void Map::ReadTail(Entity* e, int childindex)
    {
        e->mapindex = childindex;
        if (version > 32)
        {
            ReadTableString();
            ReadInt();
        }
        int count = 0;
        // At 16 bytes for the smallest record, 160 bytes left in the stream allow at most 10
        // children.
        if (!ReadCount(count, MinRecordBytes, MaxEntities)) return;
        int limbs = 0;
        bool collisionchildren = false;
        for (int i = 0; i < count && !failed; ++i)
        {
            Entity* child = ReadEntity(e, i, limbs);
            // A skipped child leaves the stream at the next record, while i still advances, so
            // later siblings keep their index from the file.
            if (child == nullptr) continue;
            // Only members that were found move the count on, so the next empty-path reference
            // picks the next limb of this parent.
            if (IsLimb(child)) ++limbs;
            if (child->sceneflag) collisionchildren = true;
        }
        if (failed) return;
        // Newest index first; children that were there before take part with their own.
        e->kids.sort([](Entity* a, Entity* b) { return a->mapindex > b->mapindex; });
        // Waits until the children are all read, placed and sorted, and runs only if one of them
        // was flagged by its record.
        if (version > 28 && collisionchildren) e->BuildSceneShape();
    }

    // ---- class payloads --------------------------------------------------------

    Entity* Map::ReadPayload(int classid, Entity* parent, int childindex, bool& limb)
    {
        // Reads the bytes that belong to one class and makes the entity without a parent; the
        // caller attaches and places it. Cases that read values test failed before creating, so
        // zeros from a broken read do not become an entity.
        switch (classid)
        {
        case Object::PivotClass:
            return Pivot::Create(nullptr);
        case Object::ModelClass:
            return ReadModel(parent, childindex, limb);
        case Object::CameraClass:
            return ReadCamera();
        case Object::DirectionalLightClass:
        case Object::SpotLightClass:
        case Object::PointLightClass:
            return ReadLight(classid);
        case Object::ListenerClass:
            return Listener::Create(nullptr);
        case Object::BrushClass:
            return ReadBrush();
        case Object::EmitterClass:
            return ReadEmitter();
        case Object::AttractorClass:
            return ReadAttractor();
        case Object::JointClass:
            return ReadJoint();
        case Object::LensFlareClass:
        {
            const float a = ReadFloat(), b = ReadFloat(), range = ReadFloat(), speed = ReadFloat();
            if (failed) return nullptr;
            LensFlare* flare = LensFlare::Create(nullptr);
            flare->SetRadius(a, b);
            flare->SetRange(range);
            flare->SetRotationSpeed(speed);
            return flare;
        }
        case Object::BoneClass:
            return ReadBone(parent, childindex, limb);
        case Object::SpriteClass:
        {
            const int mode = ReadInt();
            const float a = ReadFloat(), b = ReadFloat();
            if (failed) return nullptr;
            Sprite* sprite = Sprite::Create(nullptr);
            sprite->SetViewMode(mode);
            sprite->SetSize(a, b);
            return sprite;
        }
        case Object::DecalClass:
        {
            bool modes[3] = {false, false, false};
            // Versions up to 38 store no modes, and the decal then keeps its own.
            if (version > 38)
                for (bool& mode : modes) mode = ReadInt() != 0;
            if (failed) return nullptr;
            // A server without a graphics driver has no decals: the record is
            // skipped with its children, as a spot light's is.
            if (GraphicsDriver::GetCurrent() == nullptr) return nullptr;
            Decal* decal = Decal::Create(nullptr, nullptr);
            if (version > 38)
            {
                decal->SetRenderMode(Object::BrushClass, modes[0]);
                decal->SetRenderMode(Object::ModelClass, modes[1]);
                decal->SetRenderMode(Object::TerrainClass, modes[2]);
            }
            return decal;
        }
        case Object::ProbeClass:
            return ReadProbe();
        default:
            // Classes a record cannot make; the record's size skips it.
            return nullptr;
        }
    }

    // A limb index of 0 loads a model file. Other values name a part that the parent brought
    // along, which is found by childindex; the limb index itself serves only as the yes or no.
    Entity* Map::ReadModel(Entity* parent, int childindex, bool& limb)
    {
        if (version > 23) ReadLong();
        std::string modelpath = ReadTableString();
        const int limbindex = ReadInt();
        if (failed) return nullptr;
        if (limbindex == 0)
        {
            if (LowerExt(modelpath) != "mdl") return nullptr;
            return Model::Load(modelpath, 0, 0);
        }
        // GetChild is reached only with an index the parent has; otherwise the record is skipped.
        if (parent == nullptr || childindex < 0 || childindex >= parent->CountChildren()) return nullptr;
        limb = true;
        return parent->GetChild(childindex);
    }

    // Follows ReadModel, but an index 0 bone is created new, and an index outside the parent's
    // children prints a line. That line does not set failed: the record is skipped and the load
    // goes on.
    Entity* Map::ReadBone(Entity* parent, int childindex, bool& limb)
    {
        const int limbindex = ReadInt();
        if (failed) return nullptr;
        if (limbindex == 0) return Bone::Create(nullptr);
        if (parent == nullptr) return nullptr;
        if (childindex < 0 || childindex >= parent->CountChildren())
        {
            System::Print("Error: Model limb not found.");
            return nullptr;
        }
        limb = true;
        return parent->GetChild(childindex);
    }

    Entity* Map::ReadLight(int classid)
    {
        float range = 0.0f, volumetric = 0.0f, a = 0.0f, b = 0.0f;
        // Versions up to 10 store neither range nor cone angles, so the setters below are passed
        // over and the light keeps its own values. The angles are present only in spot light
        // records, and reading them for another class would shift the fields after them.
        if (version > 10)
        {
            range = ReadFloat();
            if (classid == Object::SpotLightClass)
            {
                a = ReadFloat();
                b = ReadFloat();
            }
        }
        if (version > 40) volumetric = ReadFloat();
        if (failed) return nullptr;
        Light* light = nullptr;
        if (classid == Object::DirectionalLightClass)
            light = DirectionalLight::Create(nullptr);
        else if (classid == Object::PointLightClass)
        {
            // Without a graphics driver there is no light to make; the record
            // goes with its children, as a spot light's does.
            if (GraphicsDriver::GetCurrent() == nullptr) return nullptr;
            light = PointLight::Create(nullptr);
        }
        else
        {
            SpotLight* spot = SpotLight::Create(nullptr);
            if (spot != nullptr && version > 10) spot->SetConeAngles(a, b);
            light = spot;
        }
        if (light == nullptr) return nullptr;
        if (version > 10) light->SetRange(range);
        if (version > 40) light->SetVolumetricStrength(volumetric);
        return light;
    }

    Entity* Map::ReadCamera()
    {
        const float fov = ReadFloat();
        // This float and the next are read only to reach the fields behind them.
        ReadFloat();
        ReadFloat();
        // Older files have no such field; 1 leaves the camera's effects alone, since only 0 clears
        // them.
        int posteffects = 1;
        if (version > 22)
        {
            posteffects = ReadInt();
            ReadTableString();
        }
        const std::string target = version > 37 ? ReadTableString() : std::string();
        if (failed) return nullptr;
        Camera* camera = Camera::Create(nullptr);
        if (camera == nullptr) return nullptr;
        camera->SetFOV(fov);
        if (posteffects == 0) camera->ClearPostEffects();
        if (!target.empty())
        {
            Texture* texture = Texture::Load(target, 0, 0);
            if (texture != nullptr)
            {
                camera->SetRenderTarget(texture, 0);
                texture->Release();
            }
        }
        return camera;
    }

    Entity* Map::ReadEmitter()
    {
        int particles = ReadInt();
        if (failed) return nullptr;
        // Checked at once because the count sizes the emitter when it is created.
        if (particles < 0 || particles > Emitter::MaxParticles)
        {
            Fail("Map file \"" + path + "\" has a particle count out of range (" + std::to_string(particles) + ").");
            return nullptr;
        }
        const bool paused = ReadInt() != 0;
        const bool loop = ReadInt() != 0;
        const int duration = ReadInt();
        const float rotationspeed = ReadFloat();
        // Vectors and colours are stored last component first.
        auto reversed3 = [this]() {
            // Separate declarators fix the reading order as z, y, x before the vector is put
            // together.
            const float z = ReadFloat(), y = ReadFloat(), x = ReadFloat();
            return Vec3(x, y, z);
        };
        auto reversed4 = [this]() {
            const float a = ReadFloat(), b = ReadFloat(), g = ReadFloat(), r = ReadFloat();
            return Vec4(r, g, b, a);
        };
        const Vec3 velocity0 = reversed3();
        const Vec3 velocity1 = reversed3();
        const Vec3 acceleration = reversed3();
        const int emissionshape = ReadInt();
        const Vec3 volume = reversed3();
        const bool byvelocity = ReadInt() != 0;
        const int viewmode = ReadInt();
        const Vec4 color0 = reversed4();
        const Vec4 color1 = reversed4();
        int alphacount = 0;
        // Eight bytes are the two floats of one control point.
        if (!ReadCount(alphacount, 8, MaxControlPoints)) return nullptr;
        std::vector<Vec2> alphapoints;
        for (int i = 0; i < alphacount; ++i)
        {
            // The file has the value before the time; the point keeps time in x and value in y,
            // the order in which they are handed on below.
            const float value = ReadFloat(), time = ReadFloat();
            alphapoints.push_back(Vec2(time, value));
        }
        const float maxscale0 = ReadFloat();
        // Up to version 29 one scale is stored, and it serves as both.
        const float maxscale1 = version > 29 ? ReadFloat() : maxscale0;
        int scalecount = 0;
        if (!ReadCount(scalecount, 8, MaxControlPoints)) return nullptr;
        std::vector<Vec2> scalepoints;
        for (int i = 0; i < scalecount; ++i)
        {
            const float value = ReadFloat(), time = ReadFloat();
            scalepoints.push_back(Vec2(time, value));
        }
        const int release = ReadInt();
        const float columns = ReadFloat();
        const float rows = ReadFloat();
        const int cycles = ReadInt();
        // Nothing has been created up to here, so the early returns above have nothing to release.
        if (failed) return nullptr;

        Emitter* emitter = Emitter::Create(particles, nullptr);
        if (paused)
            emitter->Pause();
        else
            emitter->Play();
        emitter->SetLoopMode(loop, false);
        emitter->SetDuration(duration);
        emitter->SetRotationSpeed(rotationspeed);
        emitter->SetVelocity(velocity0.x, velocity0.y, velocity0.z, 0, false);
        emitter->SetVelocity(velocity1.x, velocity1.y, velocity1.z, 1, false);
        emitter->SetAcceleration(acceleration.x, acceleration.y, acceleration.z);
        emitter->SetEmissionShape(emissionshape);
        emitter->SetEmissionVolume(volume.x, volume.y, volume.z);
        emitter->SetRotationByVelocityMode(byvelocity);
        emitter->SetViewMode(viewmode);
        emitter->SetParticleColor(color0.x, color0.y, color0.z, color0.w, 0);
        emitter->SetParticleColor(color1.x, color1.y, color1.z, color1.w, 1);
        // Emptied first, so the file's points replace those the emitter has instead of joining
        // them. The scale points below follow the same order.
        emitter->ClearAlphaControlPoints();
        for (const Vec2& point : alphapoints) emitter->AddAlphaControlPoint(point.x, point.y);
        emitter->SetMaxScale(maxscale0, maxscale1);
        emitter->ClearScaleControlPoints();
        for (const Vec2& point : scalepoints) emitter->AddScaleControlPoint(point.x, point.y);
        emitter->SetReleaseQuantity(release);
        emitter->SetAnimationColumns(TruncatedInt(columns));
        emitter->SetAnimationRows(TruncatedInt(rows));
        emitter->SetAnimationCycles(cycles);
        return emitter;
    }

    // Gives 3 for 3.9 and -2 for -2.5. The range test is written negated so that a NaN, which
    // fails both comparisons, also gives 0; converting such a value to int would be undefined.
    int Map::TruncatedInt(float value)
    {
        // Toward zero; what no int holds is damage, not a count.
        if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
        return int(value);
    }

    // Takes no bytes and makes nothing, so ReadEntityRecord skips the record by its size.
    Entity* Map::ReadAttractor() { return nullptr; }

    // Steps over four ints and two floats and makes no entity; the record is then skipped together
    // with its children.
    Entity* Map::ReadJoint()
    {
        for (int i = 0; i < 4; ++i) ReadInt();
        ReadFloat();
        ReadFloat();
        return nullptr;
    }

    Entity* Map::ReadProbe()
    {
        ReadFloat();
        const int size = ReadInt();
        if (failed) return nullptr;
        if (size < 0 || size > MaxProbeSize)
        {
            Fail("Map file \"" + path + "\" has a probe size out of range (" + std::to_string(size) + ").");
            return nullptr;
        }
        // Four bytes per pixel, computed in 64 bits. A size of 128 gives 65,536 bytes per face and
        // 393,216 for the six.
        const int64_t facebytes = int64_t(size) * size * 4;
        // The whole image must be present before a probe or texture is made. A size of 0 is valid
        // and gives a probe without a stored image.
        if (size != 0 && !Need(facebytes * 6)) return nullptr;
        Probe* probe = Probe::Create(nullptr);
        if (size == 0) return probe;
        Texture* cube = Texture::CubeMap(size, size, Texture::RGBA, 0, 1, 0);
        if (cube != nullptr && probe->GetMaterial() != nullptr) probe->GetMaterial()->SetTexture(cube, 0);
        std::vector<unsigned char> pixels;
        // The pixels are read even if no texture could be made, because the stream must end up
        // behind them.
        for (int face = 0; face < 6 && !failed; ++face)
            if (ReadPixels(pixels, facebytes) && cube != nullptr) cube->SetPixels(pixels.data(), 0, 0, face);
        // Mipmaps are built after the six faces are filled, then the reader's reference to the
        // texture is dropped.
        if (cube != nullptr)
        {
            cube->BuildMipmaps();
            cube->Release();
        }
        return probe;
    }

    Entity* Map::ReadBrush()
    {
        int vertices = 0;
        // Twelve bytes are the three floats of one corner.
        if (!ReadCount(vertices, 12, MaxVertices)) return nullptr;
        Brush* brush = Brush::Create(nullptr);
        for (int i = 0; i < vertices && !failed; ++i)
        {
            // A braced list is evaluated left to right, so the three reads keep their order.
            const float p[3] = {ReadFloat(), ReadFloat(), ReadFloat()};
            // The corners become the brush's physics hull: the library's
            // builder must not see a point that is no number or lies far
            // past any world.
            if (!failed && !Shape::InRange(p, 3))
                Fail("Map file \"" + path + "\" has a brush vertex out of range.");
            brush->AddVertex(p[0], p[1], p[2]);
        }
        int faces = 0;
        // The result is not tested here because the brush already exists: a refused count sets
        // failed, the loop does not run, and the release below cleans up.
        ReadCount(faces, FaceBytes, MaxFaces);
        for (int i = 0; i < faces && !failed; ++i) ReadFace(brush);
        if (failed)
        {
            brush->Release();
            return nullptr;
        }
        // Versions from 26 on store mapping planes per face, which have to outlast the build.
        // ReadEntityRecord raises the same flag for the second build.
        KeepFaceMapping keep(version > 25);
        brush->Build();
        return brush;
    }

    // Adds one face to the brush and fills it from the stream. It returns nothing: a fault shows
    // in failed, and ReadBrush then releases the whole brush.
    void Map::ReadFace(Brush* brush)
    {
        Face* face = brush->AddFace();
        int indices = 0;
        if (!ReadCount(indices, 12, MaxFaceVertices)) return;
        for (int i = 0; i < indices && !failed; ++i)
        {
            const int index = ReadInt();
            const float u = ReadFloat(), v = ReadFloat();
            // The texture coordinates are added only for a corner the face took, which keeps
            // texcoords1 in step with its corners. The two floats have been read either way.
            if (failed) return;
            // A winding index the hull lacks is refused by the face with its own line.
            if (face->AddVertex(index) > 0) face->texcoords1.push_back(Vec2(u, v));
        }
        const bool hidden = ReadInt() != 0;
        const float offsetu = ReadFloat(), offsetv = ReadFloat();
        const float rotation = ReadFloat(), rotation2 = ReadFloat();
        float scaleu = ReadFloat(), scalev = ReadFloat();
        const int smoothinggroup = ReadInt();
        Plane planes[2];
        if (version > 25)
            for (Plane& plane : planes)
            {
                const Vec4 p = ReadVec4();
                plane = Plane(p.x, p.y, p.z, p.w);
            }
        ReadInt();   // lightmap index: faces here draw no lightmaps
        if (version > 23) ReadLong();
        const std::string materialpath = ReadTableString();
        if (failed) return;
        // Before the build: it leaves hidden faces out of what the brush
        // draws and smooths normals across faces of a shared group.
        if (hidden) face->Hide();
        face->SetSmoothingGroup(smoothinggroup);
        face->SetTextureOffset(offsetu, offsetv);
        face->SetTextureRotation(rotation, rotation2);
        // Older files have no planes, and for them KeepFaceMapping is not raised either.
        if (version > 25)
        {
            face->SetMappingPlane(planes[0], 0, 0);
            face->SetMappingPlane(planes[1], 1, 0);
        }
        if (!materialpath.empty())
        {
            Material* material = Material::Load(materialpath, 0, 0);
            if (material != nullptr)
            {
                face->SetMaterial(material);
                // Older files scaled the mapping by the texture's size.
                const double width = material->GetTextureWidth();
                const double height = material->GetTextureHeight();
                // A stored scale of 2 on a 512 wide texture becomes 2 / (512 / 1024) = 4, while a
                // width of 1024 leaves it unchanged. The test for sizes above 0 keeps the division
                // from running on a material without a texture size.
                if (version < 26 && width > 0.0 && height > 0.0)
                {
                    scaleu = float(double(scaleu) / (width / 1024.0));
                    scalev = float(double(scalev) / (height / 1024.0));
                }
                material->Release();
            }
        }
        // Has to follow the material block, which may have adjusted both values; faces without a
        // material get the stored scale as it is.
        face->SetTextureScale(scaleu, scalev);
    }
}
