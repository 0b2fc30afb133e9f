/*
 * Walks an entity by letting its agent move through the crowd and copying the agent's position
 * back. GoToPoint and Follow set the trip; Step then keeps agent and entity together, renews a
 * follower's path and ends a finished trip. Step does nothing unless navigating or followtarget is
 * set.
 */
#include "navigation/navigator.h"

#include <cmath>

#include "core/time.h"
#include "math/math.h"
#include "navigation/agent.h"
#include "scene/entity.h"

namespace Orvane
{
    namespace
    {
        // Leaves out y, so a height difference between agent and destination cannot hold up the
        // arrival.
        float GroundDistance(const Vec3& a, const Vec3& b)
        {
            const float dx = a.x - b.x, dz = a.z - b.z;
            return std::sqrt(dx * dx + dz * dz);
        }
    }

    Navigator::Navigator(Entity* entity, Agent* agent) : entity(entity), agent(agent) {}

    Navigator::~Navigator() { delete agent; }

    bool Navigator::GoToPoint(const Vec3& point, float newspeed, float newacceleration)
    {
        if (agent == nullptr) return false;
        speed = newspeed;
        maxacceleration = newacceleration;
        agent->SetMotion(speed, maxacceleration, true);
        navigating = agent->GoToPoint(point.x, point.y, point.z);
        destination = point;
        followtarget = nullptr;
        return navigating;
    }

    bool Navigator::Follow(Entity* target, float newspeed, float newacceleration)
    {
        if (target == nullptr)
        {
            Stop();
            return false;
        }
        if (target == followtarget) return false;
        if (!GoToPoint(target->GetPosition(true), newspeed, newacceleration)) return false;
        // Set after GoToPoint, which clears followtarget; a failed trip thus leaves nobody
        // followed.
        followtarget = target;
        nextrepathtime = int(Time::GetCurrent());
        return true;
    }

    void Navigator::Stop()
    {
        followtarget = nullptr;
        navigating = false;
        if (agent != nullptr) agent->Stop();
    }

    void Navigator::Step()
    {
        if (agent == nullptr || (!navigating && followtarget == nullptr)) return;
        const Vec3 here = entity->GetPosition(true);
        // An entity moved by other means takes its agent along, instead of being pulled back to it
        // below.
        if ((agent->GetPosition() - here).Length() > DriftDistance) agent->SetPosition(here.x, here.y, here.z);
        if (followtarget != nullptr)
        {
            const int now = int(Time::GetCurrent());
            if (now - nextrepathtime > RepathInterval)
            {
                // The random part keeps followers from re-pathing in the same step: at 10000 the
                // mark lands between 9750 and 10250, so the next check comes some 750 to 1250 ms
                // later.
                nextrepathtime = now + int(Math::Random(-250.0f, 250.0f));
                const Vec3 p = followtarget->GetPosition(true);
                if ((p - destination).Length() > RepathDistance)
                {
                    navigating = agent->GoToPoint(p.x, p.y, p.z);
                    destination = p;
                }
            }
        }
        entity->SetPosition(agent->GetPosition(), true);
        // A follower does not arrive: it stays active beside its target, ready to set off when the
        // target moves.
        if (followtarget == nullptr && GroundDistance(agent->GetPosition(), destination) < ArrivalDistance)
            navigating = false;
    }
}
