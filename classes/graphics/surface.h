#pragma once

#include <string>
#include <vector>

#include "core/object.h"
#include "math/aabb.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class Batch;
    class Bone;
    class Entity;
    class GraphicsDriver;
    class IndiceArray;
    class Material;
    class PickInfo;
    class Stream;
    class Texture;
    class VertexArray;

    // The engine's triangle mesh. Every attribute lives in its own VertexArray
    // (the bytes the GPU reads; there is no second CPU copy) and the indices in
    // an IndiceArray. An optional attribute costs nothing until some vertex is
    // given a value other than its default. The device class supplies Copy and
    // Draw; everything else is here.
    class Surface : public Object
    {
    public:
        // Draw modes (what the indices form).
        static constexpr int Triangles = 1;
        static constexpr int Lines = 2;
        static constexpr int Points = 3;
        static constexpr int Quads = 4;   // drawn as 4-vertex patches
        static constexpr int TriangleFan = 5;
        static constexpr int LineLoop = 6;

        // Shader attribute locations of the vertex arrays.
        static constexpr int PositionAttribute = 0;
        static constexpr int NormalAttribute = 1;
        static constexpr int TexCoords0Attribute = 2;
        static constexpr int TexCoords1Attribute = 3;
        static constexpr int TexCoords2Attribute = 4;
        static constexpr int ColorAttribute = 5;
        static constexpr int BinormalAttribute = 6;
        static constexpr int TangentAttribute = 7;
        static constexpr int BoneWeightsAttribute = 8;
        static constexpr int BoneIndicesAttribute = 9;

        // Texture-coordinate sets and bone slots per vertex.
        static constexpr int TexCoordSets = 3;
        static constexpr int BoneSlots = 4;

        // Bit of Enable's flags that selects the shadow variant of the shaders.
        static constexpr int ShadowFlag = 2;

        // A new empty surface of the current driver's kind; null without a
        // graphics driver.
        static Surface* Create();
        // A subdivided unit plane in XZ facing +Y; null without a driver. Fewer
        // than one segment on an axis counts as one.
        static Surface* Plane(int xsegments = 1, int zsegments = 1);

        // How UpdateSkinning reaches a bone of a skeleton list: its global
        // matrix and its bind-pose inverse, where the bone keeps them (read,
        // not copied: the palette is filled for every bone of every skinned
        // model each frame); false when it has none. The bone class registers
        // it; until then every bone counts as missing.
        typedef bool (*BoneMatrices)(Bone* bone, const Mat4*& global, const Mat4*& bindinverse);
        static void SetBoneMatrices(BoneMatrices function);

        // What UpdateSkinning reads of a model: its global matrix, its bone
        // list (entries may be null) and the palette it fills.
        struct Skeleton
        {
            Mat4 matrix;
            const std::vector<Bone*>* bones = nullptr;
            std::vector<float>* palette = nullptr;
        };
        // How UpdateSkinning reaches a model's skeleton; false when it has
        // none. The entity class registers it; until then no model has one.
        typedef bool (*ModelSkeleton)(Entity* model, Skeleton& skeleton);
        static void SetModelSkeleton(ModelSkeleton function);
        // How CreateShape, Pick and Extract reach the physics layer: a
        // polygon-mesh shape of a surface (one reference for the caller), a
        // pick against such a shape in its space, and the triangles of the
        // shape inside a box. The physics layer registers them; until then a
        // surface has no collision shape.
        struct ShapeHooks
        {
            Object* (*create)(Surface* surface) = nullptr;
            bool (*pick)(Object* shape, const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius,
                         bool closest) = nullptr;
            Surface* (*extract)(Object* shape, const AABB& box) = nullptr;
        };
        static void SetShapeHooks(const ShapeHooks& hooks);
        static ShapeHooks GetShapeHooks();

        Surface();
        Surface(const Surface&) = delete;
        Surface& operator=(const Surface&) = delete;
        ~Surface() override;

        int GetClass() override;
        std::string GetClassName() override;
        // The non-bone vertex arrays and an index marker.
        void Serialize(Stream* stream) override;
        // For an empty surface. Bad or truncated input gives an "Error: " line
        // and leaves the surface empty.
        void Deserialize(Stream* stream) override;

        virtual void SetLightmap(Texture* texture, int index);
        virtual AABB GetAABB();
        virtual Material* GetMaterial();
        // Appends this surface to target, moved from the source matrix's space to
        // the destination's; positionsonly carries nothing but positions.
        virtual void Add(Surface* target, const Mat4& source, const Mat4& destination, bool positionsonly);
        // Appends this surface to target, moved from the matrix's space to world.
        virtual void Add(Surface* target, const Mat4& matrix);
        // Copies this surface's data into a surface that has no arrays yet.
        virtual void CopyTo(Surface* target);
        virtual int CountPrimitives();
        virtual int CountIndicesPerPrimitive();
        virtual Vec3 GetVertexBinormal(int i);
        virtual Vec3 GetVertexTangent(int i);
        // A polygon-mesh collision shape (a physics Shape) with one reference
        // owned by the caller; null for anything but a non-empty triangle list
        // and while no physics layer runs.
        virtual Object* CreateShape(bool flag);
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest);
        // Refreshes stale bounds and tangents (or all with force) and rebuilds
        // the collision shape.
        virtual void Update(bool force = false);
        virtual void FlipNormals();
        virtual void Clear();
        virtual void SetMaterial(Material* material);
        virtual int CountVertices();
        virtual void Upload();
        virtual void Invalidate();
        virtual void UpdateAABB();
        virtual Surface* Copy() = 0;
        virtual int CountTriangles();
        virtual int CountIndices();
        virtual void UpdateNormals(bool byposition = false, float distancetolerance = 0.01f, float angle = 180.0f);
        virtual int AddTriangle(int a, int b, int c);
        virtual int AddIndice(int v);
        virtual int AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
                              const Vec4& color);
        virtual int AddVertex(float x, float y, float z, float nx, float ny, float nz, float u0, float v0, float u1,
                              float v1, float r, float g, float b, float a);
        virtual void SetVertexPosition(int i, const Vec3& position);
        virtual void SetVertexPosition(int i, float x, float y, float z);
        virtual void SetVertexNormal(int i, const Vec3& normal);
        virtual void SetVertexNormal(int i, float x, float y, float z);
        virtual void SetVertexTexCoords(int i, float u, float v, int set = 0);
        virtual void SetVertexTexCoords(int i, const Vec2& texcoords, int set = 0);
        virtual void SetVertexColor(int i, float r, float g, float b, float a);
        virtual void SetVertexColor(int i, const Vec4& color);
        virtual void SetVertexTangent(int i, float x, float y, float z);
        virtual void SetVertexBinormal(int i, float x, float y, float z);
        virtual Vec3 GetVertexPosition(int i);
        virtual Vec3 GetVertexNormal(int i);
        virtual Vec2 GetVertexTexCoords(int i, int set = 0);
        virtual Vec4 GetVertexColor(int i);
        virtual bool UpdateTangentsAndBinormals();
        virtual void Refresh();
        virtual int GetTriangleVertex(int t, int k);
        virtual Vec3 GetTriangleNormal(int t);
        virtual int GetIndiceVertex(int n);
        // Binds the surface (material, lightmaps, arrays) for a draw.
        virtual void Enable(int flags, int shaderindex);
        virtual void Draw(int instances) = 0;
        virtual void Disable();
        // A new surface (positions only) of the triangles inside the box; null
        // while no physics layer runs.
        virtual Surface* Extract(const AABB& box);
        virtual void Facet();
        virtual void SetTriangleVertex(int t, int k, int v);
        // Writes an index in place; a 16-bit surface grows to 32 bits for a
        // value above 65535.
        virtual void SetIndiceVertex(int n, int v);
        virtual void Optimize(float tolerance);
        virtual void UpdateTexCoords(int mode, const Mat4& matrix, float scaleu, float scalev, int set);
        virtual void Transform(const Mat4& matrix);
        virtual void Unweld();
        virtual int GetVertexBoneIndice(int v, int k);
        virtual float GetVertexBoneWeight(int v, int k);
        // Fills the model's bone-matrix palette for GPU skinning.
        virtual void UpdateSkinning(Entity* model, bool, bool);
        virtual void SetVertexBoneWeight(int v, int k, float weight);
        virtual void SetVertexBoneIndice(int v, int k, int bone);
        virtual void Translate(float x, float y, float z);
        virtual void Rotate(float pitch, float yaw, float roll);
        virtual void Scale(float x, float y, float z);
        virtual Vec3 GetVertexTransformedPosition(int i);

        // ---- data: owners (models, the model reader, the device class) write
        // some of these directly ----
        Object* shape = nullptr;            // cached collision shape, one reference
        bool ownerboundsflag = false;       // an owner merging bounds must UpdateAABB first
        GraphicsDriver* driver = nullptr;
        Material* material = nullptr;       // one reference
        int drawmode = Triangles;
        Texture* lightmaps[2] = {nullptr, nullptr};   // one reference each
        VertexArray* positions = nullptr;
        VertexArray* normals = nullptr;
        VertexArray* texcoords[TexCoordSets] = {nullptr, nullptr, nullptr};
        VertexArray* colors = nullptr;
        VertexArray* binormals = nullptr;
        VertexArray* tangents = nullptr;
        VertexArray* boneindices = nullptr;
        VertexArray* boneweights = nullptr;
        VertexArray* skinnedpositions = nullptr;
        VertexArray* skinnednormals = nullptr;
        IndiceArray* indices = nullptr;
        AABB aabb;
        bool boundsstale = false;
        bool tangentsstale = false;
        int bytesperindex = 2;              // 2 or 4
        Batch* batches[2] = {nullptr, nullptr};   // made and freed by the device class
        int pointsize = 1;
        int ownerclass = 0;
    };
}
