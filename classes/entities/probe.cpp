/*
 * Gives a world light from its surroundings: it holds a cube map, fills it on request and offers
 * itself to the cameras that light with it. The constructor puts a black cube map into a material
 * and enters the probe in its world's list. Render draws the world six times through a temporary
 * camera, one face at a time, with the shared probelighting switch off. Draw reads the same
 * switch, so no camera collects probes during a capture. The private capturematerial pointer lets
 * the destructor and the copying methods recognise the probe's own material even after the
 * entity's material has changed.
 */
#include "entities/probe.h"

#include <vector>

#include "entities/light.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "scene/world.h"

namespace Orvane
{
    bool Probe::probelighting = true;

    namespace
    {
        // Camera rotation (pitch, yaw, roll) of each cube face.
        const float FaceRotations[6][3] = {
            {0.0f, 90.0f, 0.0f}, {0.0f, -90.0f, 0.0f}, {-90.0f, 0.0f, 0.0f},
            {90.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},   {0.0f, 180.0f, 0.0f},
        };

        // Makes the world current for as long as it lives.
        class CurrentWorld
        {
        public:
            // The old world is read in the initialiser, before the body replaces it, so the
            // destructor can put it back on every way out of the scope.
            explicit CurrentWorld(World* world) : previous(World::GetCurrent()) { World::SetCurrent(world); }
            ~CurrentWorld() { World::SetCurrent(previous); }
            CurrentWorld(const CurrentWorld&) = delete;
            CurrentWorld& operator=(const CurrentWorld&) = delete;

        private:
            World* previous;
        };
    }

    Probe::Probe()
    {
        shadowmode = Light::Static;
        occlusiongroup = EntityQueries;
        occlusionculling = true;
        renderable = true;
        AddRenderableCount(1);
        // Never rendered as a view; culled as a light camera.
        shadowcamera = true;
        classid = ProbeClass;
        color[Diffuse] = Vec4(0.2f, 0.2f, 0.2f, 1.0f);
        color[Specular] = Vec4(0.2f, 0.2f, 0.2f, 1.0f);
        CreateCubeMap();
        if (world != nullptr)
        {
            world->probes.push_front(this);
            // After push_front, begin() is this probe's own entry. Iterators of a std::list stay
            // valid while other entries come and go, so the destructor can erase it without a
            // search.
            probeiterator = world->probes.begin();
            inprobelist = true;
        }
        // Only the local box is set here. Create does the global box and the octree once the
        // parent is known.
        UpdateAABB(LocalAABB);
    }

    Probe::~Probe()
    {
        if (inprobelist && world != nullptr) world->probes.erase(probeiterator);
        inprobelist = false;
        if (capturematerial != nullptr)
        {
            capturematerial->Release();
            capturematerial = nullptr;
        }
    }

    Probe* Probe::Create(Entity* parent)
    {
        Probe* probe = new Probe();
        if (parent != nullptr) probe->SetParent(parent, false);
        probe->UpdateAABB(GlobalAABB);
        probe->UpdateOctreeNode(false);
        return probe;
    }

    void Probe::CreateCubeMap()
    {
        capturematerial = Material::Create();
        HoldMaterial(capturematerial);
        if (material == nullptr) return;
        material->alwaysuseshader = true;
        Texture* cubemap = Texture::CubeMap(CubeMapSize, CubeMapSize, Texture::RGBA, 0, 1, 0);
        if (cubemap == nullptr) return;
        // The first factor is widened to size_t, so the whole product is computed in that type:
        // 128 x 128 x 4 = 65536 bytes. The one buffer serves all six faces.
        const std::vector<unsigned char> black(size_t(CubeMapSize) * CubeMapSize * 4, 0);
        for (int face = 0; face < 6; ++face) cubemap->SetPixels(black.data(), 0, 0, face);
        material->SetTexture(cubemap, 0);
        // The material holds the cube map now.
        cubemap->Release();
    }

    Texture* Probe::GetCubeMap() { return material != nullptr ? material->GetTexture(0) : nullptr; }

    std::string Probe::GetClassName() { return "Probe"; }

    void Probe::UpdateAABB(int flags)
    {
        if ((flags & LocalAABB) != 0)
        {
            localaabb.min = Vec3(-0.5f, -0.5f, -0.5f);
            localaabb.max = Vec3(0.5f, 0.5f, 0.5f);
            localaabb.Update();
            // A handled bit is cleared so that the base class gets only the rest: LocalAABB |
            // GlobalAABB passes on GlobalAABB alone.
            flags &= ~LocalAABB;
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    void Probe::Draw(Entity* cameraentity, bool recursive, bool passflag)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        // Shadow cameras, cameras in another lighting mode and worlds with light quality 0 collect
        // no probes. The base Draw below runs in all these cases too.
        if (probelighting && camera != nullptr && !camera->shadowcamera && camera->lightingmode == 1 &&
            camera->world != nullptr && camera->world->lightquality > 0)
            camera->visibleprobes.push_back(this);
        Entity::Draw(cameraentity, recursive, passflag);
    }

    // The copy shares nothing of the probe's own material, which dies with
    // the probe.
    Entity* Probe::WithoutMaterial(Entity* copy)
    {
        // Only the probe's own material is taken off. A material assigned to the probe later
        // differs from capturematerial and stays on the copy.
        if (copy != nullptr && copy->material == capturematerial) copy->SetMaterial(static_cast<Material*>(nullptr), false);
        return copy;
    }

    Entity* Probe::Copy(bool recursive, bool callstart) { return WithoutMaterial(Camera::Copy(recursive, callstart)); }

    Entity* Probe::Instance(bool recursive, bool callstart)
    {
        return WithoutMaterial(Camera::Instance(recursive, callstart));
    }

    // This and the next three empty overrides replace the camera's versions, so calling them on a
    // probe does nothing.
    void Probe::SetGrid(float, int) {}

    void Probe::DrawDebugPrimitives() {}

    void Probe::DrawEditorGrid() {}

    void Probe::DrawAABB(const AABB&, bool) {}

    void Probe::Render()
    {
        Texture* cubemap = GetCubeMap();
        if (cubemap == nullptr) return;
        // Stays in force to the end of the function, so the previous world returns even when no
        // camera can be made.
        CurrentWorld current(world);
        Camera* camera = Camera::Create(nullptr);
        if (camera == nullptr) return;
        camera->sortbias = false;
        camera->editorselection = false;
        camera->staticonly = true;
        // Six square views of 90 degrees, one along each direction of an axis, meet at their edges
        // and cover all directions without overlap.
        camera->SetFOV(90.0f);
        camera->SetPosition(GetPosition(true), false);
        for (int face = 0; face < 6; ++face)
        {
            camera->SetRenderTarget(cubemap, face);
            camera->SetRotation(FaceRotations[face][0], FaceRotations[face][1], FaceRotations[face][2], false);
            // The old value is saved instead of assuming true, so probe lighting that was switched
            // off stays off after the capture.
            const bool lighting = probelighting;
            probelighting = false;
            camera->Render();
            probelighting = lighting;
        }
        camera->SetProjectionMode(0);
        camera->SetRenderTarget(nullptr, 0);
        camera->ReleaseBuffers();
        camera->Release();
        // The smaller levels are derived from the full-size faces, so this has to wait until all
        // six are drawn.
        cubemap->BuildMipmaps();
    }
}
