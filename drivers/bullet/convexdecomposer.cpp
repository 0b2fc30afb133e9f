/*
 * Gathers a model hierarchy's triangles into one surface in the root's space, hands them to HACD
 * and turns each cluster it returns into a surface of its own. Decompose runs the whole path:
 * CollectModel walks the entities, CollectSurface copies their triangles into the collector, and
 * DecomposeSurface does the split. The library reports progress through a plain function, so the
 * caller's function and the cancel flag are kept per thread while a run lasts.
 */
#include "drivers/bullet/convexdecomposer.h"

#include <HACD/hacdHACD.h>
#include <algorithm>
#include <string>

#include "core/asset.h"
#include "entities/model.h"
#include "filesystem/filesystem.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "math/transform.h"

namespace Orvane
{
    namespace
    {
        // The library's progress report carries no context: the run in
        // progress keeps the caller's function here.
        thread_local ConvexDecomposer::Progress running = nullptr;
        // Set once the caller's function returns 0, and cleared before the next run.
        thread_local bool cancelled = false;

        bool Report(const char*, double progress, double, size_t)
        {
            // After a cancel the caller's function is not called again; each later report just
            // answers false. With no function given the run goes on.
            if (running == nullptr || cancelled) return !cancelled;
            if (running(float(progress)) == 0) cancelled = true;
            return !cancelled;
        }

        // Vegetation is drawn by shaders whose file names say so.
        bool Vegetation(Surface* surface)
        {
            Material* material = surface->GetMaterial();
            // A surface without a material, or without a shader in slot 3, cannot be told to be
            // vegetation and is kept.
            if (material == nullptr) return false;
            Shader* shader = material->GetShader(3);
            if (shader == nullptr) return false;
            const std::string name = FileSystem::StripAll(shader->GetPath());
            return name.find("leaves") != std::string::npos || name.find("groundplants") != std::string::npos;
        }

        // The decomposition reads positions alone, so the other values are the same for each
        // vertex, and neither the collector nor the hulls carry over the source's other vertex
        // data.
        int AddPlainVertex(Surface* surface, float x, float y, float z)
        {
            return surface->AddVertex(x, y, z, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
        }
    }

    ConvexDecomposer::Parameters ConvexDecomposer::Adjust(const Parameters& p)
    {
        Parameters adjusted = p;
        if (adjusted.resolution < 64) adjusted.resolution = 0;
        if (adjusted.planedownsampling < 1) adjusted.planedownsampling = 1;
        if (adjusted.hulldownsampling < 1) adjusted.hulldownsampling = 1;
        return adjusted;
    }

    std::vector<Surface*> ConvexDecomposer::Decompose(Entity* model, Progress progress, const Parameters& parameters)
    {
        std::vector<Surface*> result;
        if (model == nullptr) return result;
        // CollectSurface adds to this member and does nothing while it is null, so it has to exist
        // before the walk. It is released only after the split has read it; the hulls are surfaces
        // of their own and outlive it.
        collector = Surface::Create();
        CollectModel(model, model);
        if (collector->CountTriangles() > 0) result = DecomposeSurface(collector, progress, parameters);
        collector->Release();
        collector = nullptr;
        return result;
    }

    void ConvexDecomposer::CollectModel(Entity* entity, Entity* root)
    {
        // An entity whose class name is anything but Model adds no triangles itself, though its
        // children are still walked.
        Model* model = entity->GetClassName() == "Model" ? dynamic_cast<Model*>(entity) : nullptr;
        if (model != nullptr)
        {
            const int count = model->CountSurfaces();
            for (int i = 0; i < count; ++i)
            {
                Surface* surface = model->GetSurface(i);
                if (surface == nullptr || Vegetation(surface)) continue;
                CollectSurface(surface, entity->GetMatrix(true), root->GetMatrix(true));
            }
        }
        // The root is passed down unchanged, so that the triangles of every level end up in one
        // space.
        for (Entity* child : entity->kids) CollectModel(child, root);
    }

    void ConvexDecomposer::CollectSurface(Surface* surface, const Mat4& from, const Mat4& to)
    {
        // Other draw modes do not hold their indices as separate triangles, so they are left out.
        if (collector == nullptr || surface->drawmode != Surface::Triangles) return;
        const int triangles = surface->CountTriangles();
        for (int t = 0; t < triangles; ++t)
        {
            int n = 0;
            for (int k = 0; k < 3; ++k)
            {
                const Vec3 p = Transform::Point(surface->GetVertexPosition(surface->GetTriangleVertex(t, k)), from, to);
                n = AddPlainVertex(collector, p.x, p.y, p.z);
            }
            // n is the third corner's index, the last one added. The first triangle adds vertices
            // 0, 1 and 2 and is stored as 2, 0, 1: the same cycle, so its winding is kept.
            collector->AddTriangle(n, n - 2, n - 1);
        }
    }

    std::vector<Surface*> ConvexDecomposer::DecomposeSurface(Surface* surface, Progress progress,
                                                             const Parameters& given)
    {
        std::vector<Surface*> result;
        if (surface == nullptr) return result;
        const Parameters parameters = Adjust(given);
        const int vertices = surface->CountVertices();
        const int triangles = surface->CountTriangles();
        // Fewer than four points cannot enclose a volume.
        if (vertices < 4 || triangles < 1) return result;
        std::vector<HACD::Vec3<HACD::Real>> points(static_cast<size_t>(vertices));
        for (int i = 0; i < vertices; ++i)
        {
            const Vec3 p = surface->GetVertexPosition(i);
            points[size_t(i)] = HACD::Vec3<HACD::Real>(p.x, p.y, p.z);
        }
        std::vector<HACD::Vec3<long>> corners(static_cast<size_t>(triangles));
        for (int t = 0; t < triangles; ++t)
            corners[size_t(t)] = HACD::Vec3<long>(surface->GetTriangleVertex(t, 0), surface->GetTriangleVertex(t, 1),
                                                  surface->GetTriangleVertex(t, 2));
        HACD::HACD hacd;
        // HACD is given bare pointers to these arrays, so both must stay alive and unresized until
        // the hulls have been read.
        hacd.SetPoints(points.data());
        hacd.SetNPoints(points.size());
        hacd.SetTriangles(corners.data());
        hacd.SetNTriangles(corners.size());
        hacd.SetCompacityWeight(parameters.alpha);
        hacd.SetVolumeWeight(parameters.beta);
        // The library's concavity is measured on the mesh scaled to its own
        // unit; the fraction given is taken of that.
        hacd.SetScaleFactor(1000.0);
        // The default fraction of 0.0025 becomes 2.5 on a mesh scaled to 1000.
        hacd.SetConcavity(parameters.concavity * 1000.0);
        hacd.SetNClusters(1);
        // A solid hull needs four corners at the least, so a smaller limit is raised to 4.
        hacd.SetNVerticesPerCH(size_t(std::max(4, parameters.maxverticesperhull)));
        hacd.SetAddExtraDistPoints(true);
        hacd.SetAddNeighboursDistPoints(true);
        hacd.SetAddFacesPoints(true);
        hacd.SetCallBack(&Report);
        // Both are set before Compute, which calls Report as it goes. The function is cleared
        // right after, so that it is not held past its run.
        running = progress;
        cancelled = false;
        const bool computed = hacd.Compute();
        running = nullptr;
        // The flag is checked beside the result, so a cancelled run gives no hulls even where the
        // library reports success.
        if (!computed || cancelled) return result;
        const size_t clusters = hacd.GetNClusters();
        for (size_t c = 0; c < clusters; ++c)
        {
            const size_t n = hacd.GetNPointsCH(c);
            const size_t m = hacd.GetNTrianglesCH(c);
            if (n == 0) continue;
            std::vector<HACD::Vec3<HACD::Real>> hullpoints(n);
            std::vector<HACD::Vec3<long>> hulltriangles(m);
            // The arrays are sized from the cluster's own counts first, as GetCH fills them in
            // place. The surface is created only after it succeeds, so a skipped cluster leaves
            // nothing to release.
            if (!hacd.GetCH(c, hullpoints.data(), hulltriangles.data())) continue;
            Surface* hull = Surface::Create();
            for (const HACD::Vec3<HACD::Real>& p : hullpoints)
                AddPlainVertex(hull, float(p.X()), float(p.Y()), float(p.Z()));
            // These indices count within the cluster's own points, so the points go into the empty
            // surface first and in the same order.
            for (const HACD::Vec3<long>& t : hulltriangles) hull->AddTriangle(int(t.X()), int(t.Y()), int(t.Z()));
            result.push_back(hull);
        }
        return result;
    }
}
