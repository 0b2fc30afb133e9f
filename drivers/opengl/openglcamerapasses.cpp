/*
 * Draws the parts of an OpenGL camera's frame that need passes of their own: editor grid, skybox,
 * occlusion queries, decals, the water plane and editor markers. These passes change global GL
 * state such as masks, depth test and culling, so most of them end by putting back what the next
 * one relies on. Decals go through a second buffer that shares textures with the G-buffer, while
 * grid, queries and markers bind a built-in shader and draw meshes directly. The lists of queries,
 * markers and decals are filled before their pass runs and emptied by it, except that one eye of a
 * VR pair leaves its decals for the other.
 */
#include "drivers/opengl/openglcamera.h"

#include <GL/glew.h>

#include <cmath>

#include "core/debug.h"
#include "core/time.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "entities/decal.h"
#include "graphics/batch.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/occlusionquery.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "math/plane.h"
#include "math/transform.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Four rows of four floats, which is the size of the single instance record DrawDecal
        // writes to the uniform buffer.
        constexpr int DecalBlockFloats = 16;
        constexpr int WaterDepthSlot = 4;
        constexpr int WaterMultisampledDepthSlot = 6;

        // Makes shader the one surfaces draw with. Enabling a surface enables
        // its material, which may bind a shader of its own, so a pass binds
        // its shader after the surface.
        void UseShader(Shader* shader)
        {
            // Both steps are needed: SetCurrent records the shader that Shader::GetCurrent later
            // returns, which DrawEditorGrid uses to unbind it again.
            Shader::SetCurrent(shader);
            shader->Enable();
        }

        // The grid's entity matrix: the three axes at the origin, with the
        // fourth column (the instance colour the grid shader reads) white.
        Mat4 GridMatrix(const Vec3& x, const Vec3& y, const Vec3& z)
        {
            // The w of each axis holds one colour channel, so all four must stay 1 for white.
            // DrawGridTiles overwrites the last row with the tile's origin and keeps its w at 1
            // for that reason.
            return Mat4(Vec4(x.x, x.y, x.z, 1), Vec4(y.x, y.y, y.z, 1), Vec4(z.x, z.y, z.z, 1), Vec4(0, 0, 0, 1));
        }

        // The water keeps under what stands in front of it by the scene's
        // depth, as a render target has no depth buffer of its own. No sampler
        // reads both kinds of texture: a plain depth goes to one slot, a
        // multisampled one (the G-buffer's) to another, and the slot not used
        // is emptied so that no other camera's depth is left there.
        void SetWaterSceneDepth(Material* water, Texture* depth)
        {
            // A null depth counts as not multisampled, so both slots end up empty.
            const bool multisampled = depth != nullptr && depth->GetMultisampleMode() > 0;
            water->SetTexture(multisampled ? nullptr : depth, WaterDepthSlot);
            water->SetTexture(multisampled ? depth : nullptr, WaterMultisampledDepthSlot);
        }

        // Makes the grid shader current, drawing in colour.
        void UseGridShader(Shader* shader, const Vec4& colour)
        {
            UseShader(shader);
            shader->SetVec4("Color", Vec4(1, 1, 1, 1));
            shader->SetVec4("materialcolordiffuse", colour);
        }

        // The enabled grid mesh once per tile q in [q0, q1), r in [r0, r1),
        // each moved to origin(q, r).
        template <typename Origin>
        void DrawGridTiles(Shader* shader, Surface* mesh, Mat4 matrix, int q0, int q1, int r0, int r1,
                           const Origin& origin)
        {
            // The matrix parameter is a copy, so its last row can be rewritten for each tile
            // without touching the caller's. The mesh must already be enabled, because the shader
            // has to be bound after it. An empty range, q0 equal to q1, draws nothing.
            UseGridShader(shader, Vec4(1, 1, 1, 1));
            for (int q = q0; q < q1; ++q)
            {
                for (int r = r0; r < r1; ++r)
                {
                    const Vec3 o = origin(q, r);
                    matrix[3] = Vec4(o.x, o.y, o.z, 1.0f);
                    shader->SetMat4("entitymatrix", matrix);
                    mesh->Draw(0);
                }
            }
        }

        // One white instance of the surface, scaled evenly about its centre
        // and placed at position.
        void DrawPlacedInstance(Camera* camera, Surface* surface, float scale, const Vec3& position)
        {
            // The translation row is written after MakeScale, so the scale does not affect the
            // position. The instance is drawn at once, unlike the one DrawAABB queues, and a
            // surface without a first batch draws nothing.
            Mat4 m;
            m.MakeScale(Vec3(scale, scale, scale));
            m[3] = Vec4(position.x, position.y, position.z, 1.0f);
            Batch* batch = surface->batches[0];
            if (batch != nullptr) batch->DrawInstance(camera, m, Vec4(1, 1, 1, 1), nullptr);
            CheckOpenGLError();
        }

        // Stretches a unit box centred on the origin onto the given bounds. With centre (5, 0, 0)
        // and size (2, 4, 6), the corner (0.5, 0.5, 0.5) lands on (6, 2, 3). The other elements
        // rely on a new Mat4 being the identity.
        Mat4 BoxMatrix(const AABB& box)
        {
            Mat4 m;
            m[0][0] = box.size.x;
            m[1][1] = box.size.y;
            m[2][2] = box.size.z;
            m[3] = Vec4(box.center.x, box.center.y, box.center.z, 1);
            return m;
        }

        // Which kinds of geometry a decal projects onto: 1 brushes, 2 models,
        // 4 terrain.
        int DecalTargets(Entity* entity)
        {
            // Zero means nothing to project onto, which is also the answer for an entity that is
            // not a decal; DrawSecondPass skips both.
            Decal* decal = dynamic_cast<Decal*>(entity);
            return decal != nullptr ? decal->GetReceiverMask() : 0;
        }

        // A skybox may be a texture or a material. A material stands for the texture in its slot
        // 0, and any other class gives null.
        Texture* SkyboxTexture(Asset* skybox)
        {
            if (skybox == nullptr) return nullptr;
            if (skybox->GetClass() == Object::TextureClass) return dynamic_cast<Texture*>(skybox);
            if (skybox->GetClass() == Object::MaterialClass)
            {
                Material* material = dynamic_cast<Material*>(skybox);
                return material != nullptr ? material->GetTexture(0) : nullptr;
            }
            return nullptr;
        }

        // Limits drawing to the cube from -half to half on each axis. GL keeps points where ax +
        // by + cz + d is not negative: with half 512, the first plane gives -600 + 512 = -88 for x
        // = 600, so that point is cut. Every call with enable set needs a matching one without it,
        // as the planes are global state.
        void SetClipPlanes(bool enable, float half)
        {
            const double planes[6][4] = {{-1, 0, 0, half}, {1, 0, 0, half}, {0, -1, 0, half},
                                         {0, 1, 0, half},  {0, 0, -1, half}, {0, 0, 1, half}};
            for (int i = 0; i < 6; ++i)
            {
                if (!enable)
                {
                    glDisable(GLenum(GL_CLIP_PLANE0 + i));
                    continue;
                }
                glClipPlane(GLenum(GL_CLIP_PLANE0 + i), planes[i]);
                glEnable(GLenum(GL_CLIP_PLANE0 + i));
            }
        }
    }

    // Only the line count is built into the meshes. Spacing is applied through the tile matrix at
    // draw time, so changing it alone keeps the meshes, while a new count drops them for
    // DrawEditorGrid to rebuild.
    void OpenGLCamera::SetGrid(float spacing, int lines)
    {
        gridspacing = spacing;
        if (lines != gridlines) DeleteGridMeshes();
        gridlines = lines;
    }

    // Looping by reference makes the null reach the array itself. That null is what tells
    // DrawEditorGrid to build the meshes again.
    void OpenGLCamera::DeleteGridMeshes()
    {
        for (Surface*& mesh : gridmeshes)
        {
            if (mesh != nullptr) mesh->Release();
            mesh = nullptr;
        }
    }

    // ------------------------------------------------------------------
    // Editor grid

    void OpenGLCamera::BuildGridMeshes()
    {
        // Builds two tiles of n by n unit cells. Mesh 0 has minor lines with a major first line in
        // each direction; mesh 1 has major lines throughout and stands in when the cells are too
        // small. The colours are stored in the vertices, so a change to gridcolors reaches the
        // tiles only through a rebuild.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return;
        const int n = gridlines;
        Material* material = Material::Create();
        for (int k = 0; k < 2; ++k)
        {
            Surface* mesh = graphics->CreateSurface();
            if (mesh == nullptr) continue;
            mesh->driver = graphics;
            mesh->drawmode = Surface::Lines;
            const Vec4& minor = k == 0 ? gridcolors[2] : gridcolors[1];
            // Lines along y for each x, then along x for each y; the first
            // line of each direction is the tile's major line.
            for (int direction = 0; direction < 2; ++direction)
            {
                for (int i = 0; i < n; ++i)
                {
                    // With n = 10 and i = 3, direction 0 runs from (3, 0) to (3, 10) and direction
                    // 1 from (0, 3) to (10, 3). No line is made at n, because the neighbouring
                    // tile's first line falls there and would be drawn twice.
                    const float a[3] = {direction == 0 ? float(i) : 0.0f, direction == 0 ? 0.0f : float(i), 0.0f};
                    const float b[3] = {direction == 0 ? float(i) : float(n), direction == 0 ? float(n) : float(i), 0.0f};
                    const int first = mesh->AddVertex(a[0], a[1], a[2], 0, 0, 0, 0, 0, 0, 0, minor.x, minor.y, minor.z, minor.w);
                    const int second = mesh->AddVertex(b[0], b[1], b[2], 0, 0, 0, 0, 0, 0, 0, minor.x, minor.y, minor.z, minor.w);
                    // This makes a difference for mesh 0 only, as mesh 1 already uses the major
                    // colour for all its lines.
                    if (i == 0)
                    {
                        mesh->SetVertexColor(first, gridcolors[1]);
                        mesh->SetVertexColor(second, gridcolors[1]);
                    }
                    mesh->AddIndice(second);
                    mesh->AddIndice(first);
                }
            }
            mesh->Upload();
            if (material != nullptr) mesh->SetMaterial(material);
            gridmeshes[k] = mesh;
        }
        // Drops the reference from Create, once both meshes have been given the material.
        if (material != nullptr) material->Release();
    }

    // Draws the grid in whichever form suits the projection. Lighting is switched off through
    // lightingmode for the duration and restored on every path, including when the grid is hidden
    // or there is no world or buffer.
    void OpenGLCamera::DrawEditorGrid()
    {
        const int savedlighting = lightingmode;
        lightingmode = 0;
        Buffer* buffer = Buffer::GetCurrent();
        if (gridmode && world != nullptr && buffer != nullptr && gridlines > 0)
        {
            // The meshes are built on first use and after SetGrid has discarded them. If either
            // could not be created, the grid is left out for this frame.
            if (gridmeshes[0] == nullptr) BuildGridMeshes();
            if (gridmeshes[0] != nullptr && gridmeshes[1] != nullptr)
            {
                if (projectionmode == Orthographic)
                {
                    const Mat4 matrix = GetMatrix(true);
                    // Takes the world origin into camera space and negates it, giving the camera's
                    // position measured along its own axes. An unrotated camera at (10, 5, -20)
                    // sees the origin at (-10, -5, 20), so the offset is (10, 5, -20).
                    const Vec3 offset = Transform::Point(Vec3(0, 0, 0), nullptr, &matrix) * -1.0f;
                    DrawOrthographicGrid(world->size, float(buffer->GetWidth()), float(buffer->GetHeight()), offset);
                }
                else
                {
                    DrawPerspectiveGrid();
                }
            }
            // Both grid forms turn culling off, and the orthographic one also turns off depth
            // testing and depth writes, so all three are set back here for what is drawn next.
            glEnable(GL_CULL_FACE);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            // The scene's materials bind their own shaders; 2D drawing would
            // take a grid shader left bound for its own.
            if (Shader::GetCurrent() != nullptr) Shader::GetCurrent()->Disable();
            CheckOpenGLError();
        }
        lightingmode = savedlighting;
    }

    // Width and height are in pixels and zoom is pixels per world unit, so width / zoom is the
    // visible width in world units. The vector c is the camera position along its own axes, as
    // worked out by DrawEditorGrid. The tiles come first, then the world border and the two axis
    // lines over them.
    void OpenGLCamera::DrawOrthographicGrid(float worldsize, float width, float height, const Vec3& c)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        const float half = worldsize / 2.0f;
        const float z = zoom;
        const int n = gridlines;
        // Clip planes cut the tiles at the world's edge only below shader version 400; from there
        // on this code leaves them off.
        const bool clipplanes = graphics->shaderversion < 400;
        if (clipplanes) SetClipPlanes(true, half);
        Shader* shader = graphics->GetBuiltinShader(GraphicsDriver::GridShader);

        // Cells under 8 pixels are too dense to read: the tiles then use the
        // major-line mesh, one cell per tile line.
        const float s = gridspacing;
        const int k = s * z < 8.0f ? 1 : 0;
        // When even the major lines would be under 8 pixels apart, the tiles are left out, but the
        // border and axis lines below are still drawn.
        if (shader != nullptr && s * z * float(n) >= 8.0f)
        {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            // For spacing 1, zoom 4 and n = 10, a cell is 4 pixels wide, so mesh 1 is used with
            // cells of 10 units, or 40 pixels. One tile then spans 100 units.
            const float sp = k == 1 ? s * float(n) : s;
            const Mat4 camera = GetMatrix(true);
            const Vec3 xaxis = Vec3(camera[0].x, camera[0].y, camera[0].z) * sp;
            const Vec3 yaxis = Vec3(camera[1].x, camera[1].y, camera[1].z) * sp;
            const Mat4 m = GridMatrix(xaxis, yaxis, Vec3(camera[2].x, camera[2].y, camera[2].z) * sp);
            const double tile = double(n) * double(sp);
            // Rounding outwards covers the view completely. With tiles of 100 units, a width of
            // 800 pixels at zoom 4 and c.x = 0, the view reaches from -100 to 100, giving q0 = -1
            // and q1 = 1, so tiles -1 and 0 are drawn.
            const int q0 = int(std::floor((double(c.x) - width / z / 2.0) / tile));
            const int q1 = int(std::ceil((double(c.x) + width / z / 2.0) / tile));
            const int r0 = int(std::floor((double(c.y) - height / z / 2.0) / tile));
            const int r1 = int(std::ceil((double(c.y) + height / z / 2.0) / tile));
            Surface* mesh = gridmeshes[k];
            mesh->Enable(0, 0);
            // The axes already carry the cell size sp, so stepping n cells along one moves exactly
            // one tile. The origins are multiples of the tile from the world origin, which keeps
            // the grid still while the camera moves.
            DrawGridTiles(shader, mesh, m, q0, q1, r0, r1,
                          [&](int q, int r) { return xaxis * float(q * n) + yaxis * float(r * n); });
            mesh->Disable();
        }
        // Must come before the early return, or the planes would stay enabled and cut later
        // drawing.
        if (clipplanes) SetClipPlanes(false, half);
        if (shader == nullptr) return;

        // The lines drawn on top keep to the tiles' state whatever the
        // mesh's material left behind.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        const float w = width / z / 2.0f;
        const float h = height / z / 2.0f;
        // In the tiles' plane, through the world origin: the camera's own
        // plane lies before the near plane and would be clipped away.
        const float d = -c.z;
        const Vec4 border = gridcolors[1];
        // World edges are turned into camera space by subtracting c. For a world size of 1024 and
        // c.x = 100, the two vertical borders lie at 412 and -612.
        DrawGridLine(shader, Vec3(half - c.x, -h, d), Vec3(half - c.x, h, d), border, worldsize);
        DrawGridLine(shader, Vec3(-half - c.x, -h, d), Vec3(-half - c.x, h, d), border, worldsize);
        DrawGridLine(shader, Vec3(-w, half - c.y, d), Vec3(w, half - c.y, d), border, worldsize);
        DrawGridLine(shader, Vec3(-w, -half - c.y, d), Vec3(w, -half - c.y, d), border, worldsize);
        // The axis lines come last, so they cover a border or tile line in the same place. They
        // are twice as long as the view; DrawGridLine cuts them to the world's bounds.
        DrawGridLine(shader, Vec3(-2.0f * w, -c.y, d), Vec3(2.0f * w, -c.y, d), gridcolors[0], worldsize);
        DrawGridLine(shader, Vec3(-c.x, -2.0f * h, d), Vec3(-c.x, 2.0f * h, d), gridcolors[0], worldsize);
    }

    // Takes both ends in camera space. It reuses the driver's one line mesh by overwriting its two
    // vertices, so each line has to be drawn before the next is set up.
    void OpenGLCamera::DrawGridLine(Shader* shader, const Vec3& a, const Vec3& b, const Vec4& color, float worldsize)
    {
        Surface* line = GraphicsDriver::GetCurrent()->GetGridLineMesh();
        if (line == nullptr) return;
        const float half = worldsize / 2.0f;
        const Mat4 matrix = GetMatrix(true);
        const Vec3 ends[2] = {a, b};
        for (int i = 0; i < 2; ++i)
        {
            // The ends go to world space first because the limits are the world's. With a world
            // size of 1024, an end at x = 700 is pulled back to 512.
            const Vec3 p = Transform::Point(ends[i], &matrix, nullptr);
            line->SetVertexPosition(i, Math::Clamp(p.x, -half, half), Math::Clamp(p.y, -half, half),
                                    Math::Clamp(p.z, -half, half));
        }
        line->Enable(0, 0);
        UseGridShader(shader, color);
        // The vertices are already world positions, so the matrix adds no movement or scale and
        // only supplies the white instance colour.
        shader->SetMat4("entitymatrix", GridMatrix(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
        line->Draw(0);
        line->Disable();
    }

    // Draws tiles on the plane y = 0 around the point below the camera. Unlike the orthographic
    // form, it tests and writes depth, so scene geometry can hide the lines.
    void OpenGLCamera::DrawPerspectiveGrid()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        const Vec3 position = GetPosition(true);
        const float n = float(gridlines);
        const float s = gridspacing;
        // How far the grid reaches grows with the height it is seen from.
        const float m = Math::Max(2.0f * position.y, 10.0f);
        // With spacing 1 and n = 10, a camera at height 100 gives m = 200. As 2 is more than 1,
        // the major mesh is used. The next check compares 1 with 0.4 and lets it draw; from m =
        // 500, a height of 250, the grid disappears. Below height 5, including under the ground, m
        // stays at 10.
        const int k = m * 0.01f > s ? 1 : 0;
        if (!(s > m * 0.02f / n)) return;

        // The side of one tile in world units. Mesh 1 has cells n times as large, so its tiles are
        // too: 100 units instead of 10 for spacing 1 and n = 10. This must equal n times the cell
        // size g below, or tiles would overlap or leave gaps.
        const float p = k == 1 ? n * n * s : n * s;
        // With p = 100, m = 200 and x = 30, qa is floor(-1.7) = -2 and qb is ceil(2.3) = 3, which
        // makes five tiles along x.
        const float qa = std::floor((position.x - m) / p);
        const float qb = std::ceil((position.x + m) / p);
        const float ra = std::floor((position.z - m) / p);
        const float rb = std::ceil((position.z + m) / p);
        Surface* mesh = gridmeshes[k];
        mesh->Enable(0, 0);
        Shader* shader = graphics->GetBuiltinShader(GraphicsDriver::GridShader);
        if (shader != nullptr)
        {
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            const float g = k == 1 ? n * s : s;
            // Mesh x runs along world x, mesh y along world z.
            const Mat4 matrix = GridMatrix(Vec3(g, 0, 0), Vec3(0, 0, g), Vec3(0, -g, 0));
            DrawGridTiles(shader, mesh, matrix, int(qa), int(qb), int(ra), int(rb),
                          [p](int q, int r) { return Vec3(float(q) * p, 0, float(r) * p); });
        }
        mesh->Disable();
    }

    // ------------------------------------------------------------------
    // Skybox

    void OpenGLCamera::DrawSkybox()
    {
        // Draws the world's skybox around the camera. A texture is shown through the camera's own
        // skybox material, while a material asset is put on the surface directly.
        if (world == nullptr || world->skybox == nullptr || skyboxsurface == nullptr) return;
        Asset* skybox = world->skybox;
        // Inside the far plane even at the box's corners.
        const float scale = range.y * std::sqrt(3.0f) / 2.0f * 0.98f;

        if (skybox->GetClass() == Object::TextureClass)
        {
            if (skyboxmaterial == nullptr) return;
            skyboxmaterial->SetTexture(dynamic_cast<Texture*>(skybox), 0);
            // The shader is loaded once, the first time a texture skybox is drawn. Later frames
            // find it in the material and skip this.
            if (skyboxmaterial->GetShader(0) == nullptr)
            {
                GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
                Shader* shader = graphics != nullptr ? graphics->LoadEngineShader("Shaders/Editor/skybox.shader") : nullptr;
                if (shader != nullptr)
                {
                    skyboxmaterial->SetShader(shader, 0);
                    // Gives up the reference that came with loading, now that the shader has been
                    // set on the material.
                    shader->Release();
                }
            }
            skyboxsurface->SetMaterial(skyboxmaterial);
        }
        else if (skybox->GetClass() == Object::MaterialClass)
        {
            skyboxsurface->SetMaterial(dynamic_cast<Material*>(skybox));
        }
        // Centring on the camera keeps the sky at the same distance however far the camera
        // travels.
        DrawPlacedInstance(this, skyboxsurface, scale, GetPosition(true));
    }

    // ------------------------------------------------------------------
    // Occlusion queries

    void OpenGLCamera::DrawOcclusionQueries()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        Shader* shader = graphics != nullptr ? graphics->GetBuiltinShader(GraphicsDriver::OcclusionQueryShader) : nullptr;
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, -1.0f);
        Context* context = Context::GetCurrent();

        // Entities are tested with their bounds; lights with their own
        // volume mesh, which is much tighter than a light's bounds.
        std::list<OcclusionQuery*>& boxes = pendingqueries[EntityQueries];
        std::list<OcclusionQuery*>& meshes = pendingqueries[LightQueries];
        if (shader != nullptr)
        {
            Surface* box = boxsurfaces[0];
            if (box != nullptr)
            {
                box->Enable(0, 0);
                UseShader(shader);
                for (OcclusionQuery* query : boxes)
                {
                    Debug::Assert(query->context == context);
                    // Its last answer has not come back yet.
                    if (query->GetState() == OcclusionQuery::Pending) continue;
                    shader->SetMat4("entitymatrix", BoxMatrix(query->bounds));
                    query->Begin();
                    box->Draw(0);
                    query->End();
                }
                shader->Disable();
                box->Disable();
            }
            UseShader(shader);
            for (OcclusionQuery* query : meshes)
            {
                Debug::Assert(query->context == context);
                if (query->GetState() == OcclusionQuery::Pending) continue;
                // A query without a mesh to draw keeps its last answer.
                Surface* mesh = query->entity != nullptr ? query->entity->GetHelperSurface() : nullptr;
                // Checked before Begin, so a query without a mesh is never started and cannot come
                // back with an empty result.
                if (mesh == nullptr) continue;
                mesh->Enable(0, 0);
                // Bound again for every mesh, because enabling the mesh just before may have put
                // its material's shader in place.
                UseShader(shader);
                shader->SetMat4("entitymatrix", query->entity->GetHelperMatrix());
                query->Begin();
                mesh->Draw(0);
                query->End();
                mesh->Disable();
            }
            shader->Disable();
        }
        // Counts every queued query, including those skipped as pending or without a mesh, and so
        // has to be read before the lists are cleared. Clearing happens even without a shader,
        // which stops the queues growing from frame to frame.
        stats[2] = int(boxes.size() + meshes.size());
        boxes.clear();
        meshes.clear();
        glDisable(GL_POLYGON_OFFSET_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        CheckOpenGLError();
    }

    // ------------------------------------------------------------------
    // Debug boxes

    void OpenGLCamera::DrawAABB(const AABB& box, bool wireframe)
    {
        // The wireframe box is surface 1 and the solid one surface 0. Light cameras queue into the
        // surface's second batch, others into the first, so the two kinds of view do not share a
        // queue.
        Surface* mesh = boxsurfaces[wireframe ? 1 : 0];
        if (mesh == nullptr) return;
        Batch* batch = mesh->batches[IsLightCamera() ? 1 : 0];
        if (batch == nullptr) return;
        // Queued only: the camera's next batch drawing draws it.
        batch->AddInstance(this, BoxMatrix(box), Vec4(1, 1, 1, 1), this, &prevmat);
    }

    // ------------------------------------------------------------------
    // Decals

    void OpenGLCamera::PrepareSecondPassBuffer()
    {
        // Keeps one buffer between frames and rebuilds it when its size or sample count no longer
        // matches the G-buffer. It needs a colour texture 1 of its own because decals read the
        // G-buffer's texture 1 while writing to attachment 1, and GL leaves the result of reading
        // and writing one texture in the same draw undefined.
        if (secondpassbuffer != nullptr)
        {
            Texture* own = secondpassbuffer->GetColorTexture(1);
            if (secondpassbuffer->GetWidth() != gbuffer->GetWidth() ||
                secondpassbuffer->GetHeight() != gbuffer->GetHeight() || own == nullptr ||
                own->samples != multisamplemode)
            {
                secondpassbuffer->Release();
                secondpassbuffer = nullptr;
            }
        }
        if (secondpassbuffer != nullptr) return;
        secondpassbuffer = Buffer::Create(64, 64, 1, 0, 0);
        if (secondpassbuffer == nullptr) return;
        // Colour textures 0, 2 and 3 are the G-buffer's own; 1 is the pass's.
        secondpassbuffer->SetColorTexture(gbuffer->GetColorTexture(0), 0);
        Texture* texture = Texture::Create(secondpassbuffer->GetWidth(), secondpassbuffer->GetHeight(), Texture::RGBA, 0,
                                           1, multisamplemode);
        if (texture != nullptr)
        {
            texture->SetClampMode(true, true, true);
            texture->SetFilter(Texture::Pixel);
            secondpassbuffer->SetColorTexture(texture, 1);
            texture->Release();
        }
        secondpassbuffer->SetColorTexture(gbuffer->GetColorTexture(2), 2);
        // The fourth texture is optional; the G-buffer does not always have it.
        if (gbuffer->GetColorTexture(3) != nullptr) secondpassbuffer->SetColorTexture(gbuffer->GetColorTexture(3), 3);
    }

    // Draws one decal as a box volume. The drawn flag is shared across the whole pass: the first
    // decal that gets this far sets up the mesh and buffer, and DrawSecondPass undoes that setup
    // once at the end. A failure before that point leaves the flag false, so nothing needs
    // undoing.
    void OpenGLCamera::DrawDecal(Entity* decal, int flags, bool& drawn)
    {
        PrepareSecondPassBuffer();
        if (secondpassbuffer == nullptr || boxvolume == nullptr) return;
        if (!drawn)
        {
            drawn = true;
            boxvolume->Enable(0, 0);
            // Starts the pass's own texture 1 with the G-buffer's contents, so pixels no decal
            // touches keep their values.
            gbuffer->Blit(secondpassbuffer, Buffer::Color1);
            secondpassbuffer->Enable();
            SetupProjection(secondpassbuffer, 0, 1);
        }
        Material* material = decal->GetMaterial();
        if (material != nullptr)
        {
            // Enabled before the uniforms are set, because they go to the shader in use. The flags
            // are the receiver mask, so 3 stands for brushes and models together.
            material->Enable(0, 0);
            if (Shader* shader = material->GetShader(0))
            {
                shader->SetInt("RenderMode", flags);
                shader->SetInt("Samples", multisamplemode);
            }
        }
        // Plain textures use units 4 and 5, multisampled ones 6 and 7. They are bound after the
        // material, so the material's own textures cannot replace them. The normals come from the
        // G-buffer rather than the pass's copy, so a decal does not see what earlier decals wrote
        // to that copy.
        const int unit = multisamplemode == 0 ? 4 : 6;
        if (Texture* depth = gbuffer->GetDepthTexture()) depth->Bind(unit);
        if (Texture* normals = gbuffer->GetColorTexture(1)) normals->Bind(unit + 1);
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_GEQUAL);
        // Alpha-blended decals write three targets but leave their alpha channels alone; other
        // decals write the first target only, alpha included. Both the targets and the mask are
        // set for each decal, since the previous one may have taken the other branch.
        if (material != nullptr && material->GetBlendMode() == Blend::Alpha)
        {
            const GLenum targets[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
            glDrawBuffers(3, targets);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        }
        else
        {
            const GLenum target = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &target);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }

        // The decal's matrix with its colour in the fourth column, as one
        // instance record; a selected decal marks itself with alpha - 10.
        const Mat4 matrix = decal->GetMatrix(true);
        Vec4 color = decal->GetColor(0);
        // An alpha of 1 becomes -9 and one of 0.25 becomes -9.75. Any alpha from 0 to 1 turns
        // negative, and adding 10 gives it back.
        if (decal->GetSelected()) color.w -= 10.0f;
        const float components[4] = {color.x, color.y, color.z, color.w};
        float block[DecalBlockFloats];
        // Rows 0 to 2 hold the axes with red, green and blue in their last element; row 3 holds
        // the position with alpha.
        for (int row = 0; row < 4; ++row)
        {
            block[row * 4 + 0] = matrix[row].x;
            block[row * 4 + 1] = matrix[row].y;
            block[row * 4 + 2] = matrix[row].z;
            block[row * 4 + 3] = components[row];
        }
        OpenGLGraphicsDriver* opengl = dynamic_cast<OpenGLGraphicsDriver*>(GraphicsDriver::GetCurrent());
        const GLuint uniforms = opengl != nullptr ? opengl->GetUniformBuffer(1) : 0;
        glBindBuffer(GL_UNIFORM_BUFFER, uniforms);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, uniforms);
        // Skipped when no OpenGL driver supplied a buffer, as writing with buffer 0 bound is a GL
        // error. Every decal overwrites the same record at offset 0, which works because GL
        // carries out updates and draws in order.
        if (uniforms != 0) glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(block), block);
        boxvolume->Draw(0);
        if (material != nullptr) material->Disable();
    }

    // Draws the visible decals into the second buffer and reports whether any were drawn. The
    // G-buffer is made the target again only if it was replaced, so without drawn decals the
    // bindings stay as they were.
    bool OpenGLCamera::DrawSecondPass()
    {
        RenderCamera::SetCurrent(this);
        bool drawn = false;
        if (gbuffer != nullptr)
        {
            for (Entity* decal : visibledecals)
            {
                if (decal == nullptr || decal->Hidden()) continue;
                const int flags = DecalTargets(decal);
                if (flags == 0) continue;
                DrawDecal(decal, flags, drawn);
            }
        }
        // The flag is set only after DrawDecal has found both the box volume and the second
        // buffer, so the volume can be used here without a null check.
        if (drawn)
        {
            boxvolume->Disable();
            gbuffer->Enable();
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Resets blending and write masks on the three targets an alpha-blended decal may have
            // used, so its missing alpha writes do not carry over into later passes.
            for (GLuint i = 0; i < 3; ++i)
            {
                glDisablei(GL_BLEND, i);
                glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
            CheckOpenGLError();
        }
        // The second eye draws the decals the first eye found.
        if (vreye != 1) visibledecals.clear();
        return drawn;
    }

    // ------------------------------------------------------------------
    // Water plane

    void OpenGLCamera::SetBackgroundUniforms(Buffer* scene)
    {
        // Besides setting uniforms, this also draws the water plane. It picks the material for the
        // side of the surface the camera is on, fills its texture slots and then places the plane.
        // Slot 0 takes the reflection or skybox, 1 and 2 the normal maps, 3 the scene colour, and
        // the depth goes to whichever slot suits its kind.
        if (world == nullptr || backgroundplane == nullptr) return;
        World* w = world;
        const Vec3 position = GetPosition(true);
        Material* water = nullptr;
        // A camera exactly at the water height counts as being under water.
        if (position.y > w->waterheight)
        {
            water = dynamic_cast<Material*>(w->watermaterial);
            backgroundplane->SetMaterial(water);
            if (water != nullptr && w->waterquality > 0 && reflectionbuffer != nullptr)
                water->SetTexture(reflectionbuffer->GetColorTexture(0), 0);
        }
        else
        {
            water = dynamic_cast<Material*>(w->underwatermaterial);
            backgroundplane->SetMaterial(water);
        }
        // Without its material the plane would draw as plain grey geometry.
        if (water == nullptr) return;
        water->SetColor(w->watercolor, 0);

        Shader* shader = water->GetShader(0);
        // At quality 0 the skybox texture takes the reflection's place in slot 0. Without a
        // skybox, the uniform of that name is 0 and the clear colour is supplied for the
        // background.
        if (w->waterquality == 0)
        {
            if (shader != nullptr) shader->SetVec4("camerabackgroundcolor", clearcolor);
            if (w->skybox != nullptr)
            {
                if (shader != nullptr) shader->SetFloat("skybox", 1.0f);
                water->SetTexture(SkyboxTexture(w->skybox), 0);
            }
            else if (shader != nullptr)
            {
                shader->SetFloat("skybox", 0.0f);
            }
            // Without the lit scene's copy, its depth is the G-buffer's.
            SetWaterSceneDepth(water, gbuffer != nullptr ? gbuffer->GetDepthTexture() : nullptr);
        }
        else if (scene != nullptr)
        {
            water->SetTexture(scene->GetColorTexture(0), 3);
            SetWaterSceneDepth(water, scene->GetDepthTexture());
        }

        // Six normal-map frames a second over 64 frames, blended into the next.
        const double frames = double(Time::GetCurrent()) / 1000.0 * 6.0;
        // The modulo guards the rounding of a remainder just below 64.
        const int frame = int(Math::Mod(frames, 64.0)) % 64;
        // At 10750 ms, frames is 64.5, so frame is 0 and blend is 0.5, halfway to normal map 1.
        water->SetTexture(dynamic_cast<Texture*>(w->waternormaltextures[frame]), 1);
        if (shader != nullptr)
        {
            shader->SetFloat("blend", float(Math::Mod(frames, 1.0)));
            // The plane faces down: -y + waterheight is positive below the surface, for example 6
            // at y = 4 with the water at 10. It is converted from world to camera space, so it has
            // to be worked out again whenever the camera moves.
            const Plane plane = Transform::Plane(0, -1, 0, w->waterheight, Mat4(), GetMatrix(true));
            shader->SetVec4("camerawaterplane", Vec4(plane.a, plane.b, plane.c, plane.d));
        }
        // Wrapping the index makes frame 63 blend into frame 0, so the animation loops without a
        // jump.
        water->SetTexture(dynamic_cast<Texture*>(w->waternormaltextures[(frame + 1) % 64]), 2);

        // The plane follows the camera in x and z but stays at the water height. Its size grows
        // with the far range, so its edges stay far from the viewer.
        DrawPlacedInstance(this, backgroundplane, 2.0f * range.y, Vec3(position.x, w->waterheight, position.z));
    }

    // ------------------------------------------------------------------
    // Editor markers

    void OpenGLCamera::DrawDebugPrimitives()
    {
        // Draws the queued crosses and points in two colours, list 0 in the first grid colour and
        // list 1 in red. The lists are emptied even when the shader is missing, so markers last
        // for one call and have to be queued again for the next.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        Shader* shader = graphics != nullptr ? graphics->GetBuiltinShader(GraphicsDriver::PrimitiveShader) : nullptr;
        const Vec4 colors[2] = {gridcolors[0], Vec4(1, 0, 0, 1)};
        if (shader != nullptr)
        {
            UseShader(shader);
            shader->SetVec2("offset", Vec2(0.5f, 0.5f));
            shader->SetMat4("drawmatrix", Mat4());
            Surface* line = graphics->GetLineSurface();
            if (line != nullptr)
            {
                line->Enable(0, 0);
                for (int o = 0; o < 2; ++o)
                {
                    shader->SetVec4("drawcolor", colors[o]);
                    for (const std::vector<Vec3>& crosses : editorprimitives[o])
                    {
                        for (const Vec3& point : crosses)
                        {
                            const float x = Math::Round(point.x);
                            const float y = Math::Round(point.y);
                            // GL leaves out the last pixel of a line, so ending at +3 after
                            // starting at -2 gives five pixels centred on the point. The point
                            // (10.4, 20) rounds to (10, 20) and its first stroke runs from (8, 18)
                            // to (13, 23). The second stroke mirrors this in y, starting at +2 and
                            // ending at -3.
                            const float down[4] = {x - 2, y - 2, x + 3, y + 3};
                            shader->SetVec2("position", down, 2);
                            line->Draw(0);
                            const float up[4] = {x - 2, y + 2, x + 3, y - 3};
                            shader->SetVec2("position", up, 2);
                            line->Draw(0);
                        }
                    }
                }
                line->Disable();
            }
        }
        editorprimitives[0].clear();
        editorprimitives[1].clear();

        if (shader != nullptr)
        {
            // "position" is an array: only the array form reaches it.
            const float origin[2] = {0, 0};
            // The strokes left their own coordinates in this array. Zeroing the first entry leaves
            // the placing of points to the matrix alone.
            shader->SetVec2("position", origin, 1);
            Surface* point = graphics->GetPointSurface();
            if (point != nullptr)
            {
                point->Enable(0, 0);
                // The surface sets its own point size as it draws.
                point->pointsize = 3;
                for (int o = 0; o < 2; ++o)
                {
                    shader->SetVec4("drawcolor", colors[o]);
                    for (const Vec2& p : editorpoints[o])
                    {
                        Mat4 m;
                        m[3] = Vec4(p.x - 0.375f, p.y + 0.375f, 0, 1);
                        shader->SetMat4("drawmatrix", m);
                        point->Draw(0);
                    }
                }
                // The point surface belongs to the driver and is shared, so its size goes back to
                // 1 for other users.
                point->pointsize = 1;
                point->Disable();
            }
            shader->Disable();
            glPointSize(1.0f);
        }
        editorpoints[0].clear();
        editorpoints[1].clear();

        // The qualified name calls Buffer's own SetColor, even if Context overrides it.
        if (Context* context = Context::GetCurrent()) context->Buffer::SetColor(1.0f, 1.0f, 1.0f, 1.0f, 0);
        CheckOpenGLError();
    }
}
