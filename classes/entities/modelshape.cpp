// What a model gives the collision shapes built from its hierarchy.
#include <algorithm>
#include <cctype>

#include "entities/model.h"
#include "entities/modelfactory.h"
#include "graphics/surface.h"
#include "physics/shape.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    namespace
    {
        // The surface's vertices, and its triangles when it is a triangle list.
        void AddSurfaceGeometry(ShapeGeometry& piece, Surface* surface, const Mat4& placement)
        {
            // Triangle indices count within one surface, but the piece may already hold other
            // surfaces' vertices, so they are shifted by the count before this one.
            const int first = piece.CountVertices();
            const int vertices = surface->CountVertices();
            for (int v = 0; v < vertices; ++v) piece.AddVertex(placement, surface->GetVertexPosition(v));
            if (surface->drawmode != Surface::Triangles) return;
            const int triangles = surface->CountTriangles();
            for (int t = 0; t < triangles; ++t)
            {
                const int a = surface->GetTriangleVertex(t, 0);
                const int b = surface->GetTriangleVertex(t, 1);
                const int c = surface->GetTriangleVertex(t, 2);
                // A triangle that names a vertex outside the surface is dropped and the rest are
                // kept.
                if (a < 0 || b < 0 || c < 0 || a >= vertices || b >= vertices || c >= vertices) continue;
                piece.AddTriangle(first + a, first + b, first + c);
            }
        }

        // Ignores case and looks only at the start of the name, so Collision_01 matches and
        // wall_collision does not.
        bool CollisionName(const std::string& name)
        {
            static const std::string mark = "collision";
            if (name.size() < mark.size()) return false;
            return std::equal(mark.begin(), mark.end(), name.begin(),
                              [](char m, char c) { return m == char(std::tolower(static_cast<unsigned char>(c))); });
        }
    }

    // With separate set, each surface opens a piece of its own, whatever its draw mode. Otherwise
    // triangle surfaces join the last piece already in the list, so models given the same list are
    // merged.
    void Model::AddShapeGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement, bool separate)
    {
        for (Surface* surface : surfaces)
        {
            if (surface == nullptr) continue;
            if (separate)
                pieces.emplace_back();
            else if (surface->drawmode != Surface::Triangles)
                continue;
            if (pieces.empty()) pieces.emplace_back();
            AddSurfaceGeometry(pieces.back(), surface, placement);
        }
    }

    // True, even for a model with no surfaces, means the model serves collision only and is now
    // hidden. False leaves both the list and the model untouched.
    bool Model::AddCollisionGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement)
    {
        if (!CollisionName(GetKeyValue("name"))) return false;
        // Every surface makes a piece: the hull builder passes over one of
        // too few points, and a mesh holds a surface of one triangle.
        for (Surface* surface : surfaces)
        {
            if (surface == nullptr) continue;
            pieces.emplace_back();
            AddSurfaceGeometry(pieces.back(), surface, placement);
        }
        Hide();
        return true;
    }

    Shape* Model::GetFileShape(bool hulls)
    {
        ModelFactory* file = dynamic_cast<ModelFactory*>(factory);
        return file != nullptr ? file->GetShape(hulls) : nullptr;
    }

    void Model::SetShapeType(int type)
    {
        if (type == 0)
        {
            SetShape(nullptr);
            return;
        }
        if (type != 1 && type != 2) return;
        // Without a file shape the model keeps its present shape, unlike type 0, which clears it.
        // The reference that comes with the shape is released once SetShape has it.
        Shape* made = GetFileShape(type == 2);
        if (made == nullptr) return;
        SetShape(made);
        made->Release();
    }
}
