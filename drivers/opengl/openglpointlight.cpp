/*
 * Draws a point light's shadows by turning the light itself to each side of a cube and rendering
 * that side into its own static and dynamic maps. FaceMatrix supplies the turned matrix, and
 * Render derives the frustum and camera matrix from it before drawing. The light's real matrix is
 * put back at the end.
 */
#include "drivers/opengl/openglpointlight.h"

#include "drivers/opengl/openglshadowpass.h"

namespace Orvane
{
    namespace
    {
        struct FaceAxes
        {
            Vec3 x, y, z;
        };

        // In each row x cross y equals z, so a face is a pure rotation without mirroring.
        const FaceAxes Faces[6] = {
            {Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0)},  {Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0)},
            {Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)},  {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)},
            {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},   {Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)},
        };

        Vec4 Row(const Vec3& v, float w) { return Vec4(v.x, v.y, v.z, w); }
    }

    Mat4 OpenGLPointLight::FaceMatrix(int face, const Vec3& position)
    {
        Mat4 m;
        if (face < 0 || face > 5) return m;
        m[0] = Row(Faces[face].x, 0.0f);
        m[1] = Row(Faces[face].y, 0.0f);
        m[2] = Row(Faces[face].z, 0.0f);
        m[3] = Row(position, 1.0f);
        return m;
    }

    OpenGLPointLight::OpenGLPointLight() {}

    void OpenGLPointLight::Render()
    {
        // A light that casts no shadows has no map to keep.
        if (shadowmode == 0) return;
        ShadowPassScope scope(this);
        const int size = PrepareLightMaps(this, true);
        // Nothing of the light has been changed yet, so there is nothing to restore.
        if (size < 1) return;

        // Only the light's own matrix turns to each face: its children, the
        // octree and scripts never see the faces.
        const Mat4 saved = mat;
        SetFOV(90.0f);
        const float n = range.x;
        const float f = range.y;
        Mat4 projection;
        // A half width of n at distance n is 45 degrees to either side, which makes the 90 degrees
        // one cube face needs.
        projection.MakeFrustum(-n, n, n, -n, n, f);
        projectionmatrix = projection * ShadowFlip();
        scope.UseLight();
        for (int face = 0; face < ShadowMapSlots; ++face)
        {
            mat = FaceMatrix(face, saved.GetTranslation());
            BuildFrustum();
            // Depends on mat, so it is worked out again after each turn and before UseLight.
            projectioncameramatrix = projectionmatrix * mat.Inverse();
            scope.UseLight();
            DrawLightMaps(this, staticshadowmaps[face], dynamicshadowmaps[face], size);
        }
        mat = saved;
        BuildFrustum();
        scope.End();
    }
}
