/*
 * Gives a vegetation layer its model and derives the collision template and bounds from it. The
 * source is collapsed into a copy of the layer's own, which is centred on X and Z; the same centre
 * then shifts the template built from the source's collision shape, so that both line up around an
 * instance's origin. The order counts: the template needs the copy's centre, and the final bounds
 * need both the copy and the template. The template arrays filled here are what face collection
 * later places once per instance.
 */
#include "core/asset.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "math/plane.h"
#include "physics/shape.h"
#include "scene/shapegeometry.h"
#include "scene/world.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    bool VegetationLayer::SetModel(const std::string& path)
    {
        Model* loaded = Model::Load(path);
        if (loaded == nullptr) return false;
        SetModel(loaded);
        // The layer works from its own copy, so the reference Load gave is dropped at once.
        loaded->Release();
        return true;
    }

    void VegetationLayer::SetModel(Model* source)
    {
        // Nothing to copy: the layer keeps the model it has.
        if (source == nullptr) return;
        // The list was taken from the old model, so it is emptied before that model is released.
        surfaces.clear();
        if (model != nullptr) model->Release();
        model = nullptr;
        World* remembered = World::GetCurrent();
        // The copy is made while billboardWorld is current, the world in which the billboard
        // pictures are later rendered. The caller's world is put back once the copy is finished.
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
            // With a centre of (2, 5, -1), a vertex at (3, 0, 0) moves to (1, 0, 1).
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
            // The vertices have moved, so the bounds taken before are out of date.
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
                // An empty template makes CollectFaces report no faces.
                templateFaces.clear();
                templateNormals.clear();
                templateVertices.clear();
            }
            else
            {
                shape->AddRef();
                BuildTemplate(shape, source->GetScale(false), centre);
            }
        }
        // Needed even when the shape stayed the same: takeBounds has just overwritten modelBounds
        // with the model's alone.
        IncludeTemplateBounds();
        modelPath = source->factory != nullptr ? source->factory->GetPath() : std::string();
        if (model == nullptr) return;
        BuildShape(false, true);
        surfaces = model->surfaces;
        model->Hide();
        billboardsPending = true;
    }

    void VegetationLayer::IncludeTemplateBounds()
    {
        // Collision and navigation find an instance by these bounds: they take
        // in its collision shape, which a model without surfaces (all a
        // server can make) has alone.
        const size_t count = templateVertices.size() / 3;
        if (count == 0) return;
        const float* p = templateVertices.data();
        // Starts from the first vertex and not from an empty box, which could draw the origin into
        // the bounds.
        AABB reach(Vec3(p[0], p[1], p[2]), Vec3(p[0], p[1], p[2]));
        for (size_t v = 1; v < count; ++v)
        {
            const float* q = &templateVertices[v * 3];
            reach.AddAABB(AABB(Vec3(q[0], q[1], q[2]), Vec3(q[0], q[1], q[2])));
        }
        if (model == nullptr || model->CountSurfaces() == 0)
            modelBounds = reach;
        else
            modelBounds.AddAABB(reach);
        modelBounds.Update();
    }

    void VegetationLayer::BuildTemplate(Shape* source, const Vec3& scale, const Vec3& centre)
    {
        // Cleared before the early return, so a shape without triangles leaves no faces of the
        // previous one behind.
        templateVertices.clear();
        templateNormals.clear();
        templateFaces.clear();
        // The shape's plain triangles, not its debug surface: a server has no
        // graphics driver to make a surface, yet its bodies and navigation
        // meet the layer all the same.
        const std::shared_ptr<const ShapeGeometry> polygons = source->GetTriangles();
        if (polygons == nullptr) return;
        const int nv = polygons->CountVertices();
        const int nf = polygons->CountTriangles();
        templateVertices.reserve(size_t(nv) * 3);
        for (int v = 0; v < nv; ++v)
        {
            const float* p = &polygons->positions[size_t(v) * 3];
            templateVertices.push_back(p[0] * scale.x - centre.x);
            templateVertices.push_back(p[1] * scale.y);
            templateVertices.push_back(p[2] * scale.z - centre.z);
        }
        templateNormals.reserve(size_t(nf) * 3);
        templateFaces.reserve(size_t(nf) * 9);
        for (int f = 0; f < nf; ++f)
        {
            const int* corners = &polygons->corners[size_t(f) * 3];
            auto at = [&polygons](int v) {
                const float* p = &polygons->positions[size_t(v) * 3];
                return Vec3(p[0], p[1], p[2]);
            };
            const Vec3 n = Plane(at(corners[0]), at(corners[1]), at(corners[2])).GetNormal();
            templateNormals.push_back(n.x);
            templateNormals.push_back(n.y);
            templateNormals.push_back(n.z);
            for (int k = 0; k < 3; ++k) templateFaces.push_back(corners[k]);
            templateFaces.push_back(0);
            // The normal's index, once per corner and once for the face. Normals follow the
            // vertices in a block, so face 2 of a shape with 8 vertices has index 10, and with
            // corners 4, 5, 6 its record reads 4 5 6 0 10 10 10 10 1.
            for (int k = 0; k < 4; ++k) templateFaces.push_back(nv + f);
            templateFaces.push_back(1);
        }
    }
}
