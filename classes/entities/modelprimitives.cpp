// The primitive builders of Model: one surface filled from the built mesh.

#include "core/numbertostring.h"
#include "core/system.h"
#include "entities/model.h"
#include "entities/primitivemeshes.h"
#include "graphics/surface.h"

namespace Orvane
{
    namespace
    {
        // Beyond these a script's side count would ask for millions of
        // vertices (the sphere grows with the square of its sides).
        constexpr int MostRevolvedSides = 65536;
        constexpr int MostSphereSides = 1024;

        bool SidesInRange(int sides, int fewest, int most)
        {
            if (sides < fewest) return false;
            if (sides <= most) return true;
            System::Print("Error: Too many sides (" + NumberToString(sides) + "); at most " + NumberToString(most) +
                          ".");
            return false;
        }

        enum class Finish
        {
            Box,       // tangents, bounds and tangents when stale, upload
            Revolved,  // bounds and tangents when stale, upload
            Sphere     // radial normals, tangents, upload, the unit box set directly
        };

        void FinishSphere(Surface* surface)
        {
            const int count = surface->CountVertices();
            for (int i = 0; i < count; ++i) surface->SetVertexNormal(i, surface->GetVertexPosition(i).Normalize());
            surface->UpdateTangentsAndBinormals();
            surface->Upload();
            // The box of the whole sphere, whether or not a ring of vertices
            // reaches the equator.
            surface->aabb.min = Vec3(-0.5f, -0.5f, -0.5f);
            surface->aabb.max = Vec3(0.5f, 0.5f, 0.5f);
            surface->aabb.Update();
            surface->ownerboundsflag = false;
            surface->boundsstale = false;
        }

        // Null (nothing made) without a graphics driver to hold the surface.
        Model* Build(const PrimitiveMesh& mesh, Entity* parent, Finish finish)
        {
            Model* model = Model::Create(parent);
            Surface* surface = model->AddSurface();
            if (surface == nullptr)
            {
                model->Release();
                return nullptr;
            }
            mesh.FillSurface(surface);
            switch (finish)
            {
            case Finish::Box:
                surface->UpdateTangentsAndBinormals();
                surface->Update(false);
                surface->Upload();
                break;
            case Finish::Revolved:
                surface->Update(false);
                surface->Upload();
                break;
            case Finish::Sphere:
                FinishSphere(surface);
                break;
            }
            // The global box from the matrix the model has now: with a parent
            // it already stands at the parent's place.
            model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
            model->UpdateOctreeNode(false);
            return model;
        }
    }

    Model* Model::Box(Entity* parent) { return Box(1.0f, 1.0f, 1.0f, parent); }

    Model* Model::Box(float size, Entity* parent) { return Box(size, size, size, parent); }

    Model* Model::Box(float width, float height, float depth, Entity* parent)
    {
        return Build(PrimitiveMeshes::Box(width, height, depth), parent, Finish::Box);
    }

    Model* Model::Cone(int sides, Entity* parent)
    {
        if (!SidesInRange(sides, 3, MostRevolvedSides)) return nullptr;
        return Build(PrimitiveMeshes::Cone(sides), parent, Finish::Revolved);
    }

    Model* Model::Cylinder(int sides, Entity* parent)
    {
        if (!SidesInRange(sides, 3, MostRevolvedSides)) return nullptr;
        return Build(PrimitiveMeshes::Cylinder(sides), parent, Finish::Revolved);
    }

    Model* Model::Sphere(int sides, Entity* parent)
    {
        if (!SidesInRange(sides, 2, MostSphereSides)) return nullptr;
        return Build(PrimitiveMeshes::Sphere(sides, 0.5f), parent, Finish::Sphere);
    }
}
