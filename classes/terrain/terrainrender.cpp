/*
 * Prepares a terrain for one camera and paints the ground textures that the patches then show.
 * Render renews what changed heights have made stale, lets RenderClipmap repaint the camera's
 * outdated levels, and only then hands sizes, positions and textures to the material. A level is
 * painted by DrawClipmapLayer once per textured layer, each ending in a quad from DrawClipmapQuad.
 * Level origins and dirty flags live in the camera's cache, while stageSizes belongs to the
 * terrain and is refilled by RenderClipmap, so the uniforms must be set after it.
 */
#include <cmath>

#include "entities/camera.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terraincache.h"
#include "terrain/terrainpatch.h"

// The per-camera terrain pass: heights to the height texture, normals, patch
// bounds and the camera's clipmap levels brought up to date, then the chosen
// material's uniforms and textures set on the five shared patch meshes.

namespace Orvane
{
    namespace
    {
        int ChooseMaterial(Camera* camera)
        {
            // Later tests override earlier ones: a reflection camera with lightingmode 1 gets 4,
            // with another mode 5, but without textures it gets 2 or 3 like any other camera.
            int m = camera->reflection ? 4 : 0;
            if (camera->lightingmode != 1) m = camera->reflection ? 5 : 1;
            if (camera->texturemode == 0) m = camera->drawmode == 2 ? 3 : 2;
            return m;
        }

        // Null when the camera holds no terrain cache. Render and RenderClipmap test for that, and
        // DrawClipmapLayer is reached only after RenderClipmap's test.
        TerrainCache* CacheOf(Camera* camera) { return dynamic_cast<TerrainCache*>(camera->terraincache); }
    }

    void Terrain::Render(Camera* camera)
    {
        if (camera == nullptr) return;
        const int m = ChooseMaterial(camera);
        // The flag belongs to the terrain, so the first camera to render after a change does this
        // work for the later ones. Clipmap levels are painted from the height and normal maps,
        // hence they are invalidated here, before RenderClipmap runs.
        if (heightsDirty)
        {
            UpdateDirtyPatchBounds();
            heightsDirty = false;
            if (heightmap != nullptr && heights != nullptr) heightmap->SetPixels(heights, 0, 0, 0);
            UpdateNormals();
            InvalidateClipmaps();
        }
        if (camera->texturemode != 0) RenderClipmap(camera);
        RequireShapeShader(m);
        Material* material = materials[m];
        if (material == nullptr) return;
        Shader* shader = material->GetShader(0);
        if (shader != nullptr)
        {
            shader->SetFloat("terrainsize", float(resolution) * scale.x);
            shader->SetFloat("texturerange", stageSizes, StageCount);
        }
        for (Surface* surface : lodSurfaces)
            if (surface != nullptr) surface->SetMaterial(material);
        // Only material 0 is given the light. The fourth component of lightdirection is 0 when
        // there is no directional light and 1 when the first one in the world's list is used.
        if (m == 0 && shader != nullptr)
        {
            shader->SetVec4("lightdirection", Vec4(0.0f, 0.0f, 1.0f, 0.0f));
            if (world != nullptr && !world->directionallights.empty())
            {
                Entity* light = world->directionallights.front();
                // The light shines along its own z axis, turned here into world space.
                const Vec3 dir = Transform::Vector(Vec3(0.0f, 0.0f, 1.0f), light, nullptr).Normalize();
                shader->SetVec4("lightdirection", Vec4(dir.x, dir.y, dir.z, 1.0f));
                shader->SetVec4("lightcolor", light->GetColor(0));
            }
        }
        TerrainCache* cache = CacheOf(camera);
        const int levels = cache != nullptr ? cache->CountLevels() : 0;
        if (cache != nullptr && shader != nullptr)
        {
            // Room for eight x, z pairs; those past StageCount stay 0. Each pair is a level's
            // centre in world units, since origins count quarter widths: origin 3 at stage size
            // 256 gives 192.
            float positions[16] = {};
            for (int k = 0; k < StageCount; ++k)
            {
                positions[2 * k] = float(cache->levelOrigins[k].x) * stageSizes[k] * 0.25f;
                positions[2 * k + 1] = float(cache->levelOrigins[k].y) * stageSizes[k] * 0.25f;
            }
            shader->SetVec2("renderposition", positions, 8);
        }
        // Units follow a fixed order: height map, colour levels, normal map, normal levels. With
        // three levels that is 0, 1 to 3, 4 and 5 to 7. A missing buffer still uses up its unit,
        // so the textures after it keep their places.
        int unit = 0;
        material->SetTexture(heightmap, unit++);
        for (int k = 0; k < levels; ++k)
        {
            Buffer* buffer = cache->levelBuffers[size_t(k)];
            material->SetTexture(buffer != nullptr ? buffer->GetColorTexture(0) : nullptr, unit++);
        }
        material->SetTexture(normalmap, unit++);
        for (int k = 0; k < levels; ++k)
        {
            Buffer* buffer = cache->levelBuffers[size_t(k)];
            material->SetTexture(buffer != nullptr ? buffer->GetColorTexture(1) : nullptr, unit++);
        }
    }

    void Terrain::SetTextureStageDistance(float distance, float multiplier)
    {
        // Unchanged values return early, because invalidating makes the levels be painted again.
        // The new sizes themselves are worked out in the next RenderClipmap.
        if (distance == textureStageDistance && multiplier == textureStageMultiplier) return;
        textureStageDistance = distance;
        textureStageMultiplier = multiplier;
        InvalidateClipmaps();
    }

    void Terrain::ClearClipmapLevel()
    {
        // Covers the whole current buffer, so the level's buffer must be enabled before the call.
        Context* context = Context::GetCurrent();
        Buffer* buffer = Buffer::GetCurrent();
        if (clearShader == nullptr || context == nullptr || buffer == nullptr) return;
        clearShader->Enable();
        context->DrawRect(0.0f, 0.0f, float(buffer->GetWidth()), float(buffer->GetHeight()), 0, 0.0f);
    }

    void Terrain::RenderClipmap(Camera* camera)
    {
        TerrainCache* cache = CacheOf(camera);
        if (cache == nullptr) return;
        Buffer* remembered = Buffer::GetCurrent();
        Shader* oldshader = Shader::GetCurrent();
        // Runs from the last stage down because each size is taken from the one after it. With
        // four stages, distance 64 and multiplier 4, stages 3, 2 and 1 are 64, 256 and 1024; stage
        // 0 spans the whole terrain and is set further down.
        for (int k = StageCount - 1; k >= 1; --k)
            stageSizes[k] = k == StageCount - 1 ? textureStageDistance : stageSizes[k + 1] * textureStageMultiplier;
        if (patchBoundsDirty)
        {
            patchBoundsDirty = false;
            UpdateDirtyPatchBounds();
        }
        Context* context = Context::GetCurrent();
        const Vec3 position = camera->GetPosition(true);
        cache->cameraPosition = Vec2(position.x, position.z);
        stageSizes[0] = float(resolution) * scale.x;
        for (int k = 0; k < cache->CountLevels(); ++k)
        {
            // A reflection camera keeps only level 0 up to date.
            if (k > 0 && camera->reflection) break;
            iVec2 origin(0, 0);
            if (k >= 1)
            {
                // A camera at no number or beyond the int range (or a scale
                // of 0) still gives a level origin: NaN the terrain's centre,
                // the rest the nearest end of the range.
                const float step = stageSizes[k] * 0.25f;
                // Snapping to quarter widths keeps a level still while the camera moves a little.
                // At stage size 256 the step is 64: x = 200 gives 3.125, so origin 3, and the
                // level is repainted only once x passes 224.
                origin = iVec2(Math::SaturatedInt(Math::Round(cache->cameraPosition.x / step)),
                               Math::SaturatedInt(Math::Round(cache->cameraPosition.y / step)));
            }
            if (origin.x != cache->levelOrigins[k].x || origin.y != cache->levelOrigins[k].y)
                cache->levelDirty[size_t(k)] = true;
            if (!cache->levelDirty[size_t(k)]) continue;
            Buffer* buffer = cache->levelBuffers[size_t(k)];
            // Neither the origin nor the dirty flag is touched, so the level is tried again in the
            // next pass.
            if (buffer == nullptr) continue;
            // Stored before drawing, as DrawClipmapLayer reads the level's position from the
            // cache.
            cache->levelOrigins[k] = origin;
            buffer->Enable();
            bool boundterrain = false;
            // Layers other than 0 blend over what is already there, so without layer 0 the old
            // contents must be wiped first.
            if (layers[0].textures[0] == nullptr) ClearClipmapLevel();
            if (clipmapShader != nullptr) clipmapShader->Enable();
            bool first = true;
            for (int i = 0; i < LayerCount; ++i)
            {
                if (layers[i].textures[0] == nullptr) continue;
                DrawClipmapLayer(i, k, first, boundterrain, camera);
                first = false;
            }
            if (context != nullptr) context->SetBlendMode(Blend::Solid);
            // Only marks the level; mipmaps wait until the loop is over and the caller's buffer is
            // current again.
            cache->levelRendered[size_t(k)] = true;
            ++cache->levelRenderCount[size_t(k)];
        }
        Buffer::SetCurrent(remembered);
        if (context != nullptr) context->SetBlendMode(Blend::Solid);
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics != nullptr) graphics->SetShader(oldshader);
        // A marked level surely has a buffer, since the mark is set only after the null test
        // above. The dirty flag is dropped here, once the level has been painted.
        for (int k = 0; k < cache->CountLevels(); ++k)
        {
            if (!cache->levelRendered[size_t(k)]) continue;
            cache->levelRendered[size_t(k)] = false;
            cache->levelDirty[size_t(k)] = false;
            Buffer* buffer = cache->levelBuffers[size_t(k)];
            for (int j = 0; j < 2; ++j)
            {
                Texture* texture = buffer->GetColorTexture(j);
                if (texture != nullptr) texture->BuildMipmaps();
            }
        }
    }

    // One layer over the level: the layer's own textures and the terrain's
    // height and normal maps go to the clipmap shader, which writes colour
    // and normal; layers after the first blend over the ones before.
    void Terrain::DrawClipmapLayer(int i, int k, bool first, bool& boundterrain, Camera* camera)
    {
        Context* context = Context::GetCurrent();
        Buffer* buffer = Buffer::GetCurrent();
        TerrainCache* cache = CacheOf(camera);
        const TerrainLayer& layer = layers[i];
        // Goes by index and not by first: if layer 0 has no texture, layer 2 may be the first
        // drawn, yet it still blends over the cleared level.
        if (context != nullptr) context->SetBlendMode(i == 0 ? Blend::Solid : Blend::Alpha);
        // World lengths are divided by the resolution, which makes the terrain scale.x wide. Stage
        // size 256, textureStageScale 0.5 and resolution 1024 give h = 0.125, and the quad's width
        // 2h is 0.25.
        const float h = stageSizes[k] * textureStageScale / float(resolution);
        Shader* shader = clipmapShader;
        if (shader != nullptr)
        {
            shader->SetFloat("clipmaplevel", float(k));
            shader->SetInt("blendwithprevious", first ? 0 : 1);
            shader->SetInt("texturelookupmode", layer.textureLookupMode);
            shader->SetInt("texturemappingmode", layer.textureMappingMode);
            shader->SetVec2("texturescale", Vec2(stageSizes[k] * textureStageScale, stageSizes[k] * textureStageScale));
            shader->SetVec3("layerslopeconstraints", layer.slopeConstraints);
            // Brought to the 0 to 1 range of the stored heights: at scale.y 200 a limit of 50
            // becomes 0.25.
            shader->SetVec3("layerheightconstraints", layer.heightConstraints * (1.0f / scale.y));
            shader->SetVec3("terrainscale", scale);
            shader->SetFloat("terrainresolution", float(resolution));
            shader->SetInt("isfirstlayer", i == 0 ? 1 : 0);
            shader->SetFloat("alphamapscale", 2.0f * h);
            shader->SetVec2("layerscale", layer.scale);
            shader->SetFloat("layerdisplacement", layer.displacement);
            // Four layers share one alpha map, a channel each: layer 6 reads map 1, channel 2,
            // with the mask 0, 0, 1, 0.
            const int channel = i % 4;
            shader->SetVec4("layermask", Vec4(channel == 0 ? 1.0f : 0.0f, channel == 1 ? 1.0f : 0.0f,
                                              channel == 2 ? 1.0f : 0.0f, channel == 3 ? 1.0f : 0.0f));
        }
        // The terrain's own maps are bound once per level. The layers bind to units 2, 5, 6 and 7,
        // so units 0 and 1 stay as they are.
        if (!boundterrain)
        {
            boundterrain = true;
            if (heightmap != nullptr)
            {
                heightmap->SetFilter(Texture::Smooth);
                heightmap->Bind(0);
            }
            if (normalmap != nullptr)
            {
                normalmap->SetFilter(Texture::Smooth);
                normalmap->LoadMipmaps();
                normalmap->Bind(1);
            }
        }
        if (alphaMaps[i / 4] != nullptr) alphaMaps[i / 4]->Bind(2);
        // RenderClipmap skips layers without this texture, so it needs no null test here.
        layer.textures[0]->LoadMipmaps();
        layer.textures[0]->Bind(5);
        if (layer.textures[1] != nullptr)
        {
            layer.textures[1]->LoadMipmaps();
            layer.textures[1]->Bind(6);
        }
        else if (flatNormalTexture != nullptr)
            flatNormalTexture->Bind(6);
        // Set both ways for each layer, or the value from the layer before would carry over.
        if (layer.textures[2] != nullptr)
        {
            if (shader != nullptr) shader->SetInt("displacementblend", 1);
            layer.textures[2]->LoadMipmaps();
            layer.textures[2]->Bind(7);
        }
        else if (shader != nullptr)
            shader->SetInt("displacementblend", 0);
        Vec2 a(0.0f, 0.0f);
        if (k > 0)
        {
            // The level's centre measured from the terrain's centre, in the same units as h:
            // origin 3, stage size 256 and resolution 1024 give 3 * 0.0625 = 0.1875.
            const iVec2& origin = cache->levelOrigins[k];
            const float quarter = stageSizes[k] * 0.25f / float(resolution);
            a = Vec2(float(origin.x) * quarter, float(origin.y) * quarter);
        }
        if (shader != nullptr)
        {
            shader->SetVec2("alphacoordoffset", a);
            if (k == 0)
                shader->SetVec2("texcoordoffset", Vec2(0.0f, 0.0f));
            else
            {
                // The origin in steps, as a shader reads it.
                const iVec2& origin = cache->levelOrigins[k];
                shader->SetVec2("texcoordoffset", Vec2(float(origin.x) - stageSizes[k] * 0.5f,
                                                       float(origin.y) - stageSizes[k] * 0.5f));
            }
        }
        if (buffer == nullptr) return;
        // Later layers lie over the ones before by their weight.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics != nullptr && i != 0) graphics->SetAlphaBlending(true);
        DrawClipmapQuad(layer, 2.0f * h, a, buffer);
        if (graphics != nullptr && i != 0) graphics->SetAlphaBlending(false);
    }

    // The level's square, with the layer's texture over it counted from the
    // terrain's corner in the layer's own scale, so the layer's pattern lies
    // still on the ground whatever level shows it and however the terrain is
    // scaled.
    void Terrain::DrawClipmapQuad(const TerrainLayer& layer, float s, const Vec2& a, Buffer* buffer)
    {
        if (clipmapQuad == nullptr) return;
        const float r = float(resolution);
        // A layer scale of 0 counts as 1, since the texture coordinates are divided by it.
        const float lx = layer.scale.x != 0.0f ? layer.scale.x : 1.0f;
        const float ly = layer.scale.y != 0.0f ? layer.scale.y : 1.0f;
        // Half of scale.x moves the zero point from the centre to the corner. With scale.x 1, s
        // 0.25, a.x 0.1875, resolution 1024 and layer scale 4, u runs from 144 to 208: 256 units
        // of ground at 4 per repeat.
        const float u0 = (0.5f * scale.x - 0.5f * s + a.x) * r / lx;
        const float v0 = (0.5f * scale.z - 0.5f * s + a.y) * r / ly;
        const float u1 = (0.5f * scale.x + 0.5f * s + a.x) * r / lx;
        const float v1 = (0.5f * scale.z + 0.5f * s + a.y) * r / ly;
        const float w = float(buffer->GetWidth());
        const float ht = float(buffer->GetHeight());
        // Each row holds a position in buffer pixels, the layer's coordinates for set 0, and 0 to
        // 1 across the level for set 1.
        const float corners[4][6] = {{0.0f, 0.0f, u0, v0, 0.0f, 0.0f},
                                     {w, 0.0f, u1, v0, 1.0f, 0.0f},
                                     {w, ht, u1, v1, 1.0f, 1.0f},
                                     {0.0f, ht, u0, v1, 0.0f, 1.0f}};
        for (int i = 0; i < 4; ++i)
        {
            // One quad serves every layer and level, so all its vertices are rewritten before each
            // draw.
            clipmapQuad->SetVertexPosition(i, corners[i][0], corners[i][1], 0.0f);
            clipmapQuad->SetVertexTexCoords(i, corners[i][2], corners[i][3], 0);
            clipmapQuad->SetVertexTexCoords(i, corners[i][4], corners[i][5], 1);
        }
        clipmapQuad->Enable(0, 0);
        clipmapQuad->Draw(0);
        clipmapQuad->Disable();
    }
}
