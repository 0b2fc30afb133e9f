#pragma once

#include <DebugDraw.h>

#include <list>

namespace Orvane
{
    class Material;
    class Surface;

    // Keeps what the navigation library's debug drawing draws: every
    // begin … end batch becomes a Surface with the navigation material, kept
    // until Clear. Points batches and empty batches are dropped; colours and
    // widths are not kept (the material colours the mesh).
    class RecastNavMeshDebugger : public duDebugDraw
    {
    public:
        static constexpr const char* MaterialPath = "Materials/Common/NavMesh.mat";

        std::list<Surface*> surfaces;   // oldest first, one reference each
        int primitive = DU_DRAW_TRIS;
        Surface* current = nullptr;
        Material* material = nullptr;   // one reference, loaded by the first batch

        RecastNavMeshDebugger() = default;
        RecastNavMeshDebugger(const RecastNavMeshDebugger&) = delete;
        RecastNavMeshDebugger& operator=(const RecastNavMeshDebugger&) = delete;
        ~RecastNavMeshDebugger() override;

        void depthMask(bool state) override;
        void texture(bool state) override;
        void begin(duDebugDrawPrimitives primitive, float size = 1.0f) override;
        void vertex(const float* position, unsigned int color) override;
        void vertex(const float x, const float y, const float z, unsigned int color) override;
        void vertex(const float* position, unsigned int color, const float* uv) override;
        void vertex(const float x, const float y, const float z, unsigned int color, const float u,
                    const float v) override;
        void end() override;
        // Drops every kept surface.
        virtual void Clear();

        // A new surface with the navigation material (loaded when missing),
        // appended to the list; for the tile records. Null without a driver.
        Surface* AddSurface();

    private:
        void LoadMaterial();
        void AddVertex(float x, float y, float z);
        void DropCurrent();
    };
}
