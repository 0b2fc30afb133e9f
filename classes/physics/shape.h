#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/asset.h"
#include "math/aabb.h"
#include "math/vec3.h"

namespace Orvane
{
    class PickInfo;
    class Stream;
    class Surface;
    struct ShapeGeometry;

    // A collision shape: one or more sub-shapes of one kind that bodies collide
    // with. Made by the static factories (through the current physics driver)
    // or read from ".phy" files through the driver's asset cache. The backend's
    // class holds the library's collision objects; this class keeps what the
    // file format needs (the kind, the primitive's placement, the hull points
    // and the mesh faces), so that reading and writing never depend on it.
    class Shape : public Asset
    {
    public:
        static constexpr int NoKind = 0;
        static constexpr int BoxKind = 1;
        static constexpr int CylinderKind = 2;
        static constexpr int ConeKind = 3;
        static constexpr int SphereKind = 4;
        static constexpr int ConvexHullKind = 5;
        static constexpr int PolyMeshKind = 6;
        static constexpr int HeightfieldKind = 9;
        static constexpr int CapsuleKind = 10;
        // Triangles produced on demand per query box (a vegetation layer's).
        static constexpr int UserMeshKind = 11;
        static constexpr int InternalKind = -1;

        static constexpr int FileVersion = 2;

        // The largest coordinate of a point a shape is built from (hull and
        // mesh points, file records). Past a few million units a float no
        // longer tells whole units apart, and the physics library's builders
        // lose or break on points so far from the rest (its hull builder
        // crashes on some, hangs on a NaN).
        static constexpr float MaxCoordinate = 1.0e7f;
        // Whether every one of the numbers is finite and within ±MaxCoordinate.
        static bool InRange(const float* values, size_t count);
        static bool InRange(const std::vector<float>& values) { return InRange(values.data(), values.size()); }
        // Whether the shape taken to the scale (a body's) still lies within
        // ±MaxCoordinate: its bounds and its primitive's size scaled.
        bool ScaleInRange(const Vec3& scale) const;

        int kind = NoKind;
        // Placement of a primitive sub-shape (kinds 1–4 and 10).
        Vec3 position;
        Vec3 rotation;
        Vec3 size;
        // All sub-shapes, in shape space.
        AABB bounds;
        // The shape drawn: index 0 solid triangles, index 1 outlines; one
        // reference each, made on first request and dropped whenever the
        // shape changes.
        Surface* debugsurfaces[2] = {nullptr, nullptr};
        // Per convex-hull sub-shape, its points (x, y, z each).
        std::vector<std::vector<float>> hullpoints;
        // The polygon-mesh triangles, nine floats (three corners) each.
        std::vector<float> faces;
        // The modification time of the file last read.
        int filetime = 0;

        Shape();
        ~Shape() override;

        static Shape* Box(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0,
                          float width = 1, float height = 1, float depth = 1);
        static Shape* Cylinder(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0,
                               float width = 1, float height = 1, float depth = 1);
        static Shape* Cone(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0,
                           float width = 1, float height = 1, float depth = 1);
        static Shape* Sphere(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0,
                             float width = 1, float height = 1, float depth = 1);
        static Shape* Capsule(float x = 0, float y = 0, float z = 0, float pitch = 0, float yaw = 0, float roll = 0,
                              float width = 1, float height = 1, float depth = 1);
        // Null for a null surface.
        static Shape* ConvexHull(Surface* surface);
        // The same from points (x, y, z each), as a surface's vertices give them.
        static Shape* ConvexHull(std::vector<float> points);
        static Shape* PolyMesh(Surface* surface);
        static Shape* ConvexDecomposition(Surface* surface);
        // Through the current driver's cache; prints "Loading shape …" unless
        // LoadQuiet. Null on failure (after the error lines), or an empty shape
        // with CreateNew.
        static Shape* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);

        std::string GetClassName() override;
        // Reads the file at the path; the flags are not used.
        bool Reload(int flags) override;
        // Empty again: kind 0, no sub-shapes, no hull points or faces, no
        // debug surfaces.
        void Reset() override;

        // Reads the ".phy" format from the stream into this (reset) shape. Every
        // count is bounded by the bytes left; a truncated file, an unknown
        // record kind, a bad number or a mesh index out of range fails with an
        // "Error: " line and leaves the shape empty.
        bool Read(Stream* stream, int flags = 0);
        // Writes the file; false with an error line when it cannot be created.
        bool Save(const std::string& path);
        // Writes the ".phy" format to the stream, then releases the stream.
        virtual bool Save(Stream* stream);

        virtual int CountSubShapes() = 0;
        // The shape as a surface to draw (index 0 triangles, 1 lines), kept
        // by the shape; null for another index or without a graphics driver.
        // The triangles face outward (counter-clockwise seen from outside),
        // which navigation relies on to tell floors from ceilings.
        virtual Surface* GetDebugSurface(int index) = 0;
        // The triangles of debug surface 0 as plain data, needing no graphics
        // driver (a server's navigation gathers them); null for a shape
        // without any. Made on first request and kept while the shape stays
        // as it is; a holder keeps its copy alive past a change.
        std::shared_ptr<const ShapeGeometry> GetTriangles();
        // Called once a shape has been built or read: the bounds follow.
        virtual void Finalize() = 0;
        // A ray (radius (0, 0, 0)) or a swept ellipsoid of those radii, in shape
        // space. A ray hit fills the position, normal and triangle; a sweep
        // fills them only when closest is set.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest) = 0;
        // Sweeps other's first sub-shape from p0 to p1 against this one.
        virtual bool ShapeCast(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest) = 0;
        // A new surface of the polygon-mesh triangles inside the box, or null.
        virtual Surface* ExtractTriangles(const AABB& box) = 0;
        // The samples of a heightfield (null for index 1 or another kind).
        virtual uint16_t* GetHeightfieldData(int index) = 0;

    protected:
        // Drops the debug surfaces and the kept triangles.
        void ReleaseDebugSurfaces();
        // Fills the triangles GetTriangles hands out; none by default.
        virtual void BuildTriangles(ShapeGeometry& geometry) {}

    private:
        bool ReadRecords(Stream* stream, bool quiet);

        std::shared_ptr<const ShapeGeometry> triangles;
    };
}
