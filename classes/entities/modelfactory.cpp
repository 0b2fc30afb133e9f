/*
 * Builds one source model per asset from a model file and hands out instances of it. LoadInstance
 * goes through the asset loader, while ReadInstance parses a stream directly. Reload picks the
 * serialized or the chunked reader; for chunks, ReadFile starts ReadModel, which walks the tree
 * depth first and passes each made node or surface to its children as their parent. A refusal
 * anywhere returns false up the whole recursion, and ReadFile then drops the source. The reading
 * also gathers the version, the culling choice and the collision choice, which later steps use.
 * GetShape builds collision shapes on demand from the finished source.
 */
#include "entities/modelfactory.h"

#include <cstring>
#include <vector>

#include "core/bank.h"
#include "core/chunk.h"
#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "entities/bone.h"
#include "entities/model.h"
#include "filesystem/filesystem.h"
#include "graphics/graphicsdriver.h"
#include "graphics/indicearray.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "graphics/vertexarray.h"
#include "math/quat.h"
#include "physics/shape.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Ids a chunk can carry in the file. ModelChunk and ModelChunk2 are read alike, and 9 is
        // not handled: such a chunk reaches the default case of ReadModel, which prints a message
        // and goes on.
        constexpr int RootChunk = 1;
        constexpr int ModelChunk = 2;
        constexpr int ModelChunk2 = 3;
        constexpr int BoneChunk = 4;
        constexpr int ArrayChunk = 5;
        constexpr int IndicesChunk = 6;
        constexpr int PropertiesChunk = 7;
        constexpr int AnimationChunk = 8;
        constexpr int SurfaceChunk = 10;

        // Sixteen 4-byte floats, 64 bytes: the size of a node's transform and of one animation
        // frame, used to check chunk sizes before anything is read.
        constexpr int MatrixBytes = 16 * 4;
        // Above this many indices in one surface, or with animation, the
        // instances use occlusion culling.
        constexpr int OcclusionIndices = 8000;

        // What a kind of vertex array must look like: the driver array's
        // attribute, element type and components.
        struct ArrayKind
        {
            int attribute;
            int type;
            int components;
        };

        // Maps a file's array kind to the layout the driver array must have. For an unknown kind
        // it returns false and leaves out untouched, so the caller must not read it then.
        bool KindOf(int kind, ArrayKind& out)
        {
            switch (kind)
            {
            case 1: out = {Surface::PositionAttribute, VertexArray::Float, 3}; return true;
            case 2: out = {Surface::NormalAttribute, VertexArray::Float, 3}; return true;
            case 3: out = {Surface::TexCoords0Attribute, VertexArray::Float, 2}; return true;
            case 4: out = {Surface::ColorAttribute, VertexArray::UnsignedByte, 4}; return true;
            case 5: out = {Surface::TangentAttribute, VertexArray::Float, 3}; return true;
            case 6: out = {Surface::BinormalAttribute, VertexArray::Float, 3}; return true;
            case 7: out = {Surface::BoneIndicesAttribute, VertexArray::UnsignedByte, 4}; return true;
            case 8: out = {Surface::BoneWeightsAttribute, VertexArray::UnsignedByte, 4}; return true;
            default: return false;
            }
        }

        // Bytes per element for a file's type code. Codes not listed count as one byte, which
        // SameType relies on to accept the byte types.
        int ElementSize(int type)
        {
            switch (type)
            {
            case 4: return 2;
            case 7: return 4;
            case 8: return 4;
            case 9: return 8;
            default: return 1;
            }
        }

        // The file's byte-sized elements are the driver's unsigned bytes.
        bool SameType(int filetype, int drivertype)
        {
            if (drivertype == VertexArray::Float) return filetype == VertexArray::Float;
            return ElementSize(filetype) == 1;
        }

        // Returns false so that a reader can print its reason and give up in one statement.
        bool Fail(const std::string& why)
        {
            System::Print("Error: " + why);
            return false;
        }

        // Only the name is lowered, so the prefix must be given in lower case. A name shorter than
        // the prefix does not match: "Col" fails against "collision".
        bool NameBegins(const std::string& name, const std::string& prefix)
        {
            return String::Lower(name).compare(0, prefix.size(), prefix) == 0;
        }

        // Searches the whole tree below the entity and stops at the first hit. The entity's own
        // name is not tested, so a root named "collision" does not count by itself.
        bool HasCollisionChild(Entity* entity)
        {
            for (Entity* child : entity->kids)
                if (NameBegins(child->GetKeyValue("name"), "collision") || HasCollisionChild(child)) return true;
            return false;
        }

        // Every attribute array holds one value per vertex and every index
        // names a vertex: what a file states is checked before anything draws.
        bool CheckSurface(Surface* surface)
        {
            const int vertices = surface->CountVertices();
            if (surface->positions != nullptr && surface->positions->bank->GetSize() != vertices * 12)
                return Fail("Model surface positions are not whole vertices.");
            struct Sized
            {
                VertexArray* array;
                int bytes;
            };
            // Bytes each array must hold per vertex: 12 for three floats, 8 for two, 4 for four
            // bytes. With 100 vertices the normals must be 1200 bytes and the bone weights 400.
            // Absent arrays are skipped, so a new array type on a surface needs an entry here to
            // be checked.
            const Sized arrays[] = {{surface->normals, 12},     {surface->texcoords[0], 8}, {surface->texcoords[1], 8},
                                    {surface->texcoords[2], 8}, {surface->colors, 4},       {surface->binormals, 12},
                                    {surface->tangents, 12},    {surface->boneindices, 4},  {surface->boneweights, 4}};
            for (const Sized& a : arrays)
                if (a.array != nullptr && a.array->bank->GetSize() != vertices * a.bytes)
                    return Fail("Model vertex array size does not match the vertex count " + NumberToString(vertices) +
                                ".");
            const int count = surface->CountIndices();
            if (count % 3 != 0) return Fail("Model index count " + NumberToString(count) + " is not whole triangles.");
            // Valid indices run from 0 to vertices - 1; with 4 vertices an index of 4 is refused.
            // The index bank has no such check earlier, because indices may come before the
            // positions in the file.
            for (int i = 0; i < count; ++i)
            {
                const int v = surface->GetIndiceVertex(i);
                if (v < 0 || v >= vertices) return Fail("Model index " + NumberToString(v) + " out of range.");
            }
            return true;
        }

        Entity* LoadForAnimation(const std::string& path) { return Model::Load(path, Asset::Unmanaged, 0); }

        // The flag exists only for its initializer: the comma expression installs LoadForAnimation
        // as the entity layer's animation source during static initialization, then yields true.
        // Entity code can thus load animation files through a function pointer.
        const bool animationsourceinstalled = (Entity::SetAnimationSource(LoadForAnimation), true);
    }

    // The state of one read: where the data comes from and the nodes that
    // are not kept.
    struct ModelFactory::Reading
    {
        // Borrowed from the caller, who releases it.
        Stream* stream = nullptr;
        int flags = 0;
        // Parentless nodes met after the source model was taken. ReadFile releases them once the
        // walk ends, whether it succeeded or not.
        std::vector<Entity*> loose;
    };

    ModelFactory::ModelFactory() = default;

    ModelFactory::~ModelFactory()
    {
        Reset();
        if (!path.empty()) System::Print("Deleting model \"" + path + "\"");
    }

    ModelFactory* ModelFactory::Create() { return new ModelFactory(); }

    // Clears the pointer after the release, so a second call does nothing. ReadFile uses it both
    // before a read and after a failed one, when the source may be half built.
    void ModelFactory::ReleaseSource()
    {
        if (sourcemodel != nullptr) sourcemodel->Release();
        sourcemodel = nullptr;
    }

    // Drops the cached shapes along with the source they were built from; a shape kept across a
    // reload would describe the old geometry. Instances and callers that hold their own references
    // are not affected.
    void ModelFactory::Reset()
    {
        if (polymeshshape != nullptr) polymeshshape->Release();
        if (hullshape != nullptr) hullshape->Release();
        polymeshshape = nullptr;
        hullshape = nullptr;
        ReleaseSource();
    }

    // Model assets are not copied: instances share the one source model.
    Asset* ModelFactory::Copy() { return nullptr; }

    // Needs a current graphics driver and a path, otherwise it returns null without a message. The
    // reference from the asset loader is given up at the end: a made instance has taken its own,
    // and if none could be made nothing of this call remains.
    Model* ModelFactory::LoadInstance(const std::string& path, int flags, uint64_t workshopid)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr || path.empty()) return nullptr;
        Asset::LoadRequest request;
        request.driver = graphics;
        request.path = path;
        // Model::Load prints the failure line of its own.
        request.flags = flags | Asset::LoadQuiet;
        request.workshopid = workshopid;
        request.kind = "model";
        request.make = []() -> Asset* { return ModelFactory::Create(); };
        // The failed asset's destruction says "Deleting model" with its path
        // before Model::Load reports the failure.
        request.keeppathonfailure = true;
        ModelFactory* factory = Asset::Load<ModelFactory>(request);
        if (factory == nullptr) return nullptr;
        Model* model = factory->Instance();
        // The instance holds the asset now.
        factory->Release();
        return model;
    }

    // Parses the chunked format only and sets no path, so there is no shape file lookup. The
    // factory lives on through the reference its instance takes in Instance; on failure the
    // release here gives up the one from Create. The stream stays with the caller.
    Model* ModelFactory::ReadInstance(Stream* stream, int flags)
    {
        ModelFactory* factory = Create();
        if (!factory->ReadFile(stream, flags))
        {
            factory->Release();
            return nullptr;
        }
        Model* model = factory->Instance();
        factory->Release();
        return model;
    }

    // Old shapes and the old source go before the path is tested, so a failed reload leaves the
    // asset without a source and Instance then returns null. The extension alone chooses the
    // reader: "ser" in any case means a serialized object, and everything else is parsed as
    // chunks. Only the chunked form looks for a shape file.
    bool ModelFactory::Reload(int flags)
    {
        occlusionculling = false;
        Reset();
        if (path.empty()) return false;
        System::Print("Loading model \"" + path + "\"");
        Stream* stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr)
        {
            System::Print("Failed to read file " + path);
            return false;
        }
        bool ok;
        if (String::Lower(FileSystem::ExtractExt(path)) == "ser")
            ok = ReadSerialized(stream);
        else
        {
            ok = ReadFile(stream, flags);
            if (ok) ApplySidecar();
        }
        stream->Release();
        return ok;
    }

    // The file opens with an int that is skipped, the version and the class id, which makes the 12
    // bytes asked for. The class id is only peeked at: the stream goes back to it because
    // ReadObject starts at the object record itself.
    bool ModelFactory::ReadSerialized(Stream* stream)
    {
        if (stream->GetSize() < 12) return Fail("Serialized model file is too short.");
        stream->ReadInt();
        version = stream->ReadInt();
        // Only a model may come out of a model file.
        const int start = stream->GetPos();
        const int classid = stream->ReadInt();
        if (classid != Object::ModelClass) return Fail("Serialized file holds no model.");
        stream->Seek(start);
        World* world = World::GetCurrent();
        // No world is current while the source is made. The former one is put back before the
        // result is looked at, so the failure paths below cannot leave it unset.
        World::SetCurrent(nullptr);
        Object* object = Object::ReadObject(stream);
        World::SetCurrent(world);
        // A refused record has said why and freed what it made.
        if (object == nullptr) return false;
        // The peek at the class id does not replace this cast: the object is kept only if it
        // really is a Model, and is released otherwise.
        sourcemodel = dynamic_cast<Model*>(object);
        if (sourcemodel == nullptr)
        {
            object->Release();
            return Fail("Serialized file holds no model.");
        }
        return true;
    }

    // For "models/crate.mdl" this looks for "models/crate.phy". It runs after ReadFile, so a shape
    // loaded here takes the place of one built from collision children. A missing file or a failed
    // load leaves the source as it was and does not fail the model.
    void ModelFactory::ApplySidecar()
    {
        const std::string sidecar = FileSystem::StripExt(path) + ".phy";
        if (sourcemodel == nullptr || FileSystem::GetFileType(sidecar, 0) != 1) return;
        Shape* shape = Shape::Load(sidecar, 0, 0);
        if (shape == nullptr) return;
        sourcemodel->SetShape(shape);
        shape->Release();
    }

    // Parses the chunk tree into sourcemodel. The current world is unset from before the old
    // source goes until the new one is complete or dropped, so no return may be added between the
    // two SetCurrent calls.
    bool ModelFactory::ReadFile(Stream* stream, int flags)
    {
        if (stream == nullptr) return false;
        // Six bytes cannot hold even the root's header.
        if (stream->GetSize() < 6) return Fail("Model file is too short.");
        Chunk root;
        if (!root.Read(stream)) return false;
        // The caller's failure line names the file.
        if (root.GetId() != RootChunk) return false;
        World* world = World::GetCurrent();
        World::SetCurrent(nullptr);
        ReleaseSource();
        Reading reading;
        reading.stream = stream;
        reading.flags = flags;
        bool ok = ReadModel(reading, &root, nullptr, 0);
        for (Entity* entity : reading.loose) entity->Release();
        if (ok && sourcemodel != nullptr)
        {
            // Bones are registered only now, when the whole tree exists, since a bone can stand at
            // any depth. The bounds also wait for the complete hierarchy.
            for (Entity* child : sourcemodel->kids) child->RegisterBones(sourcemodel);
            sourcemodel->BuildAABB(true);
        }
        if (!ok) ReleaseSource();
        World::SetCurrent(world);
        if (!ok) return false;
        if (sourcemodel == nullptr) return Fail("Model file holds no model.");
        // The asset's shape comes from its collision children alone, which
        // are hidden; without a physics layer nothing is built.
        if (HasCollisionChild(sourcemodel)) sourcemodel->BuildShape(nullptr, nullptr, hullcollision);
        return true;
    }

    // Handles one chunk, then its children with the object it made as their parent. Nodes and
    // surfaces set made; for the other chunks it stays null, so the nodes directly under the root
    // have no parent. The depth limit bounds the recursion for files that nest without end.
    bool ModelFactory::ReadModel(Reading& reading, Chunk* chunk, Object* parent, int depth)
    {
        if (depth > MaxDepth) return Fail("Model file nests its chunks too deeply.");
        Stream* stream = reading.stream;
        // Each chunk is found by its own offset, not by where the last read stopped. That lets
        // readers return early, as ReadArray does for arrays it drops, without upsetting the
        // chunks that follow.
        stream->Seek(chunk->GetDataOffset());
        Object* made = nullptr;
        Surface* surface = nullptr;
        Entity* parententity = dynamic_cast<Entity*>(parent);
        Surface* parentsurface = dynamic_cast<Surface*>(parent);
        switch (chunk->GetId())
        {
        case RootChunk:
            if (depth != 0) return Fail("Model root chunk inside the tree.");
            if (chunk->GetDataSize() < 4) return Fail("Model root chunk is too short.");
            // Read before any child, because ReadAnimation decides by the version whether a name
            // follows the frames.
            version = stream->ReadInt();
            if (version < 1 || version > 2) return false;
            break;
        case ModelChunk:
        case ModelChunk2:
        case BoneChunk:
            if (parent != nullptr && parententity == nullptr) return Fail("Model node under a surface.");
            if (!ReadNode(reading, chunk, parent, made)) return false;
            break;
        case SurfaceChunk:
        {
            Model* model = dynamic_cast<Model*>(parent);
            if (model == nullptr) return Fail("Model surface outside a model node.");
            surface = model->AddSurface();
            if (surface == nullptr) return false;
            made = surface;
            break;
        }
        case ArrayChunk:
            if (parentsurface == nullptr) return Fail("Model vertex array outside a surface.");
            if (!ReadArray(reading, chunk, parentsurface)) return false;
            break;
        case IndicesChunk:
            if (parentsurface == nullptr) return Fail("Model indices outside a surface.");
            if (!ReadIndices(reading, chunk, parentsurface)) return false;
            break;
        case PropertiesChunk:
            if (parent == nullptr) return Fail("Model properties outside a node or surface.");
            if (!ReadProperties(reading, chunk, parent)) return false;
            break;
        case AnimationChunk:
            if (parententity == nullptr) return Fail("Model animation outside a node.");
            if (!ReadAnimation(reading, chunk, parententity)) return false;
            break;
        default: System::Print("Unknown chunk in model file."); break;
        }

        Entity* entity = dynamic_cast<Entity*>(made);
        // The first parentless node becomes the source model and owns the skeleton. It must be set
        // before the children are read, since ReadNode measures each bone's bind pose against it.
        if (entity != nullptr && parent == nullptr)
        {
            if (sourcemodel == nullptr)
            {
                sourcemodel = dynamic_cast<Model*>(entity);
                entity->hasskeleton = true;
                entity->inskeleton = false;
            }
            else
                reading.loose.push_back(entity);
        }
        for (int i = 0; i < chunk->CountChildren(); ++i)
            if (!ReadModel(reading, chunk->GetChild(i), made, depth + 1)) return false;
        // Arrays and indices arrive as child chunks, so a surface can be checked only after the
        // loop above. CheckSurface comes before Update and Refresh, so these never work on indices
        // that point past the vertices.
        if (surface != nullptr)
        {
            if (!CheckSurface(surface)) return false;
            surface->Update(false);
            surface->Refresh();
        }
        // Bounds are taken after the children, when the node's surfaces are filled. The local box
        // comes first, then the global one, then the octree node.
        if (entity != nullptr)
        {
            entity->UpdateAABB(Entity::LocalAABB);
            entity->UpdateAABB(Entity::GlobalAABB);
            entity->UpdateOctreeNode(false);
        }
        return true;
    }

    // Makes a model or bone from a 4x4 matrix, with an extra int for a bone's id, so a bone chunk
    // needs at least 68 bytes and a model chunk 64. The size, parent and id checks all come before
    // the entity is created, so a refusal there leaves nothing to free.
    bool ModelFactory::ReadNode(Reading& reading, Chunk* chunk, Object* parent, Object*& made)
    {
        Stream* stream = reading.stream;
        const bool isbone = chunk->GetId() == BoneChunk;
        if (chunk->GetDataSize() < MatrixBytes + (isbone ? 4 : 0)) return Fail("Model node chunk is too short.");
        Entity* parententity = dynamic_cast<Entity*>(parent);
        // A bone's bind pose is relative to the model that owns the skeleton.
        if (isbone && parententity == nullptr) return Fail("Model file begins with a bone.");
        float values[16];
        for (float& v : values) v = stream->ReadFloat();
        int boneid = -1;
        if (isbone)
        {
            boneid = stream->ReadInt();
            // Below zero a bone stands in no bone list; past a byte no vertex
            // can name it, and the id would size every instance's bone list.
            if (boneid >= MaxBones) return Fail("Model bone id " + NumberToString(boneid) + " out of range.");
        }
        Entity* entity;
        if (isbone)
        {
            Bone* bone = Bone::Create(parententity);
            bone->boneid = boneid;
            entity = bone;
        }
        else
            entity = Model::Create(parententity);
        made = entity;
        Mat4 m(values);
        // The matrix carries the node's colour in its fourth column: red, green and blue as one
        // minus the value, alpha as it is. A plain transform with 0, 0, 0, 1 there gives opaque
        // white. The column is then reset, so that the transform taken from the matrix holds no
        // colour.
        entity->color[Entity::Diffuse] = Vec4(1.0f - m.m[0].w, 1.0f - m.m[1].w, 1.0f - m.m[2].w, m.m[3].w);
        m.m[0].w = 0.0f;
        m.m[1].w = 0.0f;
        m.m[2].w = 0.0f;
        m.m[3].w = 1.0f;
        if (parententity != nullptr) entity->inskeleton = true;
        entity->position = m.GetTranslation();
        entity->quaternion = m.GetQuaternion();
        entity->rotation = Vec3(entity->quaternion);
        entity->scale = m.GetScale();
        // Must follow the position, rotation and scale above and come before the bind pose below,
        // which inverts the global matrix. The parent was read earlier, so its own matrix is
        // already set.
        entity->UpdateGlobalMatrix(false);
        if (isbone)
        {
            if (sourcemodel == nullptr) return Fail("Model file begins with a bone.");
            // The bind matrix is the inverse of the bone's global matrix combined with the source
            // model's. With the source at the origin, an unrotated bone at (0, 2, 0) gets a
            // translation of (0, -2, 0).
            Mat4 bind = entity->mat.Inverse();
            bind *= sourcemodel->mat;
            entity->GetExtras().bindmatrix = bind;
        }
        if (parententity != nullptr && parententity->CountChildren() == 0)
            System::Print("Error: Entity hierarchy error.");
        return true;
    }

    // Reads a 16-byte header of four ints, then the elements. The size is worked out in 64 bits,
    // so a huge count cannot wrap past the check: 100 vertices of three 4-byte components take
    // 1200 bytes and need a chunk of at least 1216. Unknown kinds and colours of the wrong length
    // are dropped without failing the model.
    bool ModelFactory::ReadArray(Reading& reading, Chunk* chunk, Surface* surface)
    {
        Stream* stream = reading.stream;
        const int datasize = chunk->GetDataSize();
        if (datasize < 16) return Fail("Model vertex array chunk is too short.");
        const int count = stream->ReadInt();
        const int kind = stream->ReadInt();
        const int type = stream->ReadInt();
        const int components = stream->ReadInt();
        if (count < 0 || components < 1 || components > 16)
            return Fail("Model vertex array count " + NumberToString(count) + " or components " +
                        NumberToString(components) + " out of range.");
        const int64_t bytes = int64_t(count) * components * ElementSize(type);
        if (bytes > datasize - 16) return Fail("Model vertex array data runs past its chunk.");
        ArrayKind layout;
        // Arrays of no known kind are dropped.
        if (!KindOf(kind, layout)) return true;
        if (!SameType(type, layout.type) || components != layout.components)
            return Fail("Model vertex array of kind " + NumberToString(kind) + " has the wrong layout.");
        // Colours count only for the vertices already read.
        if (kind == 4 && bytes != int64_t(surface->CountVertices()) * 4) return true;
        Bank* bank = Bank::Create(int(bytes));
        if (bank == nullptr) return Fail("Out of memory for a model vertex array.");
        // Until the bank is handed to the vertex array below, this method owns it, and each
        // failure on the way must release it.
        if (bytes > 0 && stream->Read(bank->GetBuffer(), int(bytes)) != int(bytes))
        {
            bank->Release();
            return Fail("Model vertex array is truncated.");
        }
        VertexArray** slot = nullptr;
        int attribute = layout.attribute;
        switch (kind)
        {
        case 1: slot = &surface->positions; break;
        case 2: slot = &surface->normals; break;
        case 3:
        {
            // Texture coordinate sets carry no number and fill the slots in file order. A fourth
            // set lands on slot 2 again and replaces the third. The attribute is offset by the
            // set, so the three texture coordinate attributes must be consecutive.
            int set = surface->texcoords[0] == nullptr ? 0 : surface->texcoords[1] == nullptr ? 1 : 2;
            slot = &surface->texcoords[set];
            attribute = Surface::TexCoords0Attribute + set;
            break;
        }
        case 4: slot = &surface->colors; break;
        case 5: slot = &surface->tangents; break;
        case 6: slot = &surface->binormals; break;
        case 7: slot = &surface->boneindices; break;
        default: slot = &surface->boneweights; break;
        }
        VertexArray* array = surface->driver->CreateVertexArray(attribute, layout.type, layout.components);
        if (array == nullptr)
        {
            bank->Release();
            return Fail("Failed to create vertex array.");
        }
        // The driver may have given the array a bank of its own; it is released before the filled
        // one takes its place. From here on the array owns the bank.
        if (array->bank != nullptr) array->bank->Release();
        array->bank = bank;
        array->Invalidate();
        // A kind that appears twice on one surface replaces the earlier array, so the last one in
        // the file counts.
        delete *slot;
        *slot = array;
        // Bounds depend on the positions alone, so other kinds leave them as they are.
        if (kind == 1) surface->boundsstale = true;
        return true;
    }

    // Reads a 12-byte header, whose second int is skipped, then the indices. The type gives the
    // width in the file; an unlisted type falls back to the surface's current index width.
    bool ModelFactory::ReadIndices(Reading& reading, Chunk* chunk, Surface* surface)
    {
        Stream* stream = reading.stream;
        const int datasize = chunk->GetDataSize();
        if (datasize < 12) return Fail("Model index chunk is too short.");
        const int count = stream->ReadInt();
        stream->ReadInt();
        const int type = stream->ReadInt();
        if (count < 0) return Fail("Model index count " + NumberToString(count) + " out of range.");
        // Judged per surface, not summed: two surfaces of 8000 indices leave culling off, while
        // one of 8001 turns it on for every instance.
        if (count > OcclusionIndices) occlusionculling = true;
        int filebytes = surface->bytesperindex;
        if (type == 2) filebytes = 1;
        if (type == 4) filebytes = 2;
        if (type == 7) filebytes = 4;
        const int64_t bytes = int64_t(count) * filebytes;
        if (bytes > datasize - 12) return Fail("Model index data runs past its chunk.");
        // Byte-sized indices are kept as 16-bit ones: the renderer draws 16-
        // and 32-bit indices only.
        const int stored = filebytes == 1 ? 2 : filebytes;
        IndiceArray* array = surface->driver->CreateIndiceArray(7, 4);
        if (array == nullptr) return Fail("Failed to create indice array.");
        if (array->bank == nullptr) array->bank = Bank::Create(0);
        if (!array->bank->Resize(int(int64_t(count) * stored)))
        {
            delete array;
            return Fail("Out of memory for model indices.");
        }
        unsigned char* out = array->bank->GetBuffer();
        bool complete = true;
        if (filebytes == 1)
        {
            // Bytes go through a temporary buffer because each takes two bytes in the bank: 300
            // byte indices fill 600 bytes. After a short read the widened values are thrown away
            // with the array below.
            std::vector<unsigned char> narrow(static_cast<size_t>(count));
            complete = count == 0 || stream->Read(narrow.data(), count) == count;
            for (int i = 0; i < count; ++i)
            {
                const uint16_t wide = narrow[size_t(i)];
                std::memcpy(out + size_t(i) * 2u, &wide, 2);
            }
        }
        else if (bytes > 0)
            complete = stream->Read(out, int(bytes)) == int(bytes);
        if (!complete)
        {
            delete array;
            return Fail("Model indices are truncated.");
        }
        // The old indices go only once the new ones are complete, so a failed read leaves the
        // surface as it was. The recorded width must be the stored one, not the file's, as byte
        // indices were widened.
        delete surface->indices;
        surface->indices = array;
        surface->bytesperindex = stored;
        array->Invalidate();
        return true;
    }

    // Reads a count, then pairs of lines, key first. On nodes each pair becomes a key value; on
    // surfaces only a non-empty "material" matters and other keys are ignored.
    bool ModelFactory::ReadProperties(Reading& reading, Chunk* chunk, Object* parent)
    {
        Stream* stream = reading.stream;
        const int datasize = chunk->GetDataSize();
        if (datasize < 4) return Fail("Model property chunk is too short.");
        const int n = stream->ReadInt();
        // Each pair takes at least its two line ends.
        if (n < 0 || n > (datasize - 4) / 2) return Fail("Model property count " + NumberToString(n) + " out of range.");
        const int end = chunk->GetDataOffset() + datasize;
        const int classid = parent->GetClass();
        Entity* entity = dynamic_cast<Entity*>(parent);
        Surface* surface = dynamic_cast<Surface*>(parent);
        for (int i = 0; i < n; ++i)
        {
            const std::string key = stream->ReadLine();
            const std::string value = stream->ReadLine();
            // Tested after each pair, since the length of a line is known only once it is read. A
            // pair that crosses the chunk's end is refused before it is applied.
            if (stream->GetPos() > end) return Fail("Model properties run past their chunk.");
            if (entity != nullptr &&
                (classid == Object::ModelClass || classid == Object::BoneClass || classid == Object::PivotClass))
            {
                entity->SetKeyValue(key, value);
                // A node named "CollisionMesh_floor" makes ReadFile build the asset's shape as a
                // mesh instead of hulls, while "collision_box" leaves the choice alone. One such
                // name decides for the whole model.
                if (key == "name" && NameBegins(value, "collisionmesh")) hullcollision = false;
            }
            else if (surface != nullptr && key == "material" && !value.empty())
                SetSurfaceMaterial(surface, value);
        }
        return true;
    }

    // Adds one sequence to the node: the frames as matrices and, from version 2 on, a name. The
    // frame check multiplies in 64 bits, as 40 million frames of 64 bytes would overflow an int.
    bool ModelFactory::ReadAnimation(Reading& reading, Chunk* chunk, Entity* entity)
    {
        Stream* stream = reading.stream;
        const int datasize = chunk->GetDataSize();
        if (datasize < 4) return Fail("Model animation chunk is too short.");
        const int frames = stream->ReadInt();
        if (frames < 0 || int64_t(frames) * MatrixBytes > datasize - 4)
            return Fail("Model animation frame count " + NumberToString(frames) + " out of range.");
        if (frames > 1) occlusionculling = true;
        Entity::Extras& extras = entity->GetExtras();
        const size_t s = extras.animations.size();
        extras.animations.resize(s + 1u);
        if (extras.animationsequencenames.size() < s + 1u) extras.animationsequencenames.resize(s + 1u);
        if (extras.animationlengths.size() < s + 1u) extras.animationlengths.resize(s + 1u);
        extras.animationlengths[s] = frames;
        std::vector<float>& track = extras.animations[s];
        // Seven floats per frame: the position, then the quaternion as x, y, z, w. Frame 2
        // therefore starts at index 14. The scale in the file's matrix is not kept.
        track.resize(size_t(frames) * 7u);
        for (int f = 0; f < frames; ++f)
        {
            float values[16];
            for (float& v : values) v = stream->ReadFloat();
            const Mat4 m(values);
            const Vec3 p = m.GetTranslation();
            const Quat q = m.GetQuaternion();
            float* key = &track[size_t(f) * 7u];
            key[0] = p.x;
            key[1] = p.y;
            key[2] = p.z;
            key[3] = q.x;
            key[4] = q.y;
            key[5] = q.z;
            key[6] = q.w;
        }
        std::string name;
        if (version >= 2)
        {
            // What is left of the chunk after the frames is passed as the limit for the name. At
            // least one byte must remain.
            const int left = chunk->GetDataOffset() + datasize - stream->GetPos();
            if (left < 1) return Fail("Model animation name is missing.");
            name = stream->ReadString(left);
        }
        // Sequences are looked up by number on the ancestors too, so each gets the name, a slot
        // and the longest length seen below it. With 20 frames recorded at number 0, a bone with
        // 30 raises it to 30, and one with 10 changes nothing. Their tracks may stay empty.
        for (Entity* a = entity->GetParent(); a != nullptr; a = a->GetParent())
        {
            if (!name.empty()) a->SetAnimationSequenceName(int(s), name);
            Entity::Extras& up = a->GetExtras();
            if (up.animationlengths.size() < s + 1u)
            {
                up.animationlengths.resize(s + 1u, 0);
                up.animationlengths[s] = frames;
            }
            else if (up.animationlengths[s] < frames)
                up.animationlengths[s] = frames;
            if (up.animations.size() < s + 1u) up.animations.resize(s + 1u);
        }
        return true;
    }

    // Tries several places in turn and stops at the first material found: the model's own workshop
    // item, the plain path, the model's folder, and at last a material made for the texture. If
    // all fail, the surface keeps the material it has and the model still loads.
    void ModelFactory::SetSurfaceMaterial(Surface* surface, const std::string& value)
    {
        uint64_t id = 0;
        std::string file = value;
        // A value may start with an id: "12:brick.tga" gives id 12 and, after the extension is
        // changed, "brick.mat". More than one colon leaves the value whole. An id other than zero
        // skips the lookup in the model's own workshop item.
        if (value.find(':') != std::string::npos)
        {
            const std::vector<std::string> parts = String::Split(value, ":");
            if (parts.size() == 2)
            {
                id = String::ULong(parts[0]);
                file = parts[1];
            }
        }
        file = String::Replace(file, "\\", "/");
        if (String::Lower(FileSystem::ExtractExt(file)) != "mat") file = FileSystem::StripExt(file) + ".mat";
        Material* material = nullptr;
        if (id == 0 && workshopid != 0 && FileSystem::GetFileType(file, workshopid) == 1)
            material = Material::Load(file, 0, workshopid);
        if (material == nullptr && FileSystem::GetFileType(file, 0) == 1) material = Material::Load(file, 0, 0);
        // A full path that led nowhere is cut down to its bare name, so the lookups in the model's
        // folder below can still find it.
        if (material == nullptr && (file.find(':') != std::string::npos || (!file.empty() && file[0] == '/')))
            file = FileSystem::StripAll(file) + ".mat";
        if (material == nullptr)
        {
            const std::string dir = FileSystem::ExtractDir(path);
            const std::string beside = dir + "/" + FileSystem::StripExt(file) + ".mat";
            if (FileSystem::GetFileType(beside, 0) == 1)
                material = Material::Load(beside, 0, 0);
            else if (FileSystem::GetFileType(dir + "/" + FileSystem::StripDir(file), 0) == 1)
                material = Material::Load(dir + "/" + FileSystem::StripDir(file), 0, 0);
        }
        if (material == nullptr) material = Material::LoadForTexture(file, 0);
        if (material == nullptr) return;
        surface->SetMaterial(material);
        // Drops the reference from loading; the surface keeps the material through SetMaterial.
        material->Release();
    }

    // Makes a model that shares the source's surfaces and ties it to this asset by one reference.
    // Returns null when nothing has been loaded.
    Model* ModelFactory::Instance()
    {
        if (sourcemodel == nullptr) return nullptr;
        Model* model = dynamic_cast<Model*>(sourcemodel->Instance(true, true));
        if (model == nullptr) return nullptr;
        // The new reference is taken before the old one is released. If the instance already
        // points at this asset, the count then cannot reach zero in between.
        AddRef();
        if (model->factory != nullptr) model->factory->Release();
        model->factory = this;
        model->SetOcclusionCullingMode(occlusionculling, false);
        // Each instance has bones of its own, so they are registered with the new model just as
        // the source's were in ReadFile.
        for (Entity* child : model->kids) child->RegisterBones(model);
        return model;
    }

    // Builds each kind of shape at the first request and keeps it until Reset. The cache holds one
    // reference and the caller gets another, which the caller must release. A failed build leaves
    // the slot null, so the next call tries again.
    Shape* ModelFactory::GetShape(bool hulls)
    {
        if (sourcemodel == nullptr) return nullptr;
        Shape*& cached = hulls ? hullshape : polymeshshape;
        if (cached == nullptr) cached = BuildSourceShape(hulls);
        if (cached != nullptr) cached->AddRef();
        return cached;
    }

    Shape* ModelFactory::BuildSourceShape(bool hulls)
    {
        // Every instance takes the source model's shape: the one built here is
        // only handed to those that ask for it, and the source keeps its own
        // (from its collision children or the shape file, or none).
        Shape* own = sourcemodel->GetShape();
        // BuildShape puts its result in the source's shape slot, so the present shape needs a
        // reference here to outlive that.
        if (own != nullptr) own->AddRef();
        Shape* built = nullptr;
        if (sourcemodel->BuildShape(hulls, true))
        {
            built = sourcemodel->GetShape();
            // Taken while the source still holds the new shape: the SetShape below puts the old
            // one back and would otherwise drop the last reference to it.
            if (built != nullptr) built->AddRef();
        }
        // Runs after a failed build as well, and with null it clears the slot again when the
        // source had no shape before.
        sourcemodel->SetShape(own);
        if (own != nullptr) own->Release();
        return built;
    }
}
