/*
 * Issues the GL draws for a group of instances that share one surface. Draw settles whether the
 * surface appears in this pass, enables its material and then picks a route by the current shader:
 * DrawInstanced uploads records in blocks, DrawEach sets one matrix per draw. Both routes read the
 * same flat float array, in which instance i starts at i * RecordSize, and previousmatrices is
 * laid out alike. Uploads go to whichever uniform buffer was bound last, so each write depends on
 * the BindUniformBuffer call before it.
 */
#include "drivers/opengl/openglbatch.h"

#include <vector>

#include "core/debug.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/uniform.h"
#include "math/mat4.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        constexpr int RecordBytes = Batch::RecordSize * int(sizeof(float));

        // Tells a decal shader what kind of geometry lies beneath it.
        int DecalMode(int ownerclass)
        {
            switch (ownerclass)
            {
            case Object::BrushClass: return 1;
            case Object::ModelClass: return 2;
            case Object::TerrainClass: return 4;
            default: return 0;
            }
        }

        Mat4 RecordMatrix(const float* record) { return Mat4(record); }

        // The pointer leads into the entity's own extras, so it holds only while those exist. A
        // palette that is there may still be empty, which callers test separately.
        const std::vector<float>* Palette(Entity* root)
        {
            if (root == nullptr || !root->extras) return nullptr;
            return &root->extras->bonematrices;
        }

        // Unlike Palette this needs a root that is not null; one without extras gives a default
        // Mat4.
        Mat4 SkinMatrix(Entity* root) { return root->extras ? root->extras->skinmatrix : Mat4(); }

        // glBindBufferBase sets the numbered point and the general target as well. glBufferSubData
        // writes through the general target, so the point bound last is the one that receives
        // data.
        void BindUniformBuffer(OpenGLGraphicsDriver* driver, int point)
        {
            const GLuint buffer = driver != nullptr ? driver->GetUniformBuffer(point) : 0;
            glBindBuffer(GL_UNIFORM_BUFFER, buffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), buffer);
        }

        // Palettes longer than the buffer are cut to what it holds.
        void WriteFloats(const float* values, size_t count)
        {
            size_t bytes = count * sizeof(float);
            if (bytes > size_t(OpenGLGraphicsDriver::UniformBufferSize)) bytes = OpenGLGraphicsDriver::UniformBufferSize;
            glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), values);
        }

        void WriteIdentity()
        {
            static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            WriteFloats(identity, 16);
        }

        // With only one of the two arrays the surface counts as rigid, and no skeleton is looked
        // up for it.
        bool Skinned(Surface* surface) { return surface->boneweights != nullptr && surface->boneindices != nullptr; }
    }

    void OpenGLBatch::Draw(Camera* camera, int first)
    {
        CheckOpenGLError();
        // first must index an existing instance: with a count of 10, 0 to 9 go on and 10 ends
        // here.
        if (surface == nullptr || first < 0 || first >= count) return;
        BatchCameraAccess* cameras = BatchCameraAccess::Get();
        const bool shadow = camera != nullptr && cameras->IsLightOrProbe(camera);
        const int pass = shadow ? 1 : 0;
        int drawmode = camera != nullptr ? cameras->GetDrawMode(camera) : 4;

        OpenGLGraphicsDriver* driver = dynamic_cast<OpenGLGraphicsDriver*>(surface->driver);
        Material* own = surface->GetMaterial();
        Material* material = own != nullptr ? own : (surface->driver != nullptr ? surface->driver->plainmaterial : nullptr);
        if (material != nullptr)
        {
            // These exits come before anything is enabled, so they have nothing to undo; an exit
            // further down has to disable first.
            if (shadow && !material->GetShadowMode()) return;
            if (material->drawmode == 0) return;
        }

        surface->Enable(0, pass);
        if (own == nullptr && material != nullptr) material->Enable(surface->boneweights != nullptr ? 2 : 0, pass);

        // A positive draw mode of the material wins over the camera's; a negative one leaves the
        // camera's in force.
        if (material != nullptr && material->drawmode > 0) drawmode = material->drawmode;
        if (drawmode == 4) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (drawmode == 1) glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        if (drawmode == 2) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

        // Read after the Enable calls, so that the shader they leave current is the one used
        // below.
        Shader* shader = Shader::GetCurrent();
        if (shader == nullptr)
        {
            surface->Disable();
            if (material != nullptr && own == nullptr) material->Disable();
            return;
        }
        shader->SetInt("decalmode", DecalMode(surface->ownerclass));

        bool instanced = shader->instancing;
        Mat4 matrix = RecordMatrix(records.data() + size_t(first) * RecordSize);
        Entity* root = nullptr;
        // The palette buffer holds one skeleton at a time, so skinned instances cannot share a
        // draw, even when the shader supports instancing.
        if (shader->bonematrices && Skinned(surface))
        {
            instanced = false;
            root = SkinFirst(first, matrix);
        }
        // Point 0 is filled with or without a skeleton, so that a rigid draw does not pick up the
        // first bone of an earlier one.
        if (!instanced)
        {
            BindUniformBuffer(driver, 0);
            if (root != nullptr)
                WriteFloats(Palette(root)->data(), Palette(root)->size());
            else
                WriteIdentity();
        }

        CountStatistics(camera, shadow);
        const bool velocity = camera != nullptr && cameras->GetMotionBlurMode(camera) && HasPreviousMatrices();
        if (instanced)
            DrawInstanced(first, velocity);
        else
            DrawEach(shader, first, matrix);

        surface->Disable();
        if (material != nullptr) material->Disable();
        CheckOpenGLError();
    }

    Entity* OpenGLBatch::SkinFirst(int first, Mat4& matrix)
    {
        Entity* entity = size_t(first) < entities.size() ? entities[first] : nullptr;
        Entity* root = entity != nullptr ? entity->FindSkeletonRoot() : nullptr;
        if (root == nullptr) return nullptr;
        surface->UpdateSkinning(root, false, false);
        // The skin matrix is applied even when the palette turns out empty; the null returned then
        // makes Draw upload the identity.
        matrix *= SkinMatrix(root);
        const std::vector<float>* palette = Palette(root);
        return palette != nullptr && !palette->empty() ? root : nullptr;
    }

    void OpenGLBatch::CountStatistics(Camera* camera, bool shadow)
    {
        const int polygons = surface->CountTriangles() * count;
        if (camera != nullptr) BatchCameraAccess::Get()->AddBatchPolygons(camera, polygons);
        World* world = World::GetCurrent();
        Debug::Assert(world != nullptr);
        if (world == nullptr) return;
        world->batches += 1;
        if (shadow)
            world->shadowpolygons += polygons;
        else
            world->polygons += polygons;
    }

    void OpenGLBatch::DrawInstanced(int first, bool velocity)
    {
        OpenGLGraphicsDriver* driver = dynamic_cast<OpenGLGraphicsDriver*>(surface->driver);
        if (records.empty())
        {
            surface->Draw(count);
            drawcalls += 1;
            return;
        }
        const int total = count - first;
        // Rounds up: 600 instances from 0 give (600 + 255) / 256 = 3 draws, of 256, 256 and 600 -
        // 512 = 88.
        const int chunks = (total + InstancesPerDraw - 1) / InstancesPerDraw;
        BindUniformBuffer(driver, 1);
        if (velocity) BindUniformBuffer(driver, 2);
        for (int u = 0; u < chunks; ++u)
        {
            const int n = u < chunks - 1 ? InstancesPerDraw : total - (chunks - 1) * InstancesPerDraw;
            const size_t from = size_t(first + u * InstancesPerDraw) * RecordSize;
            // The upload at the end of the previous round left point 2 bound; without this the
            // current matrices would overwrite the previous ones.
            if (velocity) BindUniformBuffer(driver, 1);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(n) * RecordBytes, records.data() + from);
            if (velocity)
            {
                BindUniformBuffer(driver, 2);
                glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(n) * RecordBytes, previousmatrices.data() + from);
            }
            surface->Draw(n);
            drawcalls += 1;
        }
    }

    void OpenGLBatch::DrawEach(Shader* shader, int first, const Mat4& firstmatrix)
    {
        const bool skinned = Skinned(surface);
        Uniform* entitymatrix = shader->builtins[Shader::EntityMatrix];
        for (int i = first; i < count; ++i)
        {
            // The first instance arrives ready: Draw has multiplied in its skin matrix and
            // uploaded its palette. Doing so again would apply the skin matrix twice.
            Mat4 matrix = firstmatrix;
            if (i > first)
            {
                matrix = RecordMatrix(records.data() + size_t(i) * RecordSize);
                Entity* limb = skinned && size_t(i) < entities.size() ? entities[i] : nullptr;
                Entity* root = limb != nullptr ? limb->FindSkeletonRoot() : nullptr;
                if (root != nullptr)
                {
                    surface->UpdateSkinning(root, false, false);
                    const std::vector<float>* palette = Palette(root);
                    // Overwrites the palette in the buffer Draw bound to point 0, so the upload
                    // has to precede this instance's draw.
                    if (palette != nullptr && !palette->empty()) WriteFloats(palette->data(), palette->size());
                    matrix *= SkinMatrix(root);
                }
            }
            if (entitymatrix != nullptr) entitymatrix->SetMat4(matrix);
            if (HasPreviousMatrices())
                shader->SetMat4("preventitymatrix", RecordMatrix(previousmatrices.data() + size_t(i) * RecordSize));
            surface->Draw(0);
            drawcalls += 1;
        }
    }
}
