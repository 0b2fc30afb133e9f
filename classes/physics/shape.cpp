/*
 * Makes collision shapes through the current physics driver, and reads and writes them as files.
 * The factories check their numbers and let the driver build; Load looks in the driver's asset
 * cache first, then goes through Reload, Read and ReadRecords, which rebuild the shape record by
 * record before Finalize. Save writes the same layout back from the fields the shape keeps: its
 * kind with the placement and size, the hull points or the mesh faces. File content is checked for
 * length and range before it reaches the driver, and a failed read leaves the shape empty.
 */
#include "physics/shape.h"

#include <cmath>
#include <cstring>

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "graphics/surface.h"
#include "physics/physicsdriver.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    namespace
    {
        // Sizes in the file, where floats and ints take four bytes: a primitive is nine floats or
        // 36 bytes, a point three floats or 12, a triangle three ints or 12.
        constexpr int PrimitiveBytes = 9 * 4;
        constexpr int PointBytes = 3 * 4;
        constexpr int TriangleBytes = 3 * 4;

        // Signed 64-bit, so it can be compared with record sizes that would overflow an int.
        int64_t BytesLeft(Stream* stream) { return int64_t(stream->GetSize()) - int64_t(stream->GetPos()); }

        void Say(bool quiet, const std::string& text)
        {
            if (!quiet) System::Print(text);
        }

        // Reads count floats; false when one is no finite number or lies
        // beyond the coordinates a shape is built from.
        bool ReadFloats(Stream* stream, float* out, int count)
        {
            // Takes all the floats before judging them, so the stream moves on by count values
            // even on failure. Callers check first that enough bytes are left.
            for (int i = 0; i < count; ++i) out[i] = stream->ReadFloat();
            return Shape::InRange(out, size_t(count));
        }

        Vec3 Corner(const std::vector<float>& positions, int index)
        {
            // Three floats per vertex: index 2 starts at float 6. There is no bounds check, so the
            // index must be tested beforehand.
            const size_t i = size_t(index) * 3;
            return Vec3(positions[i], positions[i + 1], positions[i + 2]);
        }

        // Heron's formula over the three side lengths.
        float TriangleArea(const Vec3& a, const Vec3& b, const Vec3& c)
        {
            const float d1 = (a - b).Length();
            const float d2 = (b - c).Length();
            const float d3 = (c - a).Length();
            const float s = float((double(d1) + double(d2) + double(d3)) / 2.0);
            // Sides 3, 4 and 5 give s = 6 and a product of 6*3*2*1 = 36, so an area of 6. For a
            // sliver, rounding can push the product below zero, which would make the root NaN;
            // such a triangle counts as zero area.
            const float product = s * (s - d1) * (s - d2) * (s - d3);
            return product > 0.0f ? std::sqrt(product) : 0.0f;
        }

        // Adds to the given shape, unlike the driver calls without a shape argument, which return
        // a new one. A kind not named in the switch becomes a sphere, so the caller must have
        // checked the range of kinds.
        bool BuildPrimitive(PhysicsDriver* driver, Shape* shape, int kind, const float* v)
        {
            switch (kind)
            {
            case Shape::BoxKind: return driver->Box(shape, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            case Shape::CylinderKind:
                return driver->Cylinder(shape, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            case Shape::ConeKind: return driver->Cone(shape, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            default: return driver->Sphere(shape, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            }
        }

        // The nine numbers of a primitive: the library's builders take a
        // size that is no number or far past any world and break on it later
        // (the hull of a round shape's support points, its debug surface).
        bool PrimitiveInRange(float x, float y, float z, float pitch, float yaw, float roll, float width,
                              float height, float depth)
        {
            // Position and angles are held to the same limit as the sizes, so one test covers all
            // nine.
            const float values[9] = {x, y, z, pitch, yaw, roll, width, height, depth};
            if (Shape::InRange(values, 9)) return true;
            System::Print("Error: Shape size out of range.");
            return false;
        }

        PhysicsDriver* OwnerOf(Shape* shape)
        {
            // The cast gives null both for a shape with no driver and for a driver of another
            // type; either way the current driver steps in. That may be null too, so the result
            // needs a test.
            PhysicsDriver* driver = dynamic_cast<PhysicsDriver*>(shape->driver);
            return driver != nullptr ? driver : PhysicsDriver::GetCurrent();
        }
    }

    bool Shape::InRange(const float* values, size_t count)
    {
        // Written as a negated "within" test because comparisons with NaN are false: asking for
        // "greater than" instead would let NaN through.
        for (size_t i = 0; i < count; ++i)
            if (!(std::fabs(values[i]) <= MaxCoordinate)) return false;
        return true;
    }

    // Tells whether the shape can be scaled by s without leaving the permitted range. With x
    // bounds of -2 to 2, a width of 4 and s.x = 3, it tests -6, 6 and 12.
    bool Shape::ScaleInRange(const Vec3& s) const
    {
        const float scaled[9] = {bounds.min.x * s.x, bounds.min.y * s.y, bounds.min.z * s.z,
                                 bounds.max.x * s.x, bounds.max.y * s.y, bounds.max.z * s.z,
                                 size.x * s.x,       size.y * s.y,       size.z * s.z};
        // The factors are tested on their own as well, since a zero extent times a huge factor is
        // still zero and would hide it.
        const float factors[3] = {s.x, s.y, s.z};
        return InRange(factors, 3) && InRange(scaled, 9);
    }

    Shape::Shape() = default;

    Shape::~Shape() { ReleaseDebugSurfaces(); }

    void Shape::ReleaseDebugSurfaces()
    {
        // Taken by reference so that the slot itself is cleared; a later call, such as the
        // destructor's after a Reset, then finds nothing to release twice.
        for (Surface*& surface : debugsurfaces)
        {
            if (surface != nullptr) surface->Release();
            surface = nullptr;
        }
        // Only this shape's hold is dropped: whoever still has the pointer from GetTriangles keeps
        // that geometry alive.
        triangles.reset();
    }

    std::shared_ptr<const ShapeGeometry> Shape::GetTriangles()
    {
        if (triangles != nullptr) return triangles;
        std::shared_ptr<ShapeGeometry> made = std::make_shared<ShapeGeometry>();
        BuildTriangles(*made);
        // An empty result is not kept, so a shape without triangles yields null and is tried
        // afresh on the next call.
        if (made->CountTriangles() == 0) return nullptr;
        triangles = made;
        return triangles;
    }

    std::string Shape::GetClassName() { return "Shape"; }

    // ---- factories ------------------------------------------------------------

    Shape* Shape::Box(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                      float depth)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        // The driver is tested first, so without one the result is null and no range message is
        // printed. The four primitives below work alike.
        if (driver == nullptr || !PrimitiveInRange(x, y, z, pitch, yaw, roll, width, height, depth)) return nullptr;
        return driver->Box(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Cylinder(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                           float depth)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || !PrimitiveInRange(x, y, z, pitch, yaw, roll, width, height, depth)) return nullptr;
        return driver->Cylinder(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Cone(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                       float depth)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || !PrimitiveInRange(x, y, z, pitch, yaw, roll, width, height, depth)) return nullptr;
        return driver->Cone(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Sphere(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                         float depth)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || !PrimitiveInRange(x, y, z, pitch, yaw, roll, width, height, depth)) return nullptr;
        return driver->Sphere(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Capsule(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                          float depth)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr || !PrimitiveInRange(x, y, z, pitch, yaw, roll, width, height, depth)) return nullptr;
        return driver->Capsule(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::ConvexHull(Surface* surface)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        return driver != nullptr && surface != nullptr ? driver->ConvexHull(surface, nullptr) : nullptr;
    }

    Shape* Shape::ConvexHull(std::vector<float> points)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        // Checked before the shape is created, so refused points leave nothing to release, and
        // before the points are moved away.
        if (!InRange(points))
        {
            System::Print("Error: Convex hull point out of range.");
            return nullptr;
        }
        Shape* shape = driver->CreateShape();
        if (shape == nullptr) return nullptr;
        driver->AddHull(shape, std::move(points));
        shape->Finalize();
        return shape;
    }

    Shape* Shape::PolyMesh(Surface* surface)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        return driver != nullptr && surface != nullptr ? driver->PolyMesh(surface, nullptr) : nullptr;
    }

    Shape* Shape::ConvexDecomposition(Surface* surface)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        return driver != nullptr && surface != nullptr ? driver->ConvexDecomposition(surface) : nullptr;
    }

    // ---- loading --------------------------------------------------------------

    Shape* Shape::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        // A workshop path is kept as given, because it is looked up together with its id.
        const std::string resolved = workshopid != 0 ? path : FileSystem::RealPath(path);
        // Lower case lets paths that differ only in case share one cached shape; the file is still
        // opened by the resolved path with its case kept.
        const std::string key = String::Lower(resolved);
        const bool managed = (flags & Unmanaged) == 0;
        const bool quiet = (flags & LoadQuiet) != 0;
        if (managed)
        {
            // Another kind of asset may sit under the same path.
            Shape* found = dynamic_cast<Shape*>(driver->FindAsset(key, workshopid));
            if (found != nullptr)
            {
                // The caller receives a reference of its own and must release it, just as with a
                // newly loaded shape.
                found->AddRef();
                return found;
            }
        }
        if (workshopid != 0)
            Say(quiet, "Loading shape \"" + resolved + "\" [" + String::ULongToString(workshopid) + "]...");
        else
            Say(quiet, "Loading shape \"" + resolved + "\"...");
        Shape* shape = driver->CreateShape();
        if (shape == nullptr) return nullptr;
        // These must be set before Reload, which opens the file by path and workshopid and finds
        // the builder through driver.
        shape->path = resolved;
        shape->workshopid = workshopid;
        shape->driver = driver;
        // Reload runs in either case; CreateNew only decides what a failure means. With it, a
        // missing file yields an empty shape that still carries the path, and a managed one is
        // cached as well.
        if (shape->Reload(flags) || (flags & CreateNew) != 0)
        {
            if (managed) driver->StoreAsset(shape, key, workshopid);
            return shape;
        }
        Say(quiet, "Error: Failed to load shape \"" + resolved + "\"");
        // An empty path: its destruction touches no cache entry.
        shape->path.clear();
        shape->Release();
        return nullptr;
    }

    bool Shape::Reload(int flags)
    {
        // A shape with no path returns before the Reset, so one built in code keeps its geometry.
        if (path.empty()) return false;
        Reset();
        const bool quiet = (flags & LoadQuiet) != 0;
        // Taken before the file is opened, so a write landing in between leaves the older time
        // recorded rather than hiding the change.
        const int time = FileSystem::GetFileTime(path);
        Stream* file = FileSystem::ReadFileEx(path, workshopid);
        if (file == nullptr)
        {
            Say(quiet, "Error: Failed to read file \"" + path + "\".");
            return false;
        }
        filetime = time;
        const bool read = Read(file, flags);
        file->Release();
        return read;
    }

    // Clears the geometry but leaves path, workshopid, driver and filetime alone, since Reload
    // needs the first three right afterwards.
    void Shape::Reset()
    {
        ReleaseDebugSurfaces();
        kind = NoKind;
        position = Vec3(0.0f, 0.0f, 0.0f);
        rotation = Vec3(0.0f, 0.0f, 0.0f);
        size = Vec3(0.0f, 0.0f, 0.0f);
        bounds = AABB();
        hullpoints.clear();
        faces.clear();
    }

    bool Shape::Read(Stream* stream, int flags)
    {
        Reset();
        const bool quiet = (flags & LoadQuiet) != 0;
        // The comparison covers four bytes, the three letters and the closing zero of the literal.
        // Starting from ones keeps an unfilled byte from passing as that zero.
        char magic[4] = {1, 1, 1, 1};
        if (stream->Read(magic, 4) != 4 || std::memcmp(magic, "PHY", 4) != 0)
        {
            Say(quiet, "Error: Shape file header not found.");
            return false;
        }
        if (BytesLeft(stream) < 4 || stream->ReadInt() != FileVersion)
        {
            Say(quiet, "Error: Unsupported shape file version.");
            return false;
        }
        if (!ReadRecords(stream, quiet))
        {
            // Records before the bad one may already have been added, so the shape is emptied
            // rather than left half built.
            Reset();
            return false;
        }
        Finalize();
        return true;
    }

    bool Shape::ReadRecords(Stream* stream, bool quiet)
    {
        // Shapes of the kinds without records are written as the header alone.
        if (BytesLeft(stream) == 0) return true;
        auto truncated = [&]() {
            Say(quiet, "Error: Shape file is truncated.");
            return false;
        };
        auto badnumber = [&]() {
            Say(quiet, "Error: Shape file holds an invalid number.");
            return false;
        };
        if (BytesLeft(stream) < 4) return truncated();
        const int count = stream->ReadInt();
        if (count < 0) return truncated();
        PhysicsDriver* driver = OwnerOf(this);
        // A count of zero is valid and builds nothing, so it needs no driver.
        if (driver == nullptr && count > 0)
        {
            Say(quiet, "Error: No physics driver to build the shape.");
            return false;
        }
        for (int record = 0; record < count; ++record)
        {
            // A count larger than the records the file holds: the shape is
            // what the file gives.
            if (BytesLeft(stream) == 0) break;
            if (BytesLeft(stream) < 4) return truncated();
            const int recordkind = stream->ReadInt();
            if (recordkind >= BoxKind && recordkind <= SphereKind)
            {
                if (BytesLeft(stream) < PrimitiveBytes) return truncated();
                float v[9];
                if (!ReadFloats(stream, v, 9)) return badnumber();
                BuildPrimitive(driver, this, recordkind, v);
            }
            else if (recordkind == ConvexHullKind)
            {
                if (BytesLeft(stream) < 4) return truncated();
                const int points = stream->ReadInt();
                // Tested before the vector is allocated, so a false count cannot ask for more
                // memory than the file could fill. The product is 64-bit: 400 million points need
                // 4.8 billion bytes, too many for an int.
                if (points < 0 || int64_t(points) * PointBytes > BytesLeft(stream)) return truncated();
                std::vector<float> hull(size_t(points) * 3);
                if (!ReadFloats(stream, hull.data(), int(hull.size()))) return badnumber();
                driver->AddHull(this, std::move(hull));
            }
            else if (recordkind == PolyMeshKind)
            {
                if (BytesLeft(stream) < 8) return truncated();
                const int vertices = stream->ReadInt();
                const int triangles = stream->ReadInt();
                // Both blocks are checked together: 4 vertices and 2 triangles need 48 + 24 = 72
                // bytes.
                if (vertices < 0 || triangles < 0 ||
                    int64_t(vertices) * PointBytes + int64_t(triangles) * TriangleBytes > BytesLeft(stream))
                    return truncated();
                std::vector<float> positions(size_t(vertices) * 3);
                if (!ReadFloats(stream, positions.data(), int(positions.size()))) return badnumber();
                std::vector<int> corners;
                corners.reserve(size_t(triangles) * 3);
                for (int t = 0; t < triangles; ++t)
                {
                    const int a = stream->ReadInt();
                    const int b = stream->ReadInt();
                    const int c = stream->ReadInt();
                    // Comes before the range test, so a triangle with a repeated corner is dropped
                    // whatever its indices: with 4 vertices, 9 9 1 is skipped while 0 1 9 fails
                    // the file.
                    if (a == b || b == c || a == c) continue;
                    if (a < 0 || b < 0 || c < 0 || a >= vertices || b >= vertices || c >= vertices)
                    {
                        Say(quiet, "Error: Shape file has a triangle index out of range.");
                        return false;
                    }
                    // Must follow the range test, as Corner indexes directly. Right triangles with
                    // legs of 0.04 have an area of 0.0008 and are dropped; legs of 0.05 give
                    // 0.00125 and stay.
                    if (!(TriangleArea(Corner(positions, a), Corner(positions, b), Corner(positions, c)) > 0.001f))
                        continue;
                    corners.push_back(a);
                    corners.push_back(b);
                    corners.push_back(c);
                }
                // A mesh whose triangles were all dropped is passed over without an error.
                if (!corners.empty()) driver->PolyMesh(positions, corners, this);
            }
            else
            {
                Say(quiet, "Error: Unknown shape kind " + std::to_string(recordkind) + ".");
                return false;
            }
            // Each record overwrites this, so after mixed records the last one's kind remains.
            kind = recordkind;
        }
        return true;
    }

    // ---- writing --------------------------------------------------------------

    bool Shape::Save(const std::string& filepath)
    {
        Stream* stream = FileSystem::WriteFile(filepath);
        if (stream == nullptr)
        {
            System::Print("Error: Failed to write file \"" + filepath + "\"");
            return false;
        }
        // The stream is handed over here; the other Save releases it.
        return Save(stream);
    }

    // Takes over the caller's reference to the stream, which must not be used or released
    // afterwards.
    bool Shape::Save(Stream* stream)
    {
        stream->WriteString("PHY");
        stream->WriteInt(FileVersion);
        if (kind >= BoxKind && kind <= SphereKind)
        {
            stream->WriteInt(1);
            stream->WriteInt(kind);
            // The order must match the nine values ReadRecords passes to the builders.
            const Vec3 values[3] = {position, rotation, size};
            for (const Vec3& v : values)
            {
                stream->WriteFloat(v.x);
                stream->WriteFloat(v.y);
                stream->WriteFloat(v.z);
            }
        }
        else if (kind == ConvexHullKind)
        {
            // One record per hull, each repeating the kind, which is how ReadRecords expects them.
            stream->WriteInt(int(hullpoints.size()));
            for (const std::vector<float>& points : hullpoints)
            {
                stream->WriteInt(ConvexHullKind);
                stream->WriteInt(int(points.size() / 3));
                // Stops before an incomplete point, in step with the count above: 10 floats give 3
                // points, and the loop ends after starts 0, 3 and 6.
                for (size_t i = 0; i + 2 < points.size(); i += 3)
                {
                    stream->WriteFloat(points[i]);
                    stream->WriteFloat(points[i + 1]);
                    stream->WriteFloat(points[i + 2]);
                }
            }
        }
        else if (kind == PolyMeshKind)
        {
            // The corners unshared: three vertices per triangle, counted up.
            const int vertices = int(faces.size() / 3);
            // Nine floats make a triangle: 18 floats are 6 vertices and 2 triangles, written with
            // corners 0 to 5.
            const int triangles = vertices / 3;
            stream->WriteInt(1);
            stream->WriteInt(PolyMeshKind);
            stream->WriteInt(vertices);
            stream->WriteInt(triangles);
            for (int i = 0; i < vertices * 3; ++i) stream->WriteFloat(faces[size_t(i)]);
            for (int i = 0; i < triangles * 3; ++i) stream->WriteInt(i);
        }
        stream->Release();
        return true;
    }
}
