#include "core/asset.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "physics/shape.h"
#include "scene/world.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    bool VegetationLayer::SetModel(const std::string& path)
    {
        Model* loaded = Model::Load(path);
        if (loaded == nullptr) return false;
        SetModel(loaded);
        loaded->Release();
        return true;
    }

    void VegetationLayer::SetModel(Model* source)
    {
        // Nothing to copy: the layer keeps the model it has.
        if (source == nullptr) return;
        surfaces.clear();
        if (model != nullptr) model->Release();
        model = nullptr;
        World* remembered = World::GetCurrent();
        World::SetCurrent(billboardWorld);
        model = Model::Create(nullptr);
        Vec3 centre;
        if (model != nullptr)
        {
            source->Collapse(model);
            auto takeBounds = [this]() {
                model->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                model->UpdateOctreeNode(false);
                modelBounds = model->GetAABB(RecursiveAABB);
                localModelBounds = model->GetAABB(LocalAABB);
            };
            takeBounds();
            centre = localModelBounds.center;
            // Re-centred on X and Z, so that an instance's origin is the
            // middle of its footprint; its base stays where it was.
            const int count = model->CountSurfaces();
            for (int k = 0; k < count; ++k)
            {
                Surface* surface = model->GetSurface(k);
                const int vertices = surface->CountVertices();
                for (int v = 0; v < vertices; ++v)
                {
                    const Vec3 p = surface->GetVertexPosition(v);
                    surface->SetVertexPosition(v, p.x - centre.x, p.y, p.z - centre.z);
                }
            }
            takeBounds();
        }
        World::SetCurrent(remembered);
        Shape* physics = source->Entity::shape;
        if (physics != shape)
        {
            if (shape != nullptr) shape->Release();
            shape = physics;
            if (shape == nullptr)
            {
                templateFaces.clear();
                templateNormals.clear();
            }
            else
            {
                shape->AddRef();
                BuildTemplate(shape, source->GetScale(false), centre);
            }
        }
        modelPath = source->factory != nullptr ? source->factory->GetPath() : std::string();
        if (model == nullptr) return;
        BuildShape(false, true);
        surfaces = model->surfaces;
        model->Hide();
    }

    void VegetationLayer::BuildTemplate(Shape* source, const Vec3& scale, const Vec3& centre)
    {
        templateVertices.clear();
        templateNormals.clear();
        templateFaces.clear();
        Surface* polygons = source->GetDebugSurface(0);
        if (polygons == nullptr) return;
        const int nv = polygons->CountVertices();
        const int nf = polygons->CountTriangles();
        templateVertices.reserve(size_t(nv) * 3);
        for (int v = 0; v < nv; ++v)
        {
            const Vec3 p = polygons->GetVertexPosition(v);
            templateVertices.push_back(p.x * scale.x - centre.x);
            templateVertices.push_back(p.y * scale.y);
            templateVertices.push_back(p.z * scale.z - centre.z);
        }
        templateNormals.reserve(size_t(nf) * 3);
        templateFaces.reserve(size_t(nf) * 9);
        for (int f = 0; f < nf; ++f)
        {
            const Vec3 n = polygons->GetTriangleNormal(f);
            templateNormals.push_back(n.x);
            templateNormals.push_back(n.y);
            templateNormals.push_back(n.z);
            for (int k = 0; k < 3; ++k) templateFaces.push_back(polygons->GetTriangleVertex(f, k));
            templateFaces.push_back(0);
            for (int k = 0; k < 4; ++k) templateFaces.push_back(nv + f);
            templateFaces.push_back(1);
        }
    }
}
