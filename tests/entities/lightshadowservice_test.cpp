#include <gtest/gtest.h>

#include "entities/lightshadowservice.h"
#include "entities/pointlight.h"
#include "entities/spotlight.h"
#include "scene/pivot.h"
#include "scene/shadowservice.h"
#include "scene/world.h"

using namespace Orvane;

// With the lights' service installed, a world's change of light quality
// reaches every light that casts shadows, and only through the light's own
// rule (its dynamic maps); entities that are not lights are passed over.
TEST(LightShadowServiceTest, WorldsHaveTheirLightsRedrawTheirOwnMaps)
{
    LightShadowService::Install();
    World* world = World::Create();
    PointLight* casting = new PointLight();
    SpotLight* dark = new SpotLight();
    Pivot* pivot = Pivot::Create();
    casting->SetShadowMode(Light::Dynamic | Light::Static, false);
    dark->SetShadowMode(0, false);
    for (Light* light : {static_cast<Light*>(casting), static_cast<Light*>(dark)})
        for (bool& flag : light->needsupdate) flag = false;

    world->SetLightQuality(2);
    EXPECT_TRUE(casting->needsupdate[Light::Dynamic]);
    EXPECT_FALSE(casting->needsupdate[Light::Static]);
    EXPECT_FALSE(dark->needsupdate[Light::Dynamic]);
    ShadowService::GetCurrent()->InvalidateShadows(pivot, Light::Dynamic);   // no light: nothing happens

    // Without it the world marks nothing.
    ShadowService::SetCurrent(nullptr);
    casting->needsupdate[Light::Dynamic] = false;
    world->SetLightQuality(0);
    EXPECT_FALSE(casting->needsupdate[Light::Dynamic]);

    for (Entity* entity : std::initializer_list<Entity*>{casting, dark, pivot}) entity->Release();
    world->Release();
    World::SetCurrent(nullptr);
}
