#pragma once

#include <memory>
#include <vector>

#include "math/aabb.h"
#include "math/mat4.h"

namespace Orvane
{
    class Entity;

    // The triangles a user mesh hands the physics backend for one query box.
    // Each concurrent query owns one of these, so queries never share the
    // arrays they are given; the arrays keep their capacity between queries.
    struct UserMeshFaces
    {
        // Scratch of the source (for instance the placements it found).
        std::vector<Mat4> matrices;
        // Three floats per vertex: positions, then face normals.
        std::vector<float> vertices;
        // Nine ints per triangle: three vertex indices, an attribute, the
        // index of the face normal in vertices, three edge-normal indices and
        // the face size.
        std::vector<int> records;
        // The index count of each triangle (3).
        std::vector<int> counts;
        int facecount = 0;
    };

    // Something that produces collision triangles on demand instead of holding
    // a mesh: the physics backend asks it for the faces in each box a body may
    // touch. Queries may run on several threads at once.
    class UserMeshSource
    {
    public:
        UserMeshSource();
        virtual ~UserMeshSource();
        UserMeshSource(const UserMeshSource&) = delete;
        UserMeshSource& operator=(const UserMeshSource&) = delete;

        // Fills faces with the triangles (world space) near the box for a body
        // of the colliding entity (null: no filter by collision type); returns
        // the face count, also stored in faces.facecount.
        virtual int CollectFaces(const AABB& box, Entity* colliding, UserMeshFaces& faces) = 0;

        // What a backend's collision keeps: it points at the source while the
        // source lives and at null afterwards, so a shape that outlives its
        // source yields no faces instead of reading freed memory.
        typedef std::shared_ptr<UserMeshSource*> Handle;
        Handle GetHandle() const { return handle; }

    private:
        Handle handle;
    };
}
