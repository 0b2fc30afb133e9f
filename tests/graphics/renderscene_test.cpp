// Whole frames through World::Render with the starter's shaders: a lit box on
// a floor under a shadow-casting sun, and the reach of point and spot lights,
// checked by sampled pixels and against a kept reference picture; and how many
// draws the frame makes of instanced boxes and of boxes with own materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "drivers/opengl/openglbatch.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "entities/camera.h"
#include "entities/directionallight.h"
#include "entities/emitter.h"
#include "entities/particleemitterservice.h"
#include "entities/light.h"
#include "entities/model.h"
#include "entities/pointlight.h"
#include "entities/spotlight.h"
#include "graphics/batch.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "physics/shape.h"
#include "support/tgaimage.h"
#include "math/transform.h"
#include "scene/emitterservice.h"
#include "scene/world.h"
#include "support/starterdir.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    // Reference pictures: see tests/images/README.md for the rule and the
    // regeneration switch.
    constexpr int ImageTolerance = 12;           // per channel, of 255
    constexpr double ImageMaxDiffering = 0.01;   // fraction of the pixels

    std::string ImagesDir()
    {
        std::string root = StarterDir();
        const std::string tail = "/starter";
        if (root.size() >= tail.size() && root.compare(root.size() - tail.size(), tail.size(), tail) == 0)
            root.erase(root.size() - tail.size());
        else
            root = "..";   // the bare fallback: the tests run inside the starter
        return root + "/tests/images";
    }

    int Brightness(const uint8_t* p) { return int(p[0]) + int(p[1]) + int(p[2]); }

    std::string Describe(const uint8_t* p)
    {
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
    }

    // A window of W x H with its context, the starter as working folder (the
    // driver loads its shaders by relative path), a world and a camera above
    // and behind the origin looking down at it across a grey floor whose top
    // is y = 0. Every frame is read back with rows from the top, as
    // Camera::Project counts them.
    class RenderScene : public GLStarterTest
    {
    protected:
        static constexpr int W = 160;
        static constexpr int H = 120;
        static constexpr float Ambient = 0.25f;

        void SetUp() override
        {
            GLStarterTest::SetUp();
            if (IsSkipped() || HasFatalFailure()) return;
            GraphicsDriver::SetCurrent(gl);
            window = Window::Create("renderscene", 0, 0, W, H, Window::Titlebar);
            ASSERT_NE(window, nullptr);
            context = Context::Create(window, 0);
            ASSERT_NE(context, nullptr);
            ASSERT_EQ(context->GetWidth(), W);
            ASSERT_EQ(context->GetHeight(), H);
            // Bodies need the world's simulation, made with the world.
            BulletPhysicsDriver::Register();
            world = World::Create();
            ASSERT_NE(world, nullptr);
            World::SetCurrent(world);
            world->SetAmbientLight(Ambient);
            camera = Keep(Camera::Create());
            ASSERT_NE(camera, nullptr);
            camera->SetClearColor(Sky[0] / 255.0f, Sky[1] / 255.0f, Sky[2] / 255.0f, 1.0f);
            camera->SetPosition(0.0f, 4.5f, -5.5f);
            camera->SetRotation(35.0f, 0.0f, 0.0f);
            Model* floor = Keep(Model::Box(12.0f, 1.0f, 12.0f));
            ASSERT_NE(floor, nullptr);
            floor->SetPosition(0.0f, -0.5f, 0.0f);
            floor->SetColor(0.8f, 0.8f, 0.8f);
            floor->SetShadowMode(Light::Dynamic);
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            // Entities first: they hold surfaces and lights hold shadow maps.
            for (auto it = entities.rbegin(); it != entities.rend(); ++it) (*it)->Release();
            entities.clear();
            if (world != nullptr) world->Release();
            if (context != nullptr) context->Release();
            if (window != nullptr) window->Release();
            GLStarterTest::TearDown();
        }

        template <class T>
        T* Keep(T* entity)
        {
            if (entity != nullptr) entities.push_back(entity);
            return entity;
        }

        // The box of the lit-box scene: 2 units, standing on the floor.
        Model* AddBox()
        {
            Model* box = Keep(Model::Box(2.0f));
            if (box == nullptr) return nullptr;
            box->SetPosition(0.0f, 1.0f, 0.0f);
            box->SetColor(0.9f, 0.6f, 0.3f);
            box->SetShadowMode(Light::Dynamic);
            return box;
        }

        // A sun from above the camera's left shoulder: the box's shadow falls
        // to the right of it and back, on the floor in the camera's view.
        DirectionalLight* AddSun()
        {
            DirectionalLight* sun = Keep(DirectionalLight::Create());
            if (sun == nullptr) return nullptr;
            sun->SetRotation(40.0f, 60.0f, 0.0f);
            sun->SetShadowMode(Light::Dynamic);
            return sun;
        }

        TgaImage Frame()
        {
            context->Enable();
            world->Render();
            std::vector<uint8_t> rgba(size_t(W) * H * 4);
            context->GetPixels(reinterpret_cast<char*>(rgba.data()), Buffer::Color);
            return TgaFromRgba(rgba, W, H);
        }

        // The pixel where a world point lands; fails the test when it is off
        // the picture, so a sample never silently reads the wrong place.
        const uint8_t* Sample(const TgaImage& image, const Vec3& point, const char* what)
        {
            context->Enable();
            const Vec3 p = camera->Project(point);
            const int x = int(p.x);
            const int y = int(p.y);
            const bool inside = p.z > 0.0f && x >= 0 && y >= 0 && x < W && y < H;
            EXPECT_TRUE(inside) << what << " lands at " << p.x << ", " << p.y << " (depth " << p.z << ")";
            static const uint8_t none[3] = {0, 0, 0};
            return inside ? image.At(x, y) : none;
        }

        // Writes the expected picture when asked to; otherwise compares and,
        // on a mismatch, leaves the actual picture beside the expected one.
        void ExpectMatchesImage(const TgaImage& actual, const std::string& name)
        {
            const std::string expected = ImagesDir() + "/" + name + ".tga";
            const std::string written = ImagesDir() + "/" + name + ".actual.tga";
            if (std::getenv("ORVANE_UPDATE_IMAGES") != nullptr)
            {
                // A frame that fails the checks above would make a wrong
                // reference.
                if (HasFailure())
                {
                    WriteTga(written, actual);
                    ADD_FAILURE() << "not kept as " << expected << ": the frame fails the checks above; it was "
                                  << "written to " << written;
                    return;
                }
                ASSERT_TRUE(WriteTga(expected, actual)) << "cannot write " << expected;
                std::remove(written.c_str());
                return;
            }
            TgaImage kept;
            std::string error;
            if (!ReadTga(expected, kept, error))
            {
                WriteTga(written, actual);
                ADD_FAILURE() << error << " The frame was written to " << written
                              << "; run with ORVANE_UPDATE_IMAGES=1 to keep it as the expected picture.";
                return;
            }
            const TgaDifference difference = CompareTga(kept, actual, ImageTolerance);
            if (kept.width == actual.width && kept.height == actual.height &&
                difference.Fraction(kept) <= ImageMaxDiffering)
            {
                std::remove(written.c_str());
                return;
            }
            WriteTga(written, actual);
            ADD_FAILURE() << "the frame differs from " << expected << ": " << difference.differing << " of "
                          << kept.width * kept.height << " pixels off by more than " << ImageTolerance
                          << " (largest " << difference.largest << "), sizes " << kept.width << "x" << kept.height
                          << " and " << actual.width << "x" << actual.height << "; actual frame written to "
                          << written;
        }

        static constexpr uint8_t Sky[3] = {64, 128, 191};

        Window* window = nullptr;
        Context* context = nullptr;
        World* world = nullptr;
        Camera* camera = nullptr;
        std::vector<Entity*> entities;
    };

    constexpr uint8_t RenderScene::Sky[3];

    void ExpectNearColour(const uint8_t* got, const uint8_t* want, int tolerance, const std::string& what)
    {
        SCOPED_TRACE(what + ": got " + Describe(got) + ", expected " + Describe(want));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(got[c]), int(want[c]), tolerance);
    }
}

// The sun lights the box's top and the open floor; the floor where the box
// stands between it and the sun keeps only the ambient term; above the floor's
// far edge the clear colour shows.
TEST_F(RenderScene, LitBoxCastsItsShadowOnTheFloor)
{
    ASSERT_NE(AddBox(), nullptr);
    DirectionalLight* sun = AddSun();
    ASSERT_NE(sun, nullptr);
    const Vec3 towards = Transform::Normal(Vec3(0.0f, 0.0f, 1.0f), sun, nullptr);
    ASSERT_LT(towards.y, -0.3f) << "the sun must shine downwards";

    // Follow rays of the sun through the inside of the box down to the floor:
    // those floor points are deep in the shadow, one near the box and one near
    // the far end of the shadow. The floor in front of the box and the box's
    // top are in the open, all of them evenly lit (a darker pixel among them
    // is the surface shadowing itself).
    auto shadowof = [&towards](const Vec3& core) {
        const float t = -core.y / towards.y;
        return Vec3(core.x + towards.x * t, 0.0f, core.z + towards.z * t);
    };
    const std::vector<Vec3> shadowed = {shadowof(Vec3(0.0f, 1.4f, 0.0f)), shadowof(Vec3(0.2f, 1.8f, 0.2f))};
    for (const Vec3& p : shadowed)
        ASSERT_TRUE(std::abs(p.x) > 1.2f || std::abs(p.z) > 1.2f) << "the sample must lie beside the box";
    std::vector<Vec3> open = {Vec3(-shadowed[0].x, 0.0f, -shadowed[0].z)};
    for (float x = -3.0f; x <= 3.0f; x += 0.75f)
    {
        open.push_back(Vec3(x, 0.0f, -2.0f));
        open.push_back(Vec3(x, 0.0f, -3.0f));
    }
    std::vector<Vec3> top;
    for (float x = -0.6f; x <= 0.6f; x += 0.4f)
        for (float z = -0.6f; z <= 0.6f; z += 0.4f) top.push_back(Vec3(x, 2.0f, z));

    const TgaImage image = Frame();
    // The brightest of the shadowed and the darkest of the lit samples.
    int dark = 0;
    std::string darkest;
    for (const Vec3& p : shadowed)
    {
        const uint8_t* pixel = Sample(image, p, "shadowed floor");
        if (Brightness(pixel) >= dark) darkest = Describe(pixel);
        dark = std::max(dark, Brightness(pixel));
        // The shadow keeps the ambient term: darker, not black.
        EXPECT_GT(Brightness(pixel), 30) << "shadowed floor " << Describe(pixel);
    }
    for (const auto& group : {std::make_pair("open floor", &open), std::make_pair("top face", &top)})
    {
        for (const Vec3& p : *group.second)
        {
            const uint8_t* pixel = Sample(image, p, group.first);
            EXPECT_GT(Brightness(pixel), dark + 60) << group.first << " at " << p.x << ", " << p.z << ": "
                                                    << Describe(pixel) << ", shadowed floor " << darkest;
        }
    }
    // Straight ahead at the camera's height, far beyond the floor.
    ExpectNearColour(Sample(image, Vec3(0.0f, 4.5f, 200.0f), "background"), Sky, 3, "background");
    ExpectMatchesImage(image, "litbox");
}

// Point and spot lights reach only their volume: a floor pixel inside is
// lit above the ambient level, pixels outside (beyond the range, just beyond
// it, or outside the cone) stay exactly as the frame without the light.
TEST_F(RenderScene, PointAndSpotLightsLightOnlyTheirRange)
{
    struct Case
    {
        const char* name;
        bool spot;
        Vec3 position;
        Vec3 inside;
        std::vector<Vec3> outside;
    };
    const std::vector<Case> cases = {
        // Range 3 about (0, 1.5, 0): the floor is lit within 2.6 of the origin.
        {"point", false, Vec3(0.0f, 1.5f, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
         {Vec3(2.9f, 0.0f, 0.0f), Vec3(-4.0f, 0.0f, 2.0f), Vec3(0.0f, 0.0f, 3.5f)}},
        // Straight down from 4 up, outer angle 30: the floor is lit within 2.3.
        {"spot", true, Vec3(0.0f, 4.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
         {Vec3(3.2f, 0.0f, 0.0f), Vec3(-3.5f, 0.0f, 1.0f), Vec3(0.0f, 0.0f, 3.5f)}},
    };
    const TgaImage ambient = Frame();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = nullptr;
        if (c.spot)
        {
            SpotLight* spot = SpotLight::Create();
            ASSERT_NE(spot, nullptr);
            spot->SetConeAngles(30.0f, 25.0f);
            spot->SetRange(8.0f);
            spot->SetRotation(90.0f, 0.0f, 0.0f);
            light = spot;
        }
        else
        {
            PointLight* point = PointLight::Create();
            ASSERT_NE(point, nullptr);
            point->SetRange(3.0f);
            light = point;
        }
        light->SetPosition(c.position);
        light->SetShadowMode(0);
        const TgaImage image = Frame();
        const uint8_t* before = Sample(ambient, c.inside, "inside, without the light");
        const uint8_t* after = Sample(image, c.inside, "inside");
        EXPECT_GT(Brightness(after), Brightness(before) + 60)
            << "inside " << Describe(after) << ", ambient " << Describe(before);
        for (const Vec3& point : c.outside)
        {
            const std::string where =
                "outside at " + std::to_string(point.x) + ", " + std::to_string(point.z);
            ExpectNearColour(Sample(image, point, where.c_str()), Sample(ambient, point, where.c_str()), 2, where);
        }
        light->Release();
    }
}

// Through the whole frame, instances of one model go to the GPU as one batch
// in draws of up to 256, and boxes with their own materials one draw each.
TEST_F(RenderScene, InstancesDrawInChunksOf256AndOwnMaterialsEachAlone)
{
    struct Case
    {
        const char* name;
        bool ownmaterials;
        int batches;   // the floor's one included
        int draws;
    };
    const std::vector<Case> cases = {{"instanced", false, 2, 3}, {"own materials", true, 601, 600}};
    constexpr int Count = 600;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Model*> boxes;
        std::vector<Material*> materials;
        for (int i = 0; i < Count; ++i)
        {
            Model* box = c.ownmaterials || boxes.empty() ? Model::Box(0.08f) : dynamic_cast<Model*>(boxes[0]->Instance());
            ASSERT_NE(box, nullptr);
            boxes.push_back(box);
            box->SetPosition(-1.5f + 0.1f * float(i % 30), 0.04f, -1.0f + 0.1f * float(i / 30));
            if (!c.ownmaterials) continue;
            Material* material = Material::Create();
            ASSERT_NE(material, nullptr);
            box->SetMaterial(material);
            materials.push_back(material);
        }
        std::vector<OpenGLBatch*> batches;
        for (Model* box : boxes)
        {
            auto* batch = dynamic_cast<OpenGLBatch*>(box->surfaces.at(0)->batches[0]);
            ASSERT_NE(batch, nullptr);
            if (batches.empty() || batches.back() != batch) batches.push_back(batch);
        }
        auto draws = [&batches]() {
            int total = 0;
            for (OpenGLBatch* batch : batches) total += batch->drawcalls;
            return total;
        };
        const int before = draws();
        Frame();
        EXPECT_EQ(world->batches, c.batches);
        EXPECT_EQ(draws() - before, c.draws);
        for (Model* box : boxes) box->Release();
        for (Material* material : materials) material->Release();
    }
}

// The physics debug view outlines each body's collision shape where the body
// stands: orange while it is awake, pale blue once it sleeps; nothing of the
// kind shows with the view off. The boxes are dark grey, so an outline's
// colour can only come from the outline.
TEST_F(RenderScene, PhysicsDebugViewOutlinesBodiesByTheirState)
{
    struct Body
    {
        float x;
        bool asleep;
    };
    const Body bodies[2] = {{-2.0f, false}, {2.0f, true}};
    for (const Body& b : bodies)
    {
        Model* box = Keep(Model::Box(1.5f));
        ASSERT_NE(box, nullptr);
        box->SetPosition(b.x, 0.75f, 0.0f);
        box->SetColor(0.3f, 0.3f, 0.3f);
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 1.5f, 1.5f, 1.5f);
        ASSERT_NE(shape, nullptr);
        box->SetShape(shape);
        shape->Release();
        box->SetMass(1.0f);
        auto* body = dynamic_cast<BulletBody*>(box->body);
        ASSERT_NE(body, nullptr);
        ASSERT_NE(body->GetRigidBody(), nullptr);
        if (b.asleep) body->GetRigidBody()->setActivationState(ISLAND_SLEEPING);
    }
    // Pixels of a hue left of the picture's middle and right of it. Thin
    // lines blend with what lies under them, so hues are told apart rather
    // than exact colours: orange has red over green over blue, pale blue has
    // equal red and green well under blue (the sky's green is not its red).
    struct Count
    {
        int left = 0, right = 0;
    };
    auto orangeish = [](const uint8_t* p) { return p[0] > 2 * p[2] + 40 && p[1] * 3 > p[0] && p[1] * 4 < p[0] * 3; };
    auto paleblueish = [](const uint8_t* p) { return std::abs(p[0] - p[1]) < 12 && p[2] > p[0] + p[0] / 3 + 20; };
    auto count = [](const TgaImage& image, auto matches) {
        Count c;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (matches(image.At(x, y))) (x < W / 2 ? c.left : c.right)++;
        return c;
    };
    const TgaImage off = Frame();
    const Count orangeoff = count(off, orangeish), blueoff = count(off, paleblueish);
    EXPECT_EQ(orangeoff.left + orangeoff.right, 0);
    EXPECT_EQ(blueoff.left + blueoff.right, 0);

    camera->SetDebugPhysicsMode(true);
    const TgaImage on = Frame();
    const Count orange = count(on, orangeish), blue = count(on, paleblueish);
    EXPECT_GT(orange.left, 40) << "the awake body shows no orange outline";
    EXPECT_EQ(orange.right, 0);
    EXPECT_GT(blue.right, 40) << "the sleeping body shows no pale blue outline";
    EXPECT_EQ(blue.left, 0);
}

// With motion blur on, what a camera's walk batches for an entity carries
// that entity's matrix of the previous frame: the particle quads of an
// emitter and the outline of a body's shape as much as a model.
TEST_F(RenderScene, BatchedEntitiesRecordTheirPreviousMatrixForMotionBlur)
{
    ParticleEmitterService::Install();
    camera->SetMotionBlurMode(true);
    camera->SetDebugPhysicsMode(true);
    Model* box = Keep(Model::Box(1.0f));
    ASSERT_NE(box, nullptr);
    Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(shape, nullptr);
    box->SetShape(shape);
    shape->Release();
    box->SetMass(1.0f);
    ASSERT_NE(box->body, nullptr);
    Emitter* emitter = Keep(Emitter::Create(4));
    ASSERT_NE(emitter, nullptr);
    Material* unsorted = Material::Create();
    ASSERT_NE(unsorted, nullptr);
    unsorted->SetSortMode(false);
    emitter->SetMaterial(unsorted);
    unsorted->Release();

    struct Case
    {
        const char* name;
        Entity* entity;
        std::function<Batch*()> draw;
    };
    const Case cases[] = {
        {"emitter", emitter,
         [&] {
             emitter->Draw(camera, false, false);
             return emitter->surface->batches[0];
         }},
        {"physics outline", box,
         [&] {
             camera->DrawPhysicsShape(box);
             return box->body->shape->GetDebugSurface(1)->batches[0];
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.entity->prevmat = Mat4();
        c.entity->prevmat[3] = Vec4(3.0f, 4.0f, 5.0f, 1.0f);
        Batch* batch = c.draw();
        ASSERT_NE(batch, nullptr);
        ASSERT_EQ(batch->count, 1);
        EXPECT_TRUE(batch->HasPreviousMatrices());
        ASSERT_GE(batch->previousmatrices.size(), 16u);
        EXPECT_EQ(std::vector<float>(batch->previousmatrices.begin() + 12, batch->previousmatrices.begin() + 16),
                  (std::vector<float>{3.0f, 4.0f, 5.0f, 1.0f}));
        batch->Reset();
    }
    camera->batches.clear();
    EmitterService::SetCurrent(nullptr);
}

// The picture helper the reference comparison stands on: runs and raw spans
// survive the round trip, and damaged files are refused with a message.
TEST(TgaImageFile, RoundTripsAndRefusesDamagedFiles)
{
    std::string folder = testing::TempDir() + "orvane_tgaXXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    // Removed however the test ends.
    struct Remover
    {
        std::string path;
        ~Remover()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remover {folder};
    const std::string dir = folder + "/";
    TgaImage image;
    image.width = 300;   // wider than one packet
    image.height = 3;
    image.rgb.resize(size_t(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
            const bool run = y == 1 || (x / 7) % 2 == 0;
            p[0] = uint8_t(run ? 10 * y : x);
            p[1] = uint8_t(run ? 20 : x * 3);
            p[2] = uint8_t(y);
        }
    const std::string path = dir + "orvane_roundtrip.tga";
    ASSERT_TRUE(WriteTga(path, image));
    TgaImage back;
    std::string error;
    ASSERT_TRUE(ReadTga(path, back, error)) << error;
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.rgb, image.rgb);
    EXPECT_EQ(CompareTga(back, image, 0).differing, 0);

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Damage
    {
        const char* name;
        size_t keep;          // bytes kept
        int offset = -1;      // a byte set to value, or none
        char value = 0;
        const char* message;
    };
    const std::vector<Damage> damages = {
        {"empty", 0, -1, 0, "Truncated picture header"},
        {"header cut", 10, -1, 0, "Truncated picture header"},
        {"data cut", bytes.size() - 5, -1, 0, "Truncated or corrupt picture data"},
        {"colour-mapped type", bytes.size(), 2, 1, "Unsupported picture format"},
        {"16-bit", bytes.size(), 16, 16, "Unsupported picture format"},
        {"zero width", bytes.size(), 12, 0, "Invalid picture size"},
    };
    for (const Damage& d : damages)
    {
        SCOPED_TRACE(d.name);
        std::vector<char> broken(bytes.begin(), bytes.begin() + std::min(d.keep, bytes.size()));
        if (d.offset >= 0)
        {
            broken[size_t(d.offset)] = d.value;
            if (d.offset == 12) broken[13] = 0;
        }
        const std::string bad = dir + "orvane_broken.tga";
        std::ofstream(bad, std::ios::binary | std::ios::trunc).write(broken.data(), std::streamsize(broken.size()));
        TgaImage out;
        std::string message;
        EXPECT_FALSE(ReadTga(bad, out, message));
        EXPECT_NE(message.find(std::string("Error: ") + d.message), std::string::npos) << message;
    }
    EXPECT_FALSE(ReadTga(dir + "orvane_missing.tga", back, error));
    EXPECT_NE(error.find("Error: Failed to open"), std::string::npos) << error;
}
