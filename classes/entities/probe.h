#pragma once

#include <list>
#include <string>

#include "entities/camera.h"

namespace Orvane
{
    class Material;
    class Texture;

    // A box of image-based lighting: a cube map of the surroundings seen from
    // the probe's position, which the lighting pass samples inside the box.
    // The probe is a camera so that it can capture its own cube map (Render);
    // the world never renders it as a view.
    class Probe : public Camera
    {
    public:
        // Edge length of each face of the cube map.
        static constexpr int CubeMapSize = 128;

        // Whether probes enter the cameras' visible-probe lists. Off while a
        // probe captures, so a probe never lights its own cube map.
        static bool probelighting;

        float aabbpadding = 0.16f;   // the probe shader's "aabbpadding"

        // A new probe in the current world. With a parent the probe keeps its
        // local transform (it moves to the parent).
        static Probe* Create(Entity* parent = nullptr);

        ~Probe() override;

        // The cube map (texture 0 of the probe's material); null without a
        // graphics driver.
        Texture* GetCubeMap();

        // ---- Entity ----
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        void Draw(Entity* camera, bool recursive, bool passflag) override;
        // A copy is a plain camera with the probe's camera settings.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // ---- Camera ----
        void SetGrid(float spacing, int lines) override;
        void DrawDebugPrimitives() override;
        void DrawEditorGrid() override;
        void DrawAABB(const AABB& box, bool wireframe) override;
        // Captures the six faces of the cube map from the probe's position.
        void Render() override;

    protected:
        Probe();

    private:
        std::list<Entity*>::iterator probeiterator;
        bool inprobelist = false;
        // The material made for the cube map, one reference. The entity's
        // material field points at it too, but may be pointed elsewhere.
        Material* capturematerial = nullptr;

        void CreateCubeMap();
        Entity* WithoutMaterial(Entity* copy);
    };
}
