/*
 * Tests the static event queue: its limit of one hundred entries, its order, its hooks and what it
 * does when a queued object dies. Emit runs the event hooks and stores the event, and Wait takes
 * the oldest one out. Since queue and hook log outlive a single test, the fixture flushes the
 * queue on both sides of each test and the hook test resets the log itself.
 */
#include <gtest/gtest.h>

#include "core/system.h"
#include "math/vec3.h"
#include "window/eventqueue.h"

using namespace Orvane;

namespace
{
    struct HookLog
    {
        std::vector<int> data;
        std::vector<int> fourth;
    };
    HookLog hooklog;

    void RecordEvent(int id, Object* source, int data, int fourth, int x, int y, int width, int height)
    {
        hooklog.data.push_back(data);
        hooklog.fourth.push_back(fourth);
    }

    System::HookFunction AsHook(void (*function)(int, Object*, int, int, int, int, int, int))
    {
        // The step through void (*)() is the usual way to convert between unlike function types
        // without a compiler warning. Calling the result is defined only after a cast back to the
        // eight-parameter type.
        return reinterpret_cast<System::HookFunction>(reinterpret_cast<void (*)()>(function));
    }

    class EventQueueTest : public testing::Test
    {
    protected:
        void SetUp() override { EventQueue::Flush(); }
        void TearDown() override { EventQueue::Flush(); }
    };
}

TEST_F(EventQueueTest, KeepsTheNewestHundredAndHooksSeeEveryEvent)
{
    hooklog = HookLog();
    System::AddHook(System::EventHook, AsHook(RecordEvent));
    // The number goes in twice, as data and as x, so both can be checked when the event comes out.
    for (int i = 1; i <= 150; ++i) EventQueue::Emit(Event::WidgetAction, nullptr, i, i, 0, 0, 0);
    // The hook is removed before the first ASSERT, so a failure cannot leave it installed for
    // later tests.
    System::RemoveHook(System::EventHook, AsHook(RecordEvent));

    ASSERT_EQ(hooklog.data.size(), 150u);
    EXPECT_EQ(hooklog.data.front(), 1);
    EXPECT_EQ(hooklog.data.back(), 150);
    for (int fourth : hooklog.fourth) EXPECT_EQ(fourth, 0);

    int count = 0;
    // Of 150 events the newest hundred stay, so 1 to 50 are dropped and the first one out is 150 -
    // 100 + 1 = 51.
    int expected = 51;
    while (EventQueue::Peek())
    {
        Event event = EventQueue::Wait();
        EXPECT_EQ(event.id, Event::WidgetAction);
        EXPECT_EQ(event.data, expected);
        EXPECT_EQ(event.position, iVec2(expected, 0));
        ++expected;
        ++count;
    }
    EXPECT_EQ(count, 100);
}

TEST_F(EventQueueTest, WaitReturnsTheOldestAndFlushEmpties)
{
    EXPECT_FALSE(EventQueue::Peek());
    // The two numbers after data become the event's position, the next two its size. A WindowSize
    // event therefore carries its 640 x 480 in position.
    EventQueue::Emit(Event::WindowSize, nullptr, 0, 640, 480);
    EventQueue::Emit(Event::TimerTick, nullptr, 7, 1, 2, 3, 4);
    Event first = EventQueue::Wait();
    EXPECT_EQ(first.id, Event::WindowSize);
    EXPECT_EQ(first.position, iVec2(640, 480));
    Event second = EventQueue::Wait();
    EXPECT_EQ(second.id, Event::TimerTick);
    EXPECT_EQ(second.data, 7);
    EXPECT_EQ(second.size, iVec2(3, 4));
    EventQueue::Emit(Event::TimerTick);
    EventQueue::Flush();
    EXPECT_FALSE(EventQueue::Peek());
}

TEST_F(EventQueueTest, QueuedEventsForgetObjectsThatDie)
{
    Vec3* source = new Vec3(1.0f);
    Vec3* extra = new Vec3(2.0f);
    Vec3* survivor = new Vec3(3.0f);
    EventQueue::Emit(Event::WidgetAction, source, 1, 0, 0, 0, 0, extra);
    EventQueue::Emit(Event::WidgetSelect, source, 2, 0, 0, 0, 0, survivor);
    EventQueue::Emit(Event::WidgetMenu, survivor, 3);
    // The queue does not keep its objects alive: these releases destroy both, and the events that
    // name them must have the pointers cleared. The events themselves stay queued.
    source->Release();
    extra->Release();

    Event first = EventQueue::Wait();
    EXPECT_EQ(first.source, nullptr);
    EXPECT_EQ(first.extra, nullptr);
    Event second = EventQueue::Wait();
    EXPECT_EQ(second.source, nullptr);
    // Only the dead pointer is cleared. The other one in the same event still leads to a living
    // object.
    EXPECT_EQ(second.extra, survivor);
    Event third = EventQueue::Wait();
    EXPECT_EQ(third.source, survivor);
    // Once no queued event points at it, the object carries no queue hook.
    survivor->Release();
}

TEST_F(EventQueueTest, DebugTextNamesEveryField)
{
    Event event(Event::MouseDown, nullptr, 2, iVec2(5, -6), iVec2(0, 0), nullptr);
    // Null pointers print as eight zeros, and the address in front is that of the event itself.
    EXPECT_EQ(event.Debug(),
        "{0xhexaddress=" + Object::GetAddress(&event) + ",id=6,source=0x00000000,data=2,position=_{5,-6},size=_{0,0},extra=0x00000000}");
    EXPECT_EQ(event.GetClassName(), "Event");
}
