/*
 * Writes model files into a temporary folder, loads them through Model::Load and checks the
 * entities, surfaces, bones, sequences, materials and shapes that come back. Well-formed files are
 * assembled as trees of ModelWriter chunks, while damaged or very deep ones are spoiled trees or
 * raw bytes. Instances of one path share a factory, kept as an asset of the graphics driver, so
 * several tests look at its reference count, its deletion line or its absence from the cache. A
 * refused file must yield null, print the expected lines and leave no asset behind. The ".ser"
 * tests do the same for serialized records, patching single ints at computed offsets.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/string.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "entities/bone.h"
#include "entities/model.h"
#include "entities/modelfactory.h"
#include "filesystem/filesystem.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "scene/world.h"
#include "support/vec3expect.h"
#include "tools/modelwriter.h"

using namespace Orvane;
namespace MW = Orvane::ModelWriter;

namespace
{
    // Gives each test its own folder on disk and the shared GL driver, and skips the test when
    // there is no display.
    class ModelFile : public testing::Test
    {
    protected:
        // Empty until SetUp has made the folder; TearDown depends on that to know whether there is
        // anything to remove.
        std::string folder;

        void SetUp() override
        {
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(TestGLDriver());
            // Clears whatever world an earlier test left current, so a test that needs one creates
            // it itself.
            World::SetCurrent(nullptr);
            std::string pattern = testing::TempDir() + "orvane_mdlXXXXXX";
            // mkdtemp replaces the six X characters in place, so it needs the string's own
            // writable buffer, and pattern then holds the real path.
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }

        void TearDown() override
        {
            // TearDown also runs when SetUp skipped or failed, and in that case folder is still
            // empty.
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }

        // Returns the full path, so that a call can stand directly inside Model::Load. A failed
        // write is reported here without stopping the test.
        std::string Save(const std::string& name, const MW::Chunk& root)
        {
            const std::string path = folder + "/" + name;
            EXPECT_TRUE(MW::Save(root, path));
            return path;
        }

        // Writes the bytes exactly as given, with no chunk structure imposed, which is what
        // truncated and hostile files need.
        std::string SaveBytes(const std::string& name, const std::vector<unsigned char>& bytes)
        {
            const std::string path = folder + "/" + name;
            // The stream is a temporary: it is flushed and closed at the end of this statement,
            // before a caller can load the file.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
            return path;
        }

        // The four bytes of an int in the machine's own order, for appending to a byte vector.
        static std::vector<unsigned char> Int(int v)
        {
            std::vector<unsigned char> b(4);
            std::memcpy(b.data(), &v, 4);
            return b;
        }
    };

    // The smallest useful file: a version 2 root with one model named "quad" that holds one quad.
    // Tests that need a broken file start from it and spoil one field.
    MW::Chunk QuadFile()
    {
        MW::Chunk root = MW::Root(2);
        MW::Chunk& model = MW::AddModel(root);
        MW::AddProperties(model, {{"name", "quad"}});
        MW::AddQuadSurface(model);
        return root;
    }
}

TEST_F(ModelFile, StaticMeshRoundTripsAndLoadsOncePerPath)
{
    const std::string path = Save("quad.mdl", QuadFile());
    PrintCapture capture;
    Model* a = Model::Load(path);
    ASSERT_NE(a, nullptr) << capture.Errors();
    Model* b = Model::Load(path);
    ASSERT_NE(b, nullptr);
    int loading = 0;
    // Searching backwards from position 0 can match only at the start, so this counts the lines
    // that begin with the prefix.
    for (const std::string& line : capture.lines()) loading += line.rfind("Loading model \"", 0) == 0 ? 1 : 0;
    // The second load finds the asset of the first and reads no file.
    EXPECT_EQ(loading, 1);
    ASSERT_EQ(a->CountSurfaces(), 1);
    EXPECT_EQ(a->GetSurface(0), b->GetSurface(0));   // shared
    Surface* s = a->GetSurface(0);
    EXPECT_EQ(s->CountVertices(), 4);
    EXPECT_EQ(s->CountTriangles(), 2);
    ExpectVec3(s->GetVertexPosition(2), 0.5f, 0.5f, 0.0f, 1e-6f);
    ExpectVec3(s->GetVertexNormal(1), 0.0f, 0.0f, 1.0f, 1e-6f);
    EXPECT_NEAR(s->GetVertexTexCoords(1).x, 1.0f, 1e-6f);
    EXPECT_EQ(s->GetTriangleVertex(1, 2), 3);
    EXPECT_EQ(a->GetKeyValue("name"), "quad");
    EXPECT_EQ(a->factory, b->factory);
    ASSERT_NE(a->factory, nullptr);
    // Each instance holds one reference, so the factory lives until both are released. That is why
    // the deletion line is looked for only after the second Release.
    EXPECT_EQ(a->factory->GetRefCount(), 2);
    a->Release();
    b->Release();
    EXPECT_TRUE(capture.Contains("Deleting model \"" + FileSystem::RealPath(path) + "\""));
}

TEST_F(ModelFile, HierarchyKeepsNamesTransformsAndColours)
{
    MW::Chunk root = MW::Root(1);
    MW::Chunk& top = MW::AddModel(root);
    MW::Matrix tinted = MW::Matrix::Translation(1, 2, 3);
    // Elements 3, 7, 11 and 15 are the fourth column, which a plain transform does not need; the
    // file format carries the node's colour there.
    tinted.m[3] = 0.25f;
    tinted.m[7] = 0.5f;
    tinted.m[11] = 1.0f;
    tinted.m[15] = 0.75f;
    MW::Chunk& child = MW::AddModel(top, tinted);
    MW::AddProperties(child, {{"name", "wheel"}});
    MW::AddQuadSurface(child);
    MW::Chunk& grandchild = MW::AddModel(child, MW::Matrix::Translation(0, 0, 5));
    MW::AddProperties(grandchild, {{"name", "hub"}});
    Model* model = Model::Load(Save("tree.mdl", root));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->CountChildren(), 1);
    Entity* wheel = model->GetChild(0);
    EXPECT_EQ(wheel->GetKeyValue("name"), "wheel");
    ExpectVec3(wheel->GetPosition(), 1, 2, 3, 1e-6f);
    const Vec4 c = wheel->GetColor(Entity::Diffuse);
    // Red, green and blue are stored inverted: 1 - 0.25 = 0.75, 1 - 0.5 = 0.5 and 1 - 1 = 0. Alpha
    // is stored as it is, 0.75.
    EXPECT_NEAR(c.x, 0.75f, 1e-6f);
    EXPECT_NEAR(c.y, 0.5f, 1e-6f);
    EXPECT_NEAR(c.z, 0.0f, 1e-6f);
    EXPECT_NEAR(c.w, 0.75f, 1e-6f);
    // Once the colour is taken out, the corner must be 1 again, or the stored alpha would act as a
    // scale on positions.
    EXPECT_NEAR(wheel->GetMatrix(false).m[3].w, 1.0f, 1e-6f);
    ASSERT_EQ(wheel->CountChildren(), 1);
    // The global position adds up the chain: the hub's z of 5 on the wheel's 3 gives 8.
    ExpectVec3(wheel->GetChild(0)->GetPosition(true), 1, 2, 8, 1e-5f);
    EXPECT_TRUE(wheel->inskeleton);
    EXPECT_TRUE(model->hasskeleton);
    model->Release();
}

namespace
{
    // A model node with a chain of bones below it, each one unit above its
    // parent, written flat: the tool's writer recurses, and the hostile
    // chains here are far deeper than a stack.
    std::vector<unsigned char> BoneChain(int bones)
    {
        // Each node goes out as its id, its child count, its data size and then its data, with the
        // child following directly. A chain therefore needs no look back and no nesting in the
        // code.
        std::vector<unsigned char> bytes;
        auto put = [&bytes](const std::vector<int>& ints) {
            for (int v : ints)
            {
                unsigned char b[4];
                std::memcpy(b, &v, 4);
                bytes.insert(bytes.end(), b, b + 4);
            }
        };
        auto matrix = [&bytes](float y) {
            // The translation is in elements 12 to 14, and only y varies.
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
            const unsigned char* p = reinterpret_cast<const unsigned char*>(m);
            bytes.insert(bytes.end(), p, p + sizeof m);
        };
        put({MW::RootChunk, 1, 4, 2});
        // The data is the matrix alone: 16 floats of 4 bytes make 64. With no bones the child
        // count is 0 and the file ends here.
        put({MW::ModelChunk, bones > 0 ? 1 : 0, 64});
        matrix(0);
        for (int i = 0; i < bones; ++i)
        {
            // A bone adds its id to the matrix, so 64 + 4 = 68 bytes. The last bone announces no
            // child, which closes the chain.
            put({MW::BoneChunk, i + 1 < bones ? 1 : 0, 68});
            matrix(1);
            // Ids have to fit a byte, so they wrap: bone 200 gets id 0 again. Long chains thus
            // repeat ids, and the tests find the deepest bone by walking the children.
            put({i % 200});
        }
        return bytes;
    }
}

// A skeleton may nest as deep as the reader's limit; deeper files are
// refused with a line of their own, however deep the bytes go, and nothing
// on the way recurses past the limit.
TEST_F(ModelFile, DeepBoneChainsLoadUpToTheLimit)
{
    World* world = World::Create();
    // With the model node on top, MaxDepth - 1 bones make exactly MaxDepth nested nodes, the
    // deepest file that still loads.
    for (int bones : {70, ModelFactory::MaxDepth - 1})
    {
        SCOPED_TRACE(bones);
        Model* model = Model::Load(SaveBytes("chain" + std::to_string(bones) + ".mdl", BoneChain(bones)));
        ASSERT_NE(model, nullptr);
        Entity* deepest = model;
        int levels = 0;
        // Walks down in a loop. Each node of the chain has one child except the last, which ends
        // the walk.
        while (deepest->CountChildren() == 1)
        {
            deepest = deepest->GetChild(0);
            levels += 1;
        }
        EXPECT_EQ(levels, bones);
        model->SetPosition(Vec3(2, 0, 0));
        // Each bone stands one unit above its parent, so the deepest is at y = bones, and it takes
        // x = 2 from the moved model.
        ExpectVec3(deepest->GetPosition(true), 2, float(bones), 0, 1e-3f);
        // Copying, updating the world and releasing also go through the whole chain, so a depth
        // that loads must be one that they can handle as well.
        Model* copy = dynamic_cast<Model*>(model->Copy(true, true));
        ASSERT_NE(copy, nullptr);
        copy->Release();
        world->Update();
        model->Release();
    }
    const std::string hostile = SaveBytes("hostile.mdl", BoneChain(100000));
    PrintCapture capture;
    EXPECT_EQ(Model::Load(hostile), nullptr);
    const std::vector<std::string>& lines = capture.lines();
    // This compares whole lines, so the message has to appear exactly, though other lines may
    // stand around it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Model file nests its chunks too deeply."), lines.end());
    world->Release();
}

TEST_F(ModelFile, SkinnedArmHasBonesAndTwoNamedSequences)
{
    Model* model = Model::Load(Save("arm.mdl", MW::Arm(5)));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetBone(0), nullptr);
    ASSERT_NE(model->GetBone(1), nullptr);
    EXPECT_EQ(model->GetBone(1)->GetKeyValue("name"), "forearm");
    EXPECT_EQ(model->GetBone(1)->GetParent(), model->GetBone(0));
    // An index outside the bone list gives null and does not stop the program.
    EXPECT_EQ(model->GetBone(-1), nullptr);
    EXPECT_EQ(model->GetBone(2), nullptr);
    // Sequence names are matched without regard to case: the file's name is "wave".
    EXPECT_EQ(model->FindAnimationSequence("WAVE"), 0);
    EXPECT_EQ(model->FindAnimationSequence("rest"), 1);
    EXPECT_EQ(model->GetAnimationLength(0), 5);
    EXPECT_EQ(model->GetAnimationLength("rest"), 2);
    // The tracks are the bones'; the root only names and measures them.
    EXPECT_EQ(model->GetBone(1)->CountAnimations(), 2);
    EXPECT_EQ(model->GetBone(1)->GetAnimationLength(0, false), 5);
    EXPECT_EQ(model->GetBone(1)->GetAnimationSequenceName(0), "");
    EXPECT_TRUE(model->GetOcclusionCullingMode());
    Surface* skin = model->GetSurface(0);
    // The last vertex belongs to the forearm and the first hangs on its first bone with full
    // weight, so both ends of the skin are checked.
    EXPECT_EQ(skin->GetVertexBoneIndice(skin->CountVertices() - 1, 0), 1);
    EXPECT_NEAR(skin->GetVertexBoneWeight(0, 0), 1.0f, 1e-6f);
    // A second instance registers its own copies of the bones.
    Model* other = Model::Load(folder + "/arm.mdl");
    ASSERT_NE(other, nullptr);
    // Bones are moved per instance, so sharing them would make one arm's pose show in the other.
    EXPECT_NE(other->GetBone(1), model->GetBone(1));
    EXPECT_EQ(other->GetBone(1)->GetParent(), other->GetBone(0));
    other->Release();
    model->Release();
}

TEST_F(ModelFile, VersionOneAnimationsCarryNoNames)
{
    MW::Chunk root = MW::Root(1);
    MW::Chunk& model = MW::AddModel(root);
    MW::Chunk& limb = MW::AddModel(model);
    // The last argument selects the version 1 layout, which has no place for the name passed here.
    MW::AddAnimation(limb, std::vector<MW::Key>(3), "ignored", 1);
    Model* m = Model::Load(Save("v1.mdl", root));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetAnimationSequenceName(0), "");
    // The track was put on the limb, yet the loaded root reports its 3 frames.
    EXPECT_EQ(m->GetAnimationLength(0), 3);
    m->Release();
}

TEST_F(ModelFile, MaterialsAreFoundByPathBesideTheModel)
{
    std::filesystem::create_directories(folder + "/Models");
    std::ofstream(folder + "/Models/brick.mat") << "diffuse=1,0,0\n";
    MW::Chunk root = MW::Root(2);
    MW::Chunk& model = MW::AddModel(root);
    MW::Chunk& surface = MW::AddQuadSurface(model);
    // A texture name from another machine: the material beside the model wins.
    MW::AddProperties(surface, {{"material", "C:\\art\\brick.tex"}});
    Model* m = Model::Load(Save("Models/wall.mdl", root));
    ASSERT_NE(m, nullptr);
    // The lookup drops the foreign folder and swaps the extension: "C:\\art\\brick.tex" leads to
    // brick.mat in the model's folder.
    Material* material = m->GetSurface(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(String::Lower(FileSystem::StripDir(material->GetPath())), "brick.mat");
    m->Release();
}

// Every malformed file fails the load as a whole and caches nothing.
TEST_F(ModelFile, CraftedFilesLoadNothing)
{
    // One damaged file, made on demand so that its bytes are built only when its turn comes.
    struct Case
    {
        std::string name;
        std::function<std::vector<unsigned char>()> bytes;
    };
    // Hands a valid quad file to edit, which spoils it, and returns a function that does so when
    // called. The edit is captured by value because it must outlive this call.
    auto withquad = [](std::function<void(MW::Chunk&, MW::Chunk&)> edit) {
        return [edit]() {
            MW::Chunk root = MW::Root(2);
            MW::Chunk& model = MW::AddModel(root);
            MW::Chunk& surface = MW::AddQuadSurface(model);
            edit(root, surface);
            return MW::Bytes(root);
        };
    };
    const std::vector<Case> cases = {
        {"five bytes", [] { return std::vector<unsigned char>{1, 0, 0, 0, 0}; }},
        {"empty root", [] { return MW::Bytes(MW::Root(2)); }},
        {"wrong root id",
         [] {
             MW::Chunk root = MW::Root(2);
             root.id = 9;
             MW::AddModel(root);
             return MW::Bytes(root);
         }},
        {"version 3",
         [] {
             MW::Chunk root = MW::Root(3);
             MW::AddModel(root);
             return MW::Bytes(root);
         }},
        {"child count past the end",
         [] {
             MW::Chunk root = QuadFile();
             // The root announces 1000 children while only one follows.
             root.childcount = 1000;
             return MW::Bytes(root);
         }},
        {"data size past the end",
         [] {
             MW::Chunk root = QuadFile();
             root.children.front().datasize = 1 << 30;
             return MW::Bytes(root);
         }},
        {"negative data size",
         [] {
             MW::Chunk root = QuadFile();
             root.children.front().datasize = -64;
             return MW::Bytes(root);
         }},
        {"index out of range", withquad([](MW::Chunk&, MW::Chunk& s) { MW::AddIndices(s, {0, 1, 4}); })},
        {"index count not triangles", withquad([](MW::Chunk&, MW::Chunk& s) { MW::AddIndices(s, {0, 1}); })},
        {"array count past its chunk",
         withquad([](MW::Chunk&, MW::Chunk& s) {
             // These 12 floats are right for the quad's 4 vertices, but the header claims 400
             // entries of 3, far more than the chunk's 48 bytes hold.
             std::vector<float> normals(12, 0.0f);
             MW::AddArray(s, MW::NormalKind, MW::FloatType, 3, 400, normals.data(), normals.size() * 4);
         })},
        {"negative array count",
         withquad([](MW::Chunk&, MW::Chunk& s) { MW::AddArray(s, MW::NormalKind, MW::FloatType, 3, -1, "", 0); })},
        {"normals for fewer vertices",
         withquad([](MW::Chunk&, MW::Chunk& s) { MW::AddFloats(s, MW::NormalKind, 3, {0, 0, 1}); })},
        {"positions of the wrong layout",
         withquad([](MW::Chunk&, MW::Chunk& s) { MW::AddFloats(s, MW::PositionKind, 2, {0, 0, 1, 1}); })},
        {"bone id out of range",
         [] {
             MW::Chunk root = MW::Root(2);
             // Vertices name their bones with a byte, so 255 is the highest id and 300 is refused.
             MW::AddBone(MW::AddModel(root), 300);
             return MW::Bytes(root);
         }},
        {"first node a bone",
         [] {
             MW::Chunk root = MW::Root(2);
             MW::AddBone(root, 0);
             return MW::Bytes(root);
         }},
        {"surface at the top",
         [] {
             MW::Chunk root = MW::Root(2);
             MW::AddQuadSurface(root);
             return MW::Bytes(root);
         }},
        {"array under a node",
         [] {
             MW::Chunk root = MW::Root(2);
             MW::Chunk& model = MW::AddModel(root);
             MW::AddFloats(model, MW::PositionKind, 3, {0, 0, 0});
             return MW::Bytes(root);
         }},
        {"property count past its chunk",
         [] {
             MW::Chunk root = MW::Root(2);
             MW::Chunk& model = MW::AddModel(root);
             MW::Chunk& p = model.Add(MW::PropertiesChunk);
             // The count promises entries that are not there: the chunk ends right after this int.
             p.Int(1 << 28);
             return MW::Bytes(root);
         }},
        {"animation frames past its chunk",
         [] {
             MW::Chunk root = MW::Root(2);
             MW::Chunk& model = MW::AddModel(root);
             MW::Chunk& a = model.Add(MW::AnimationChunk);
             a.Int(1 << 20);
             return MW::Bytes(root);
         }},
        {"node data too short",
         [] {
             MW::Chunk root = MW::Root(2);
             // Four bytes of data, where a model node must hold at least a 64-byte matrix.
             root.Add(MW::ModelChunk).Int(0);
             return MW::Bytes(root);
         }},
        {"nested beyond the depth limit",
         [] {
             MW::Chunk root = MW::Root(2);
             MW::Chunk* node = &MW::AddModel(root);
             // The first model plus MaxDepth below it make MaxDepth + 1 nested nodes, one more
             // than the deepest chain that loads.
             for (int i = 0; i < ModelFactory::MaxDepth; ++i) node = &MW::AddModel(*node);
             return MW::Bytes(root);
         }},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A number in the name gives each case its own path, and so its own asset key.
        const std::string path = SaveBytes("bad" + std::to_string(n++) + ".mdl", c.bytes());
        PrintCapture capture;
        Model* model = Model::Load(path);
        EXPECT_EQ(model, nullptr) << c.name;
        if (model != nullptr) model->Release();
        // The failed asset goes at once, naming its file, before the failure line.
        const std::vector<std::string> expected = {"Deleting model \"" + FileSystem::RealPath(path) + "\"",
                                                   "Error: Failed to load model \"" + FileSystem::RealPath(path) + "\"."};
        const std::vector<std::string>& lines = capture.lines();
        // A hard stop, since the next check steps back two lines from the end and would leave the
        // vector if there were fewer.
        ASSERT_GE(lines.size(), 2u) << c.name;
        // Only the last two lines are compared, because a case may first print a line about its
        // own fault.
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), expected) << c.name;
        // If the failed asset stayed in the cache, the next load of the path would find it.
        EXPECT_EQ(TestGLDriver()->FindAsset(Asset::MakeKey(path, 0), 0), nullptr) << c.name;
    }
}

TEST_F(ModelFile, SerializedFormMustHoldAModel)
{
    // A model streamed out and read back as ".ser".
    Model* quad = Model::Load(Save("quad.mdl", QuadFile()));
    ASSERT_NE(quad, nullptr);
    Bank* bank = Bank::Create(0);
    BankStream* out = BankStream::Create(bank, false);
    // A ".ser" file starts with three ints, the second being the version 1 and the third the class
    // id; the record itself follows.
    out->WriteInt(0);
    out->WriteInt(1);
    out->WriteInt(quad->GetClass());
    quad->Serialize(out);
    // Copied out while the bank is still alive, as its buffer is not to be used after the release
    // below.
    std::vector<unsigned char> bytes(bank->GetBuffer(), bank->GetBuffer() + bank->GetSize());
    out->Release();
    bank->Release();
    quad->Release();
    Model* back = Model::Load(SaveBytes("quad.ser", bytes));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->CountSurfaces(), 1);
    back->Release();

    // A pivot is no model.
    std::vector<unsigned char> pivot = {0, 0, 0, 0, 1, 0, 0, 0};
    for (unsigned char b : Int(Object::PivotClass)) pivot.push_back(b);
    // The zero bytes give the reader something to read past the class id, so that the file is
    // refused for its class and not for being short.
    pivot.resize(pivot.size() + 200, 0);
    PrintCapture capture;
    EXPECT_EQ(Model::Load(SaveBytes("pivot.ser", pivot)), nullptr);
    // Three bytes do not even fill the first int of the header.
    EXPECT_EQ(Model::Load(SaveBytes("short.ser", {1, 2, 3})), nullptr);
}

TEST_F(ModelFile, LoadAnimationAppendsAndKeepsEarlierSequences)
{
    Save("arm.mdl", MW::Arm(5));
    Model* model = Model::Load(folder + "/arm.mdl");
    ASSERT_NE(model, nullptr);
    Bone* fore = model->GetBone(1);
    const int before = fore->GetAnimationLength(1, false);
    // The arm's 2 sequences are appended to the 2 already there. The result, 3, is the index of
    // the last of the 4.
    EXPECT_EQ(model->LoadAnimation(folder + "/arm.mdl"), 3);
    EXPECT_EQ(model->CountAnimations(), 4);
    EXPECT_EQ(model->GetAnimationSequenceName(2), "wave");
    // Nothing that existed before the load is emptied.
    EXPECT_EQ(fore->GetAnimationLength(1, false), before);
    EXPECT_EQ(model->GetAnimationLength(1), 2);
    // The appended "rest" is index 3 and keeps its own 2 frames on the bone too.
    EXPECT_EQ(fore->GetAnimationLength(3, false), 2);
    // A file that cannot be loaded gives -1, which is no valid sequence index.
    EXPECT_EQ(model->LoadAnimation(folder + "/absent.mdl"), -1);
    model->Release();
}

TEST_F(ModelFile, ShapeFileBesideTheModelGivesItsShape)
{
    // The driver has to be registered before the first shape is made, both here and when the
    // loader reads the shape file.
    BulletPhysicsDriver::Register();
    const std::string path = Save("crate.mdl", QuadFile());
    Shape* box = Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2);
    ASSERT_NE(box, nullptr);
    // The file has the model's name with another extension and must exist before the load. The
    // quad itself has no collision child, so a box can come only from here.
    ASSERT_TRUE(box->Save(folder + "/crate.phy"));
    box->Release();
    Model* model = Model::Load(path);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetShape(), nullptr);
    EXPECT_EQ(model->GetShape()->kind, Shape::BoxKind);
    model->Release();
}

namespace
{
    // A cube of the given edge around (x, 0, 0) as one surface of 8 corners.
    void AddCubeSurface(MW::Chunk& model, float x, float edge)
    {
        MW::Chunk& surface = model.Add(MW::SurfaceChunk);
        const float h = edge / 2;
        std::vector<float> positions;
        // Bits 0, 1 and 2 of i choose the side in x, y and z. For i = 5, x = 20 and edge 2 the
        // corner is (21, -1, 1).
        for (int i = 0; i < 8; ++i) positions.insert(positions.end(), {x + (i & 1 ? h : -h), i & 2 ? h : -h, i & 4 ? h : -h});
        MW::AddFloats(surface, MW::PositionKind, 3, positions);
        // Two triangles for each of the 6 faces, 36 indices in all. The numbers follow the bit
        // order above, so changing that order would break the faces.
        MW::AddIndices(surface, {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
    }

    // One triangle from (19, -1, 0) to (21, 1, 0) as a surface of 3 corners.
    void AddTriangleSurface(MW::Chunk& model)
    {
        MW::Chunk& surface = model.Add(MW::SurfaceChunk);
        // All three corners have z = 0, so the triangle is flat and encloses no volume, while it
        // covers the same x range as the cube.
        MW::AddFloats(surface, MW::PositionKind, 3, {19, -1, 0, 21, -1, 0, 20, 1, 0});
        MW::AddIndices(surface, {0, 1, 2});
    }

    // A 10 x 10 plate round the origin with a child of the name given that
    // holds a cube of edge 2 at x = 20, or one triangle as wide.
    MW::Chunk PlateWithChild(const std::string& childname, bool triangle = false)
    {
        MW::Chunk root = MW::Root(2);
        MW::Chunk& plate = MW::AddModel(root);
        MW::AddProperties(plate, {{"name", "plate"}});
        // The plate spans x from -5 to 5, well clear of the child at 19 to 21, so a shape's bounds
        // tell which of the two it was built from.
        MW::AddQuadSurface(plate, 10.0f);
        MW::Chunk& child = MW::AddModel(plate);
        MW::AddProperties(child, {{"name", childname}});
        if (triangle)
            AddTriangleSurface(child);
        else
            AddCubeSurface(child, 20.0f, 2.0f);
        return root;
    }
}

// The model's shape comes from its collision children alone: a hull per
// child (one polygon mesh after a "collisionmesh" node, which holds a single
// triangle too; a hull needs some volume), and those children are not drawn.
// A model without one gets no shape from the file.
TEST_F(ModelFile, CollisionChildrenGiveTheShapeAndAreHidden)
{
    BulletPhysicsDriver::Register();
    // A child's name and geometry, with what they must lead to: whether the child is hidden, and
    // the kind of the model's shape, NoKind standing for no shape at all.
    struct Case
    {
        const char* child;
        bool triangle;
        bool hidden;
        int kind;
    };
    // Case does not matter in the names, and more may follow "collision". A lone triangle named
    // "collision" is still hidden, although no hull can be made of it.
    const Case cases[] = {{"collision", false, true, Shape::ConvexHullKind},
                          {"CollisionHull2", false, true, Shape::ConvexHullKind},
                          {"CollisionMesh", false, true, Shape::PolyMeshKind},
                          {"CollisionMesh", true, true, Shape::PolyMeshKind},
                          {"collision", true, true, Shape::NoKind},
                          {"wheel", false, false, Shape::NoKind}};
    for (const Case& c : cases)
    {
        const std::string label = std::string(c.child) + (c.triangle ? " triangle" : " cube");
        SCOPED_TRACE(label);
        const std::string path =
            Save(std::string("plate_") + c.child + (c.triangle ? "_3" : "") + ".mdl", PlateWithChild(c.child, c.triangle));
        Model* model = Model::Load(path);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->CountChildren(), 1);
        Entity* child = model->GetChild(0);
        // Hiding the child must not spread to the model that holds it.
        EXPECT_FALSE(model->Hidden());
        EXPECT_EQ(child->Hidden(), c.hidden);
        Shape* shape = model->GetShape();
        if (c.kind == Shape::NoKind)
        {
            EXPECT_EQ(shape, nullptr);
            model->Release();
            // The remaining checks read the shape, so a case without one has to leave here, after
            // its release.
            continue;
        }
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->kind, c.kind);
        EXPECT_EQ(shape->CountSubShapes(), 1);
        // The child is centred at x = 20 with half its width 1, hence 19 to 21. Had the plate been
        // included, the minimum would be near -5.
        EXPECT_NEAR(shape->bounds.min.x, 19.0f, 0.05f);
        EXPECT_NEAR(shape->bounds.max.x, 21.0f, 0.05f);
        model->Release();
    }
}

TEST_F(ModelFile, ModelAssetsAreNotCopied)
{
    Model* model = Model::Load(Save("quad.mdl", QuadFile()));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->factory, nullptr);
    EXPECT_EQ(model->factory->Copy(), nullptr);
    model->Release();
}

// Bone -1 means "no index": the bone loads and stands in no bone list. Ids a
// vertex byte can name load at their index; past that the file is refused.
TEST_F(ModelFile, BoneIdsFromMinusOneToAByte)
{
    struct Case
    {
        int id;
        bool loads;
        // The list is indexed by bone id, so its length is the highest id plus one: a single bone
        // with id 255 makes 256 entries.
        size_t listsize;
    };
    const Case cases[] = {{-1, true, 0u}, {0, true, 1u}, {255, true, 256u}, {256, false, 0u}};
    for (const Case& c : cases)
    {
        MW::Chunk root = MW::Root(2);
        MW::Chunk& model = MW::AddModel(root);
        MW::AddProperties(MW::AddBone(model, c.id), {{"name", "joint"}});
        const std::string path = Save("bone" + std::to_string(c.id) + ".mdl", root);
        PrintCapture capture;
        Model* m = Model::Load(path);
        ASSERT_EQ(m != nullptr, c.loads) << c.id << capture.Errors();
        // For id 256 null is the expected result, already checked above, and there is nothing
        // further to look at.
        if (m == nullptr) continue;
        EXPECT_EQ(capture.Errors(), "") << c.id;
        Bone* joint = dynamic_cast<Bone*>(m->FindChild("joint"));
        ASSERT_NE(joint, nullptr) << c.id;
        EXPECT_EQ(joint->boneid, c.id);
        // A model whose only bone has no index may have no extras at all, which counts as an empty
        // list.
        const size_t size = m->extras != nullptr ? m->extras->bones.size() : 0u;
        EXPECT_EQ(size, c.listsize) << c.id;
        // For -1 there is no entry to compare with; that bone is reachable only as a child by
        // name.
        if (c.id >= 0)
        {
            EXPECT_EQ(m->GetBone(c.id), joint);
        }
        m->Release();
    }
}

// A refused root id or version fails the load with the load's own line only.
TEST_F(ModelFile, RefusedRootSaysNothingOfItsOwn)
{
    MW::Chunk wrongid = QuadFile();
    wrongid.id = 9;
    // Built by a lambda called on the spot, so that the chunk can be const although it takes two
    // steps to make.
    const MW::Chunk version3 = [] {
        MW::Chunk root = MW::Root(3);
        MW::AddModel(root);
        return root;
    }();
    const std::pair<const char*, const MW::Chunk*> cases[] = {{"wrongid.mdl", &wrongid}, {"version3.mdl", &version3}};
    for (const auto& c : cases)
    {
        // The engine prints the resolved path, so the expected lines are built from that as well.
        const std::string path = FileSystem::RealPath(Save(c.first, *c.second));
        PrintCapture capture;
        EXPECT_EQ(Model::Load(path), nullptr) << c.first;
        const std::vector<std::string> expected = {"Loading model \"" + path + "\"", "Deleting model \"" + path + "\"",
                                                   "Error: Failed to load model \"" + path + "\"."};
        // The whole output is compared, not just its end, so an additional line of any kind fails
        // the test.
        EXPECT_EQ(capture.lines(), expected) << c.first;
    }
}

// The shapes built for the asset on request are handed to those that ask:
// the source model keeps its own (none, or its collision children's), which
// every later instance of the file takes.
TEST_F(ModelFile, RequestedShapesStayOffLaterInstances)
{
    BulletPhysicsDriver::Register();
    struct Case
    {
        std::string file;
        MW::Chunk content;
        // The kind of shape that the file gives by itself, which must be the same before and after
        // a request.
        int ownkind;
    };
    const Case cases[] = {{"plain.mdl", PlateWithChild("wheel"), Shape::NoKind},
                          {"hulled.mdl", PlateWithChild("collision"), Shape::ConvexHullKind}};
    for (const Case& c : cases)
    {
        const std::string path = Save(c.file, c.content);
        // False asks for a polygon mesh and true for convex hulls.
        for (const bool hulls : {false, true})
        {
            Model* first = Model::Load(path);
            ASSERT_NE(first, nullptr) << c.file;
            Shape* own = first->GetShape();
            Shape* asked = first->GetFileShape(hulls);
            ASSERT_NE(asked, nullptr) << c.file << hulls;
            EXPECT_EQ(asked->kind, hulls ? Shape::ConvexHullKind : Shape::PolyMeshKind) << c.file;
            // With "hulled.mdl" both may be hulls, so the objects are compared as well as the
            // kinds: a request must not hand out the model's own shape.
            EXPECT_NE(asked, own) << c.file;
            // The requested shape belongs to the caller and is released here; own is only borrowed
            // from first and is not.
            asked->Release();
            // first is still alive, so this load takes the same factory. A requested shape left on
            // the source model would show up in later.
            Model* later = Model::Load(path);
            ASSERT_NE(later, nullptr) << c.file;
            EXPECT_EQ(later->factory, first->factory);
            const int kind = later->GetShape() != nullptr ? later->GetShape()->kind : Shape::NoKind;
            EXPECT_EQ(kind, c.ownkind) << c.file << " hulls " << hulls;
            later->Release();
            first->Release();
        }
    }
}

namespace
{
    // A model serialized as a ".ser" file holds: an int, the version, the
    // model's class id and its record.
    std::vector<unsigned char> SerializedFile(Model* model)
    {
        Bank* bank = Bank::Create(0);
        BankStream* out = BankStream::Create(bank, false);
        // These three ints make the 12 bytes that the offsets in the record test count on.
        out->WriteInt(0);
        out->WriteInt(1);
        out->WriteInt(model->GetClass());
        model->Serialize(out);
        std::vector<unsigned char> bytes(bank->GetBuffer(), bank->GetBuffer() + bank->GetSize());
        out->Release();
        bank->Release();
        return bytes;
    }

    // Overwrites four bytes in place. The vector must already reach to at + 4, which is not
    // checked.
    void PutInt(std::vector<unsigned char>& bytes, size_t at, int v) { std::memcpy(&bytes[at], &v, 4); }

    void AppendInt(std::vector<unsigned char>& bytes, int v)
    {
        bytes.resize(bytes.size() + 4);
        PutInt(bytes, bytes.size() - 4, v);
    }

    // A chain of empty models, depth deep below the top.
    Model* Chain(int depth)
    {
        // Only the top is returned, and depth does not count it: Chain(8) makes nine models, with
        // the last one eight levels down.
        Model* top = Model::Create();
        Entity* at = top;
        for (int i = 0; i < depth; ++i) at = Model::Create(at);
        return top;
    }
}

// Every record of a serialized model is the file's: a record that cannot be
// read refuses the load with its one line and frees what was made, and the
// game goes on.
TEST_F(ModelFile, SerializedRecordsAreRefusedNotFatal)
{
    Model* empty = Model::Create();
    const std::vector<unsigned char> leaf = SerializedFile(empty);
    empty->Release();
    // The header, the class id, the entity part, no surfaces, no children.
    const size_t entitypart = leaf.size() - 12 - 8;
    Model* quad = Model::Load(Save("quad.mdl", QuadFile()));
    ASSERT_NE(quad, nullptr);
    const std::vector<unsigned char> quadbytes = SerializedFile(quad);
    quad->Release();
    Model* shallow = Chain(8);
    const std::vector<unsigned char> chain8 = SerializedFile(shallow);
    shallow->Release();
    // One level more than a record may nest, so the writer still has to produce it while the
    // reader must refuse it.
    Model* deep = Chain(Object::MaxRecordDepth + 1);
    const std::vector<unsigned char> chaindeep = SerializedFile(deep);
    deep->Release();

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* error;   // null: the file loads
    };
    std::vector<Case> cases;
    cases.push_back({"a chain of children", chain8, nullptr});
    {
        std::vector<unsigned char> b = leaf;
        // The child count is the last int of a childless record. Set to 1, it makes the reader
        // take the int appended next as the child's class id.
        PutInt(b, b.size() - 4, 1);
        AppendInt(b, 99);
        // Zero bytes after the id keep the file from ending early, so the class id is what gets
        // refused.
        b.resize(b.size() + 200, 0);
        cases.push_back({"child of class 99", b, "Error: Invalid class id 99"});
    }
    {
        std::vector<unsigned char> b = leaf;
        PutInt(b, b.size() - 4, -1);
        cases.push_back({"negative child count", b, "Error: Invalid child count -1."});
    }
    {
        std::vector<unsigned char> b = leaf;
        // The surface count stands just before the child count, hence 8 bytes from the end.
        PutInt(b, b.size() - 8, -3);
        cases.push_back({"negative surface count", b, "Error: Invalid surface count -3."});
    }
    {
        std::vector<unsigned char> b = quadbytes;
        // After the header and the entity part comes the surface count, and 4 bytes further the
        // first int of the surface's record, its array count. This holds as long as the quad's
        // entity part is as long as the empty model's.
        PutInt(b, 12 + entitypart + 4, 99);
        cases.push_back({"surface of 99 arrays", b, "Error: Invalid vertex array count in surface record."});
    }
    cases.push_back({"nested past the limit", chaindeep, "Error: Entity records are nested too deeply."});
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string path = FileSystem::RealPath(SaveBytes("record" + std::to_string(n++) + ".ser", c.bytes));
        PrintCapture capture;
        Model* model = Model::Load(path);
        if (c.error == nullptr)
        {
            ASSERT_NE(model, nullptr) << c.name << capture.Errors();
            int depth = 0;
            // Follows the only child down to the leaf and counts the steps; the 8 expected is what
            // Chain(8) was given.
            for (Entity* e = model; e->CountChildren() == 1; e = e->GetChild(0)) ++depth;
            EXPECT_EQ(depth, 8) << c.name;
            model->Release();
            continue;
        }
        EXPECT_EQ(model, nullptr) << c.name;
        if (model != nullptr) model->Release();
        // The errors must be exactly two lines, the record's own and the load's, so a fault
        // reported twice on the way out would fail here.
        EXPECT_EQ(capture.Errors(), std::string(c.error) + "\nError: Failed to load model \"" + path + "\".\n")
            << c.name;
        EXPECT_EQ(TestGLDriver()->FindAsset(Asset::MakeKey(path, 0), 0), nullptr) << c.name;
    }
}
