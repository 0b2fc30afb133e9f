#include <gtest/gtest.h>

#include "drivers/opengl/openglocclusionquery.h"
#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "graphics/occlusionquery.h"
#include "graphics/rendercamera.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    class GLOcclusionQuery : public testing::Test
    {
    protected:
        OpenGLGraphicsDriver* gl = nullptr;

        void SetUp() override
        {
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
        }

        OcclusionQuery* Make()
        {
            OcclusionQuery* query = gl->CreateOcclusionQuery();
            EXPECT_NE(query, nullptr);
            return query;
        }

        // Polls as a frame would, with the GL work finished in between; the
        // answer may still take a few polls.
        static int Settle(OcclusionQuery* query)
        {
            int state = query->GetState();
            for (int i = 0; i < 1000 && state == OcclusionQuery::Pending; ++i)
            {
                glFinish();
                state = query->GetState();
            }
            return state;
        }
    };

    // Stand-ins for the owners: only their addresses are used.
    struct Owners
    {
        int cameras[2] = {};
        int entity = 0;
        RenderCamera* Cam(int i) { return reinterpret_cast<RenderCamera*>(&cameras[i]); }
        Entity* Owner() { return reinterpret_cast<Entity*>(&entity); }
    };
}

TEST_F(GLOcclusionQuery, StatesProgressFromNeverRunToAvailable)
{
    OcclusionQuery* query = Make();
    EXPECT_EQ(query->GetState(), OcclusionQuery::NeverRun);
    EXPECT_EQ(query->GetResult(), 100);   // reads as visible before any answer
    EXPECT_NE(static_cast<OpenGLOcclusionQuery*>(query)->GetName(), 0u);

    query->Begin();
    EXPECT_EQ(query->GetState(), OcclusionQuery::Running);
    EXPECT_TRUE(OpenGLOcclusionQuery::IsQueryActive());
    query->End();
    EXPECT_FALSE(OpenGLOcclusionQuery::IsQueryActive());
    const int state = query->GetState();
    EXPECT_TRUE(state == OcclusionQuery::Pending || state == OcclusionQuery::Available) << state;
    ASSERT_EQ(Settle(query), OcclusionQuery::Available);
    EXPECT_EQ(query->GetResult(), 0);   // nothing was drawn
    EXPECT_EQ(query->GetState(), OcclusionQuery::Available);

    // Reset forgets the answer: visible again until the next one.
    query->Reset();
    EXPECT_EQ(query->GetResult(), 1000);
    query->Begin();
    query->End();
    EXPECT_EQ(Settle(query), OcclusionQuery::Available);
    EXPECT_EQ(query->GetResult(), 0);
    query->Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLOcclusionQuery, MisuseIsFatal)
{
    OcclusionQuery* first = Make();
    OcclusionQuery* second = Make();
    EXPECT_DEATH(first->End(), "Assert failed\\.");   // not running
    second->Begin();
    second->End();   // its answer is not read until it is polled
    first->Begin();
    EXPECT_DEATH(second->Begin(), "Assert failed\\.");   // one runs at a time
    EXPECT_DEATH(second->GetState(), "Assert failed\\.");   // no polling while one runs
    EXPECT_DEATH(gl->CreateOcclusionQuery(), "Assert failed\\.");
    EXPECT_DEATH(second->Release(), "Assert failed\\.");
    first->End();
    Settle(first);
    Settle(second);
    first->Release();
    second->Release();
}

TEST_F(GLOcclusionQuery, LeavingUndoesTheOwnersRecords)
{
    Owners owners;
    OcclusionQuery::OwnerMap map;
    OcclusionQuery::QueryList cameralist;

    // Two queries of one camera in two window contexts.
    Window* windows[2] = {};
    Context* contexts[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        windows[i] = Window::Create("queries", 0, 0, 64, 64, Window::Hidden);
        ASSERT_NE(windows[i], nullptr);
        contexts[i] = Context::Create(windows[i], 0);
        ASSERT_NE(contexts[i], nullptr);
    }
    contexts[0]->Enable();
    OcclusionQuery* first = Make();
    EXPECT_EQ(first->context, contexts[0]);
    contexts[1]->Enable();
    OcclusionQuery* second = Make();
    EXPECT_EQ(second->context, contexts[1]);

    first->Register(owners.Owner(), &map, owners.Cam(0), &cameralist);
    second->Register(owners.Owner(), &map, owners.Cam(0), &cameralist);
    EXPECT_EQ(first->entity, owners.Owner());
    EXPECT_EQ(first->camera, owners.Cam(0));
    ASSERT_EQ(map[owners.Cam(0)].size(), 2u);
    EXPECT_EQ(cameralist.size(), 2u);

    // Destroying one keeps the camera's entry with the other. The query goes
    // in its own context, and the current one comes back.
    first->Release();
    EXPECT_EQ(gl->currentcontext, contexts[1]);
    ASSERT_EQ(map.count(owners.Cam(0)), 1u);
    EXPECT_EQ(map[owners.Cam(0)].count(contexts[1]), 1u);
    EXPECT_EQ(cameralist.size(), 1u);
    // Destroying the last removes the camera's entry.
    second->Release();
    EXPECT_EQ(map.count(owners.Cam(0)), 0u);
    EXPECT_TRUE(cameralist.empty());

    // An entry another query has taken over is left alone.
    OcclusionQuery* replaced = Make();
    OcclusionQuery* replacement = Make();
    AABB box(Vec3(-1, -2, -3), Vec3(1, 2, 3));
    replaced->Register(reinterpret_cast<OctreeNode*>(&owners.entity), box, &map, owners.Cam(1), nullptr);
    EXPECT_EQ(replaced->bounds.max.z, 3.0f);
    replacement->Register(owners.Owner(), &map, owners.Cam(1), &cameralist);
    replaced->Release();
    ASSERT_EQ(map[owners.Cam(1)].size(), 1u);
    EXPECT_EQ(map[owners.Cam(1)][contexts[1]], replacement);
    replacement->Unregister();
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(cameralist.empty());
    EXPECT_EQ(replacement->entity, nullptr);
    replacement->Release();

    for (int i = 1; i >= 0; --i)
    {
        contexts[i]->Release();
        windows[i]->Release();
    }
    gl->MakeBackgroundContextCurrent();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLOcclusionQuery, ReleasingAContextReleasesItsQueries)
{
    // A camera with the lists the scene's owners fill.
    struct ListCamera : RenderCamera
    {
        OcclusionQuery::QueryList all;
        OcclusionQuery::QueryList pending[2];
        int GetDrawMode() override { return 4; }
        int GetProjectionMode() override { return 1; }
        void GetShaderValues(ShaderValues&) override {}
        bool GetWorldFrame(uint64_t&) override { return false; }
        OcclusionQuery::QueryList* GetOcclusionQueries() override { return &all; }
        OcclusionQuery::QueryList* GetPendingQueries(int group) override { return &pending[group]; }
    } camera;
    Owners owners;

    Window* window = Window::Create("queries", 0, 0, 64, 64, Window::Hidden);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window, 0);
    ASSERT_NE(context, nullptr);
    context->Enable();
    OcclusionQuery::OwnerMap map;
    auto* query = static_cast<OpenGLOcclusionQuery*>(Make());
    EXPECT_NE(query->GetName(), 0u);
    query->Register(owners.Owner(), &map, &camera, &camera.all);
    camera.pending[RenderCamera::EntityQueries].push_back(query);
    query->AddRef();   // the test's look at it afterwards
    context->Release();
    window->Release();

    // No record names the query any more, so a context made later at the
    // same address never finds it; the owner's reference went with the
    // context, the device query with the GL context, and the dead context is
    // never touched again.
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(camera.all.empty());
    EXPECT_TRUE(camera.pending[RenderCamera::EntityQueries].empty());
    EXPECT_EQ(query->GetRefCount(), 1);
    EXPECT_EQ(query->context, nullptr);
    EXPECT_EQ(query->entity, nullptr);
    EXPECT_EQ(query->GetName(), 0u);
    gl->MakeBackgroundContextCurrent();
    query->Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
