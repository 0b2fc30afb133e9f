// The drawing side of a vegetation layer: the cull pass that picks each
// camera's instances on the device, the instanced render pass of the model
// and its billboards, and the making of the billboard pictures.
#include <algorithm>
#include <cmath>

#include "core/object.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "scene/convexhull.h"
#include "scene/face.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // Units 5 to 8 stay clear of the billboard pictures' units below, because the billboard
        // pass has both sets bound at once.
        constexpr int VariationUnit = 5;
        constexpr int HeightUnit = 6;
        constexpr int NormalUnit = 7;
        constexpr int MaskUnit = 8;
        // The pass numbers also index the queries and issued arrays of a CullState, and Cull
        // counts from one to the other, so they must stay 0 and 1.
        constexpr int ModelPass = 0;
        constexpr int BillboardPass = 1;
        // Sixteen views fill an atlas of 4 by 4 tiles. BuildBillboards has the 4 and the turn of
        // 22.5 degrees written out, so those must change together with this number.
        constexpr int BillboardViews = 16;
        constexpr int BillboardTile = 512;
        // Texture units of the six billboard pictures: the top view's on 9-11,
        // the side atlas's on 0-2.
        constexpr int BillboardUnits[6] = {9, 10, 11, 0, 1, 2};

        // The camera whose view decides positions and distances: a
        // directional light culls and draws for the camera it shadows.
        Entity* PositionSource(Camera* camera)
        {
            if (camera->GetClass() == Object::DirectionalLightClass && camera->stagecamera != nullptr)
                return camera->stagecamera;
            return camera;
        }

        // Chooses between the shader slots of the normal and the shadow drawing: 3 and 4 on the
        // model's materials, 0 and 1 on the billboards'.
        int PassNumber(Camera* camera) { return camera->shadowcamera ? 1 : 0; }

        // The shader a surface's material holds in a slot; null without one.
        Shader* MaterialShader(Surface* surface, int slot)
        {
            Material* material = surface != nullptr ? surface->GetMaterial() : nullptr;
            // Callers take null as having no uniforms to set, and still draw.
            if (material == nullptr || slot < 0 || slot >= Material::ShaderSlots) return nullptr;
            return material->shaders[slot];
        }

        // Brings the terrain's mask texture up to date after a visibility
        // change.
        void UploadMasks(Terrain* terrain)
        {
            // The flag lives on the terrain, so whichever caller comes first uploads for all its
            // layers, and the rest return here.
            if (!terrain->vegetationVisibilityChanged) return;
            terrain->vegetationVisibilityChanged = false;
            Texture* map = terrain->GetVegetationMap();
            if (map != nullptr && !terrain->vegetationMapPixels.empty())
                map->SetPixels(terrain->vegetationMapPixels.data(), 0, 0, 0);
        }

        template <typename T>
        void ReleaseField(T*& object)
        {
            // The pointer is taken by reference and nulled, so a second call on the same field
            // does nothing.
            if (object == nullptr) return;
            object->Release();
            object = nullptr;
        }
    }

    // ------------------------------------------------------------------
    // Cull pass

    void VegetationLayer::Cull(Camera* camera, int ordinal)
    {
        // Each candidate cell is one point run through the cull shader. What the shader lets
        // through is captured in the camera's feedback buffer, and a query counts it; Render later
        // draws that many instances from that buffer. The model and the billboards each have a
        // buffer and a query of their own.
        if (surfaces.empty() || camera == nullptr || terrain == nullptr) return;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr || cullShader == nullptr || pointSurface == nullptr) return;
        const void* context = graphics->GetFeedbackContext();
        // Must come before the binding below, as the build is what creates the texture.
        if (variationTable.empty()) BuildVariationMap();
        if (variationMap != nullptr) variationMap->Bind(VariationUnit);
        if (!PrepareCullState(camera, context)) return;
        // Masks changed since the last frame count already in this one.
        UploadMasks(terrain);

        // Distances are measured from this source, while the frustum planes still come from the
        // camera itself. Shadows thus pick models and billboards by the same distances as the view
        // they belong to.
        Entity* source = PositionSource(camera);
        const Vec3 position = source->GetPosition(true);
        const CullGrid grid = GetCullGrid(position);
        cellResolution = grid.cellResolution;
        const Vec2 offset(float(grid.offset.x), float(grid.offset.y));
        // Kept for the draw shaders, which need the very offset this cull used.
        gridOffsets[camera] = offset;
        // Fits an int, as the grid's side is at most 46340.
        const int candidates = int(grid.cells);

        pointSurface->Enable(0, 0);
        // Surfaces draw with the current shader; the points have no material.
        Shader::SetCurrent(cullShader);
        cullShader->Enable();
        SetCullUniforms(camera, ordinal, offset, candidates);
        BindTerrainTextures(true);

        // The point surface is drawn repeatedly until it covers the candidates: 10000 candidates
        // with 4096 points take 3 rounds, or 12288 points. The surplus lies past the count that
        // SetCullUniforms passes as NumInstances.
        const int drawcount = int(std::ceil(float(candidates) / float(pointSurface->CountVertices())));
        if (terrain->world != nullptr) terrain->world->vegetationculled += candidates;

        // PrepareCullState has created this entry and its queries, so the lookup finds them filled
        // in.
        CullState& state = cullStates[camera][context];
        // Nothing is to be drawn here, just captured. It must be switched off again below, or
        // later drawing would leave no pixels.
        graphics->SetRasterizerDiscard(true);
        for (int pass = ModelPass; pass <= BillboardPass; ++pass)
        {
            // Without billboards the second query is not begun, so its issued flag is not set here
            // either.
            if (pass == BillboardPass && !billboardMode) break;
            cullShader->SetVec3("cameraposition", position);
            // Between the two passes just the distance range and the destination change; the other
            // uniforms hold for both.
            cullShader->SetVec2("viewrange", ViewRange(pass));
            const unsigned int buffer = pass == ModelPass ? instanceBuffers[camera] : billboardBuffers[camera];
            const unsigned int query = pass == ModelPass ? state.queries[ModelPass] : state.queries[BillboardPass];
            graphics->BeginFeedback(buffer, query);
            // Render asks for a count only where this is set, so it does not read a query that was
            // never begun.
            state.issued[pass] = true;
            pointSurface->Draw(drawcount);
            graphics->EndFeedback();
        }
        pointSurface->Disable();
        graphics->SetRasterizerDiscard(false);
        graphics->SetShader(nullptr);
    }

    bool VegetationLayer::PrepareCullState(Camera* camera, const void* context)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        CullState& state = cullStates[camera][context];
        // 0 means not created yet. If creation fails the handles stay 0, and the next cull tries
        // again.
        if (state.queries[ModelPass] == 0)
        {
            state.queries[BillboardPass] = graphics->CreateFeedbackQuery();
            state.queries[ModelPass] = graphics->CreateFeedbackQuery();
        }
        // Buffers are shared by every context, so a camera keeps one pair.
        const int bytes = maxInstances * 4;
        // Each instance takes four bytes in its buffer. The two references point into different
        // maps, so adding the second entry cannot disturb the first.
        unsigned int& billboards = billboardBuffers[camera];
        unsigned int& instances = instanceBuffers[camera];
        if (billboards == 0) billboards = graphics->CreateFeedbackBuffer(bytes);
        if (instances == 0) instances = graphics->CreateFeedbackBuffer(bytes);
        // One missing object stops the cull, since both passes rely on their pair of buffer and
        // query.
        return state.queries[ModelPass] != 0 && state.queries[BillboardPass] != 0 && billboards != 0 && instances != 0;
    }

    Vec2 VegetationLayer::ViewRange(int pass)
    {
        if (pass == BillboardPass) return Vec2(billboardDistance, viewDistance);
        // Models are kept beyond the billboard distance until their fade is over, plus the radius
        // of the largest instance. A billboard distance of 100, a fade of 10, a radius of 5 and a
        // scale of up to 2 give 100 + 20 + 10 = 130.
        const double reach = double(billboardDistance) + 2.0 * double(fadeDistance) +
                             double(modelBounds.radius) * double(std::max(scaleRange.x, scaleRange.y));
        return Vec2(0.0f, float(reach));
    }

    void VegetationLayer::SetCullUniforms(Camera* camera, int ordinal, const Vec2& offset, int candidates)
    {
        Shader* shader = cullShader;
        ConvexHull* frustum = camera->frustum;
        // All six planes are written on each call, as a uniform keeps its last value and would
        // otherwise hold a plane of the previous camera. A missing face is sent as zeros.
        for (int i = 0; i < 6; ++i)
        {
            Vec4 plane(0.0f, 0.0f, 0.0f, 0.0f);
            if (frustum != nullptr && i < int(frustum->faces.size()))
            {
                const Plane& p = frustum->faces[size_t(i)]->plane;
                plane = Vec4(p.a, p.b, p.c, p.d);
            }
            shader->SetVec4("frustumplane" + std::to_string(i), plane);
        }
        shader->SetInt("layerindex", ordinal);
        shader->SetVec3("aabbmin", localModelBounds.min);
        shader->SetVec3("aabbmax", localModelBounds.max);
        shader->SetVec2("scalerange", scaleRange);
        shader->SetVec3("aabboffset", modelBounds.center);
        SetTerrainUniforms(shader);
        shader->SetFloat("CellResolution", float(cellResolution));
        shader->SetFloat("Density", density);
        shader->SetFloat("BillboardDistance", billboardDistance);
        shader->SetVec2("InstanceOffset", Vec2(0.0f, 0.0f));
        shader->SetInt("VBOSize", pointSurface->CountVertices());
        shader->SetInt("NumInstances", candidates);
        // The same limits InstanceExists checks on the processor, where they have a slack of 0.01.
        shader->SetVec2("sloperange", slopeConstraints);
        shader->SetVec2("heightrange", heightConstraints);
        shader->SetVec2("gridoffset", offset);
        // Not the same uniform as Density above: names are case-sensitive, and this one takes an
        // integer.
        shader->SetInt("density", Math::SaturatedInt(density));
        shader->SetFloat("variationmapresolution", float(tileSize));
    }

    void VegetationLayer::SetTerrainUniforms(Shader* shader)
    {
        const Vec3 scale = terrain->GetScale();
        // The terrain's width in world units, worked out as in TerrainCells: 1024 points at a
        // scale of 2 give 2048.
        shader->SetFloat("TerrainSize", float(terrain->resolution) * scale.x);
        shader->SetFloat("TerrainHeight", scale.y);
        shader->SetFloat("TerrainResolution", float(terrain->resolution));
    }

    void VegetationLayer::BindTerrainTextures(bool masks)
    {
        if (terrain->heightmap != nullptr)
        {
            // The texture belongs to the terrain, so the filter is set at each binding and not
            // taken for granted.
            terrain->heightmap->SetFilter(Texture::Smooth);
            terrain->heightmap->Bind(HeightUnit);
        }
        if (terrain->normalmap != nullptr)
        {
            terrain->normalmap->SetFilter(Texture::Smooth);
            terrain->normalmap->Bind(NormalUnit);
        }
        if (variationMap != nullptr) variationMap->Bind(VariationUnit);
        // Masks matter for choosing instances. The draw passes work from instances already chosen,
        // so they stop here.
        if (!masks) return;
        Texture* map = terrain->GetVegetationMap();
        if (map == nullptr) return;
        // Integer texels cannot be filtered: a filtered integer texture reads
        // as incomplete, that is as empty masks.
        if (map->GetFilter() != Texture::Pixel) map->SetFilter(Texture::Pixel);
        map->Bind(MaskUnit);
    }

    // ------------------------------------------------------------------
    // Render pass

    void VegetationLayer::Render(Camera* camera)
    {
        if (terrain == nullptr || camera == nullptr) return;
        // Done before the check for surfaces, so that a layer without a model still brings the
        // terrain's masks up to date.
        UploadMasks(terrain);
        if (surfaces.empty()) return;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return;

        // Only queries this camera began in this context hold a count.
        auto views = cullStates.find(camera);
        if (views == cullStates.end()) return;
        auto found = views->second.find(graphics->GetFeedbackContext());
        if (found == views->second.end()) return;
        const CullState& state = found->second;
        int nearcount = 0;
        int farcount = 0;
        // Clamped to what the buffer has room for, so that the draw does not read past its end.
        if (state.issued[ModelPass]) nearcount = int(std::min<unsigned int>(graphics->GetFeedbackCount(state.queries[ModelPass]), unsigned(maxInstances)));
        // The mode is tested again because it may have been switched off after the query was
        // begun.
        if (billboardMode && state.issued[BillboardPass])
            farcount = int(std::min<unsigned int>(graphics->GetFeedbackCount(state.queries[BillboardPass]), unsigned(maxInstances)));
        // With nothing to draw, no texture or shader state is touched.
        if (nearcount == 0 && farcount == 0) return;

        BindTerrainTextures(false);
        if (nearcount > 0) RenderModels(camera, nearcount);
        if (farcount > 0 && billboardMode) RenderBillboards(camera, farcount);
        graphics->SetInstanceAttribute(0);
    }

    void VegetationLayer::CountDrawn(Camera* camera, int instances, int polygons)
    {
        World* world = terrain->world;
        if (world == nullptr) return;
        world->vegetationdrawn += instances;
        // Polygons drawn into shadow maps are counted apart from the visible ones.
        if (PassNumber(camera) == 1)
            world->shadowpolygons += polygons;
        else
            world->polygons += polygons;
    }

    void VegetationLayer::RenderModels(Camera* camera, int count)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        const int slot = PassNumber(camera) == 1 ? 4 : 3;
        const unsigned int buffer = instanceBuffers[camera];
        // Counted once here, and CountDrawn is given 0 instances below. Otherwise 100 trees of
        // three surfaces would count as 300.
        if (terrain->world != nullptr) terrain->world->vegetationdrawn += count;
        for (Surface* surface : surfaces)
        {
            if (surface == nullptr) continue;
            CountDrawn(camera, 0, surface->CountTriangles() * count);
            surface->Enable(0, slot);
            // Attached after Enable and taken off after the draw, surface by surface, so that the
            // instance buffer does not stay bound for other geometry.
            graphics->SetInstanceAttribute(buffer);
            // The slot is the one just passed to Enable, so the uniforms go to the shader this
            // draw uses. They must be set before Draw.
            if (Shader* shader = MaterialShader(surface, slot)) SetDrawUniforms(shader, camera, ModelPass);
            surface->Draw(count);
            surface->Disable();
            graphics->SetInstanceAttribute(0);
        }
    }

    void VegetationLayer::RenderBillboards(Camera* camera, int count)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        // A missing picture is skipped, which leaves its unit as it was.
        for (int i = 0; i < 6; ++i)
            if (billboardTextures[i] != nullptr) billboardTextures[i]->Bind(BillboardUnits[i]);
        const int slot = PassNumber(camera) == 1 ? 1 : 0;
        const unsigned int buffer = billboardBuffers[camera];
        for (Surface* quad : billboardSurfaces)
        {
            if (quad == nullptr) continue;
            // Two triangles to each billboard.
            CountDrawn(camera, count, 2 * count);
            quad->Enable(0, slot);
            graphics->SetInstanceAttribute(buffer);
            if (Shader* shader = MaterialShader(quad, slot)) SetDrawUniforms(shader, camera, BillboardPass);
            quad->Draw(count);
            quad->Disable();
            graphics->SetInstanceAttribute(0);
        }
    }

    void VegetationLayer::SetDrawUniforms(Shader* shader, Camera* camera, int pass)
    {
        const float bd = billboardDistance;
        const float fd = fadeDistance;
        shader->SetVec2("colorrange", colorRange);
        shader->SetVec2("scalerange", scaleRange);
        if (pass == ModelPass)
        {
            // With a billboard distance of 100 and a fade of 10, models fade between 110 and 120
            // and billboards between 100 and 110. The billboard's range thus ends where the
            // model's begins, and the two do not fade at the same time.
            shader->SetVec2("faderange", Vec2(bd + fd, bd + 2.0f * fd));
            shader->SetInt("density", Math::SaturatedInt(density));
        }
        else
        {
            const Vec3 size = modelBounds.size;
            // Equals the width that each side view covers in BuildBillboards. If one changes
            // without the other, billboards and models differ in size.
            const float diameter = 2.0f * modelBounds.radius;
            shader->SetVec3("aabbmin", localModelBounds.min);
            shader->SetVec3("aabbmax", localModelBounds.max);
            shader->SetVec2("faderange", Vec2(bd, bd + fd));
            // A single float here, the far limit; the cull shader has a uniform of the same name
            // that takes a pair.
            shader->SetFloat("viewrange", viewDistance);
            shader->SetFloat("billboardviews", float(BillboardViews));
            shader->SetVec3("aabboffset", modelBounds.center);
            // The wider side of the footprint, which is also what the top view's zoom is fitted
            // to.
            shader->SetFloat("billboardvscale", std::max(size.x, size.z));
            shader->SetVec3("billboardscale", Vec3(diameter, diameter, diameter));
            shader->SetVec3("positionoffset", modelBounds.center);
            shader->SetFloat("BillboardDistance", bd);
            shader->SetInt("cameraprojectionmode", camera->GetProjectionMode());
        }
        SetTerrainUniforms(shader);
        shader->SetFloat("CellResolution", float(cellResolution));
        auto offset = gridOffsets.find(camera);
        // A camera without a recorded cull gets a zero offset, and the lookup adds no entry for
        // it.
        shader->SetVec2("gridoffset", offset != gridOffsets.end() ? offset->second : Vec2(0.0f, 0.0f));
        shader->SetFloat("Density", density);
        shader->SetVec2("InstanceOffset", Vec2(0.0f, 0.0f));
        shader->SetFloat("variationmapresolution", float(tileSize));
        // The same source as in Cull, so that fading is measured from the point the instances were
        // chosen by.
        shader->SetVec3("cameraposition", PositionSource(camera)->GetPosition(true));
    }

    void VegetationLayer::ReleaseDrawState()
    {
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics != nullptr)
        {
            // Queries belong to their context: only the current one's can go.
            const void* context = graphics->GetFeedbackContext();
            for (auto& view : cullStates)
            {
                auto found = view.second.find(context);
                if (found == view.second.end()) continue;
                graphics->DeleteFeedbackQuery(found->second.queries[0]);
                graphics->DeleteFeedbackQuery(found->second.queries[1]);
            }
            // Buffers are shared between contexts, so all of them can be deleted here, unlike the
            // queries.
            for (auto& entry : instanceBuffers) graphics->DeleteFeedbackBuffer(entry.second);
            for (auto& entry : billboardBuffers) graphics->DeleteFeedbackBuffer(entry.second);
        }
        // Forgotten even when no driver is left to delete the objects, so that a later cull starts
        // with new ones.
        cullStates.clear();
        instanceBuffers.clear();
        billboardBuffers.clear();
        gridOffsets.clear();
    }

    // ------------------------------------------------------------------
    // Billboards

    void VegetationLayer::PrepareBillboards()
    {
        // The pending flag survives this return, so the pictures are still made once billboards
        // are switched on or a model arrives.
        if (!billboardsPending || !billboardMode || surfaces.empty()) return;
        // Cleared before the build, so a build that fails is not tried again on each call.
        billboardsPending = false;
        for (Texture* texture : billboardTextures)
        {
            if (texture != nullptr) continue;
            // Without its pictures a billboard would show whatever texture
            // its units held last.
            BuildBillboards();
            return;
        }
    }

    void VegetationLayer::BuildBillboards()
    {
        // Released first, so the early returns below leave null pointers and not pictures of an
        // older model.
        for (Texture*& texture : billboardTextures) ReleaseField(texture);
        if (surfaces.empty() || billboardWorld == nullptr || billboardCamera == nullptr) return;
        const float r = modelBounds.radius;
        const float widest = std::max(modelBounds.size.x, modelBounds.size.z);
        // Both are divisors of a zoom below. The negated form also turns away values that are not
        // numbers.
        if (!(r > 0.0f) || !(widest > 0.0f)) return;

        const int atlassize = BillboardTile * 4;
        Buffer* atlas = Buffer::Create(atlassize, atlassize, 3, 0, 0);
        Buffer* top = Buffer::Create(BillboardTile, BillboardTile, 3, 0, 0);
        if (atlas == nullptr || top == nullptr)
        {
            // Either of the two may have been created; ReleaseField passes over the one that is
            // null.
            ReleaseField(atlas);
            ReleaseField(top);
            return;
        }
        // The current target and world are remembered here and put back at the end, as the work
        // below replaces both.
        Context* context = Context::GetCurrent();
        Buffer* buffer = Buffer::GetCurrent();
        World* world = World::GetCurrent();
        World::SetCurrent(billboardWorld);

        Camera* camera = billboardCamera;
        camera->SetMultisampleMode(0);
        camera->SetOcclusionCullingMode(false, false);
        // Without perspective, the model's size in the picture does not depend on its distance
        // from the camera.
        camera->SetProjectionMode(Camera::Orthographic);
        // PlaceBillboardCamera stands the camera r + 1 from the centre, so the bounding sphere
        // lies between depths 1 and 2r + 1. For r = 5 that is 1 to 11, inside a range of 1 to 12.
        camera->SetRange(1.0f, 2.0f * (r + 1.0f));
        billboardWorld->Update();

        atlas->Enable();
        if (context != nullptr) context->SetColor(0, 0, 0, 0, 0);
        atlas->Clear(Buffer::Color | Buffer::Depth);
        if (context != nullptr) context->SetColor(1, 1, 1, 1, 0);
        // SetModel left the copy hidden; it is shown for these renders and hidden again
        // afterwards.
        if (model != nullptr) model->Show();

        // A target for each render. The tiles are copied from the camera's own G-buffer, not from
        // this one, and if it cannot be made the side views are skipped.
        Buffer* view = Buffer::Create(BillboardTile, BillboardTile, 3, 1, 0);
        for (int k = 0; k < BillboardViews && view != nullptr; ++k)
        {
            view->Enable();
            // Sixteen steps of 22.5 degrees make one full turn.
            camera->SetRotation(0.0f, -22.5f * float(k), 0.0f);
            camera->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            // A tile spans the sphere's diameter: for r = 4 it is 512 / 8 = 64 pixels to a unit.
            camera->SetZoom(float(BillboardTile) / (2.0f * r));
            // Must follow the rotation, since the camera is moved back along its own axis.
            PlaceBillboardCamera(r);
            billboardWorld->Render();
            // The render went into view, so the atlas has to become the target again before the
            // copy.
            atlas->Enable();
            // Views fill the atlas row by row: view 5 goes to column 1 of row 1, at (512, 512).
            CopyBillboardView(context, copyBillboardShader, float(BillboardTile * (k % 4)), float(BillboardTile * (k / 4)));
        }
        ReleaseField(view);

        top->Enable();
        // Looks straight down, and the zoom below fits the wider side of the footprint into the
        // picture.
        camera->SetRotation(90.0f, 0.0f, 0.0f);
        camera->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        camera->SetZoom(float(BillboardTile) / widest);
        PlaceBillboardCamera(r);
        billboardWorld->Render();
        top->Enable();
        Shader* copy = Shader::Load("Shaders/Vegetation/copybillboard.shader");
        CopyBillboardView(context, copy, 0.0f, 0.0f);
        ReleaseField(copy);

        if (model != nullptr) model->Hide();
        World::SetCurrent(world);
        Buffer::SetCurrent(buffer);

        for (int i = 0; i < 3; ++i)
        {
            // The top view's three pictures come first and the atlas's after them, in the order of
            // BillboardUnits.
            billboardTextures[3 + i] = atlas->GetColorTexture(i);
            billboardTextures[i] = top->GetColorTexture(i);
            // The buffers are released below, so the layer takes references of its own to keep the
            // textures alive.
            if (billboardTextures[3 + i] != nullptr) billboardTextures[3 + i]->AddRef();
            if (billboardTextures[i] != nullptr) billboardTextures[i]->AddRef();
        }
        atlas->Release();
        top->Release();
    }

    void VegetationLayer::PlaceBillboardCamera(float radius)
    {
        // The drawn model's own centre is preferred, because modelBounds also takes in the
        // collision shape and may be centred elsewhere.
        const Vec3 centre = model != nullptr ? model->GetAABB(Entity::LocalAABB).center : modelBounds.center;
        billboardCamera->SetPosition(centre.x, centre.y, centre.z);
        // One unit farther back than the radius, which matches the near distance of 1 set in
        // BuildBillboards.
        billboardCamera->Move(0.0f, 0.0f, -radius - 1.0f);
    }

    void VegetationLayer::CopyBillboardView(Context* context, Shader* copy, float x, float y)
    {
        if (copy != nullptr)
        {
            Shader::SetCurrent(copy);
            copy->Enable();
        }
        Buffer* gbuffer = billboardCamera->gbuffer;
        // The G-buffer's first three colour textures go to units 0 to 2 as the sources of the
        // copy, matching the three colour textures later taken from each target.
        for (int i = 0; i < 3; ++i)
        {
            Texture* texture = gbuffer != nullptr ? gbuffer->GetColorTexture(i) : nullptr;
            if (texture != nullptr) texture->Bind(i);
        }
        const float size = float(BillboardTile);
        if (context != nullptr)
            context->DrawRect(x, y, size, size, 0, 0.0f);
        else if (GraphicsDriver* graphics = GraphicsDriver::GetCurrent())
            graphics->DrawRect(x, y, size, size, 0);
        // Leaves no shader set, so that the next render does not go on with the copy shader.
        if (GraphicsDriver* graphics = GraphicsDriver::GetCurrent()) graphics->SetShader(nullptr);
    }
}
