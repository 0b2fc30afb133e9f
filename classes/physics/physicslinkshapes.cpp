// Collision shapes built from the geometry of an entity and its children.
#include "core/object.h"
#include "physics/physicsdriver.h"
#include "physics/physicslink.h"
#include "physics/shape.h"
#include "scene/entity.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    namespace
    {
        // A hull needs more than three points to hold any volume.
        constexpr int HullMinimum = 4;

        // Carries the entity's space into the root's.
        Mat4 Placement(Entity* entity, Entity* root)
        {
            Mat4 placement;
            Mat4::MultiplyAffine(root->mat.Inverse(), entity->mat, placement);
            return placement;
        }

        // One hull per piece of enough points; how many were added.
        int AddHulls(PhysicsDriver* driver, Shape* compound, const std::vector<ShapeGeometry>& pieces, size_t first)
        {
            int added = 0;
            for (size_t i = first; i < pieces.size(); ++i)
            {
                if (pieces[i].CountVertices() < HullMinimum) continue;
                driver->AddCompoundHull(compound, pieces[i].positions);
                ++added;
            }
            return added;
        }

        // Gives the entity the shape and lets go of the builder's reference.
        bool Adopt(Entity* entity, Shape* shape)
        {
            if (shape == nullptr) return false;
            entity->SetShape(shape);
            shape->Release();
            return true;
        }

        // A finished compound when anything went in; else it goes.
        Shape* Finish(PhysicsDriver* driver, Shape* compound, int added)
        {
            if (added > 0)
            {
                driver->FinishCompound(compound);
                return compound;
            }
            compound->Release();
            return nullptr;
        }
    }

    bool PhysicsLink::BuildShape(Entity* entity, bool separate, bool recursive)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || entity == nullptr) return false;
        std::vector<ShapeGeometry> pieces;
        if (!separate) pieces.emplace_back();
        entity->CollectShapeGeometry(pieces, entity, separate, recursive);
        if (separate)
        {
            Shape* compound = driver->CreateCompound();
            if (compound == nullptr) return false;
            return Adopt(entity, Finish(driver, compound, AddHulls(driver, compound, pieces, 0)));
        }
        const ShapeGeometry& all = pieces.front();
        if (all.CountTriangles() == 0) return false;
        return Adopt(entity, driver->PolyMesh(all.positions, all.corners, nullptr));
    }

    bool PhysicsLink::BuildCollisionShape(Entity* entity, Shape* compound, Entity* root, bool convex)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || entity == nullptr) return false;
        const bool owner = compound == nullptr;
        if (owner) compound = driver->CreateCompound();
        if (compound == nullptr) return false;
        if (root == nullptr) root = entity;
        int added = 0;
        std::vector<ShapeGeometry> pieces;
        if (entity->AddCollisionGeometry(pieces, Placement(entity, root)))
        {
            if (convex)
                added += AddHulls(driver, compound, pieces, 0);
            else
                for (const ShapeGeometry& piece : pieces)
                    if (driver->AddCompoundMesh(compound, piece.positions, piece.corners)) ++added;
        }
        // Children may leave the hierarchy from their scripts: walk a copy.
        const std::vector<Entity*> children(entity->kids.begin(), entity->kids.end());
        for (Entity* child : children)
            if (child->BuildShape(compound, root, convex)) ++added;
        if (!owner) return added > 0;
        // Only what this call gathered counts: a caller's compound is not ours.
        if (compound->CountSubShapes() == 0) added = 0;
        return Adopt(entity, Finish(driver, compound, added));
    }

    bool PhysicsLink::BuildSceneShape(Entity* entity)
    {
        if (entity == nullptr) return false;
        entity->SetShape(nullptr);
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return false;
        // Models only make meshes: one flagged model makes the whole shape one.
        bool convex = true;
        for (Entity* child : entity->kids)
            if (child->sceneflag && child->GetClass() == Object::ModelClass) convex = false;
        // The collecting piece first; with convex, hull pieces follow it.
        std::vector<ShapeGeometry> pieces(1);
        for (Entity* child : entity->kids)
            if (child->sceneflag) child->AddShapeGeometry(pieces, Placement(child, entity), convex);
        if (convex)
        {
            Shape* compound = driver->CreateCompound();
            if (compound == nullptr) return false;
            Shape* hulls = Finish(driver, compound, AddHulls(driver, compound, pieces, 1));
            if (hulls != nullptr) return Adopt(entity, hulls);
        }
        const ShapeGeometry& all = pieces.front();
        if (all.CountTriangles() == 0) return false;
        return Adopt(entity, driver->PolyMesh(all.positions, all.corners, nullptr));
    }
}
