/*
 * Turns the debug drawing calls of the navigation library into Surfaces that can be kept and drawn
 * later. begin opens a batch in current, the vertex overloads all feed AddVertex, and end adds the
 * indices that suit the primitive and moves the surface to the list. AddSurface skips the batch
 * and puts an empty surface straight into that list for the caller to fill. The material is shared
 * by these surfaces and loaded on first need.
 */
#include "drivers/recast/recastnavmeshdebugger.h"

#include "graphics/material.h"
#include "graphics/surface.h"

namespace Orvane
{
    RecastNavMeshDebugger::~RecastNavMeshDebugger()
    {
        // An open batch is not in the list yet, so Clear alone would leave its reference behind.
        DropCurrent();
        Clear();
        if (material != nullptr) material->Release();
        material = nullptr;
    }

    void RecastNavMeshDebugger::depthMask(bool) {}

    void RecastNavMeshDebugger::texture(bool) {}

    void RecastNavMeshDebugger::LoadMaterial()
    {
        // A failed load is tried again by the next batch.
        if (material == nullptr) material = Material::Load(MaterialPath, 0);
    }

    void RecastNavMeshDebugger::DropCurrent()
    {
        if (current != nullptr) current->Release();
        current = nullptr;
    }

    void RecastNavMeshDebugger::begin(duDebugDrawPrimitives kind, float)
    {
        // A batch left open is abandoned.
        DropCurrent();
        primitive = kind;
        current = Surface::Create();
        if (current == nullptr) return;
        LoadMaterial();
        // A surface whose material failed to load is still filled and kept, only without one.
        if (material != nullptr) current->SetMaterial(material);
        switch (kind)
        {
        case DU_DRAW_POINTS: current->drawmode = Surface::Points; break;
        case DU_DRAW_LINES: current->drawmode = Surface::Lines; break;
        case DU_DRAW_TRIS:
        case DU_DRAW_QUADS: current->drawmode = Surface::Triangles; break;
        default: break;
        }
    }

    void RecastNavMeshDebugger::AddVertex(float x, float y, float z)
    {
        if (current == nullptr) return;
        current->AddVertex(x, y, z, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    }

    void RecastNavMeshDebugger::vertex(const float* p, unsigned int) { AddVertex(p[0], p[1], p[2]); }

    void RecastNavMeshDebugger::vertex(const float x, const float y, const float z, unsigned int)
    {
        AddVertex(x, y, z);
    }

    void RecastNavMeshDebugger::vertex(const float* p, unsigned int, const float*) { AddVertex(p[0], p[1], p[2]); }

    void RecastNavMeshDebugger::vertex(const float x, const float y, const float z, unsigned int, const float,
                                       const float)
    {
        AddVertex(x, y, z);
    }

    void RecastNavMeshDebugger::end()
    {
        if (current == nullptr) return;
        const int count = current->CountVertices();
        if (primitive == DU_DRAW_POINTS || count == 0)
        {
            DropCurrent();
            return;
        }
        switch (primitive)
        {
        case DU_DRAW_LINES:
            for (int i = 0; i < count; ++i) current->AddIndice(i);
            break;
        case DU_DRAW_TRIS:
            // Vertices left over at the end get no indices: seven vertices make two triangles, and
            // the seventh is unused.
            for (int i = 0; i + 2 < count; i += 3) current->AddTriangle(i, i + 1, i + 2);
            break;
        case DU_DRAW_QUADS:
            for (int i = 0; i + 3 < count; i += 4)
            {
                current->AddTriangle(i, i + 1, i + 2);
                // The second half closes the quad over the shared diagonal: corners 0 1 2 3 give
                // triangles 0 1 2 and 2 3 0.
                current->AddTriangle(i + 2, i + 3, i);
            }
            break;
        default: break;
        }
        current->UpdateAABB();
        // The reference from Create passes to the list, so current is cleared without a Release.
        surfaces.push_back(current);
        current = nullptr;
    }

    void RecastNavMeshDebugger::Clear()
    {
        for (Surface* surface : surfaces) surface->Release();
        surfaces.clear();
    }

    Surface* RecastNavMeshDebugger::AddSurface()
    {
        Surface* surface = Surface::Create();
        if (surface == nullptr) return nullptr;
        LoadMaterial();
        if (material != nullptr) surface->SetMaterial(material);
        // The list holds the only reference taken here; the caller gets a borrowed pointer that
        // lasts until Clear unless it takes its own.
        surfaces.push_back(surface);
        return surface;
    }
}
