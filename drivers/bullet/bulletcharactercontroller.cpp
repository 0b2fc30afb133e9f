#include "drivers/bullet/bulletcharactercontroller.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <cmath>

#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletmath.h"
#include "drivers/bullet/bulletsimulation.h"
#include "drivers/bullet/contacts/bulletmotion.h"
#include "core/keepalive.h"
#include "math/math.h"
#include "math/transform.h"
#include "physics/characternavigator.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/physicslink.h"
#include "physics/shape.h"
#include "scene/entity.h"
#include "scene/physicsnumbers.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Contacts of one shape pair at most.
        constexpr int MaxContacts = 10;
        constexpr int TerrainClass = 20;

        // A mesh's triangles meet along edges inside its surface, and a
        // shape met on such an edge or corner is pushed along the edge's
        // rounding, not the surface: the walker sees the slope the mesh has
        // through the face of the triangle it met, turned to the side the
        // contact's normal points to.
        bool FaceNormal(const btVector3 corners[3], const btMatrix3x3& basis, btVector3& normal)
        {
            btVector3 face = basis * (corners[1] - corners[0]).cross(corners[2] - corners[0]);
            if (!(face.length2() > btScalar(1e-12))) return false;
            face.normalize();
            normal = face.dot(normal) < 0 ? -face : face;
            return true;
        }

        // The triangle of a mesh met by a cast, from the mesh's own data.
        bool MeshFaceNormal(const btCollisionObject* object, int part, int triangle, btVector3& normal)
        {
            if (object == nullptr || triangle < 0) return false;
            const btCollisionShape* shape = object->getCollisionShape();
            btVector3 scale(1, 1, 1);
            if (shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
            {
                const btScaledBvhTriangleMeshShape* scaled = static_cast<const btScaledBvhTriangleMeshShape*>(shape);
                scale = scaled->getLocalScaling();
                shape = scaled->getChildShape();
            }
            if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return false;
            const btStridingMeshInterface* mesh = static_cast<const btTriangleMeshShape*>(shape)->getMeshInterface();
            if (part < 0 || part >= mesh->getNumSubParts()) return false;
            const unsigned char* vertices = nullptr;
            const unsigned char* indices = nullptr;
            int count = 0, stride = 0, indexstride = 0, faces = 0;
            PHY_ScalarType type, indextype;
            mesh->getLockedReadOnlyVertexIndexBase(&vertices, count, type, stride, &indices, indexstride, faces,
                                                   indextype, part);
            bool found = false;
            if (triangle < faces && type == PHY_FLOAT && indextype == PHY_INTEGER)
            {
                const int* corner = reinterpret_cast<const int*>(indices + size_t(triangle) * size_t(indexstride));
                btVector3 points[3];
                bool inside = true;
                for (int k = 0; k < 3; ++k)
                {
                    inside = inside && corner[k] >= 0 && corner[k] < count;
                    if (!inside) break;
                    const float* v = reinterpret_cast<const float*>(vertices + size_t(corner[k]) * size_t(stride));
                    points[k] = btVector3(v[0], v[1], v[2]) * scale * mesh->getScaling();
                }
                found = inside && FaceNormal(points, object->getWorldTransform().getBasis(), normal);
            }
            mesh->unLockReadOnlyVertexBase(part);
            return found;
        }

        struct Contact
        {
            Vec3 point;
            Vec3 normal;
            float penetration;
        };

        // The contacts of the character's probe with one body: normals point
        // from the body toward the character, points lie on the body.
        struct ContactCollector : public btCollisionWorld::ContactResultCallback
        {
            const btCollisionObject* probe = nullptr;
            Contact contacts[MaxContacts];
            int count = 0;

            btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                     const btCollisionObjectWrapper* w1, int, int) override
            {
                if (count >= MaxContacts || !(cp.getDistance() < 0.0f)) return 0;
                const bool first = w0->getCollisionObject() == probe;
                btVector3 normal = first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
                const btVector3& point = first ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
                const btCollisionObjectWrapper* other = first ? w1 : w0;
                if (other->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
                {
                    const btTriangleShape* face = static_cast<const btTriangleShape*>(other->getCollisionShape());
                    FaceNormal(face->m_vertices1, other->getWorldTransform().getBasis(), normal);
                }
                contacts[count++] = Contact{FromBullet(point), FromBullet(normal), float(-cp.getDistance())};
                return 0;
            }
        };

        BulletBody* BodyOf(const btCollisionObject* object)
        {
            return object != nullptr ? static_cast<BulletBody*>(object->getUserPointer()) : nullptr;
        }


        // Boxes further apart than this hold shapes that cannot overlap: the
        // narrow phase's error, and the second looks it takes with one shape
        // turned by about the contact breaking threshold (0.02 at its rim),
        // stay well inside it.
        constexpr btScalar ApartMargin = 0.1f;

        // The library's sweep counts shapes nearer than this as met.
        constexpr btScalar Touch = 0.001f;

        // The probe's contacts with the body, found by the narrow phase only
        // when their boxes come near: a walker meets the floor's top with its
        // foot alone, and most of what stands around it with nothing.
        void Penetrations(btCollisionWorld* world, btCollisionObject* probe, btCollisionObject* body,
                          ContactCollector& collector)
        {
            btVector3 lo, hi, otherlo, otherhi;
            probe->getCollisionShape()->getAabb(probe->getWorldTransform(), lo, hi);
            body->getCollisionShape()->getAabb(body->getWorldTransform(), otherlo, otherhi);
            const btVector3 pad(ApartMargin, ApartMargin, ApartMargin);
            if (!TestAabbAgainstAabb2(lo - pad, hi + pad, otherlo, otherhi)) return;
            world->contactPairTest(probe, body, collector);
        }

        // The rigid bodies whose boxes meet the box, each library body by
        // itself: a static model's hulls are as many library bodies as a
        // server's brushes, and are met one by one as the brushes are.
        struct NearbyBodies : public btBroadphaseAabbCallback
        {
            std::vector<Entity*>* touched = nullptr;
            std::vector<btCollisionObject*>* objects = nullptr;

            bool process(const btBroadphaseProxy* proxy) override
            {
                btCollisionObject* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
                BulletBody* body = BodyOf(object);
                if (body == nullptr || body->entity == nullptr) return true;
                Entity* e = body->entity;
                if (e->Hidden() || e->physicsmode != Entity::RigidBodyPhysics) return true;
                touched->push_back(e);
                objects->push_back(object);
                return true;
            }
        };

        // Every hit of the downward cast, up to the buffer's size.
        struct GroundCast : public btCollisionWorld::ConvexResultCallback
        {
            BulletCharacterController* controller = nullptr;
            std::vector<BulletCharacterController::GroundHit>* hits = nullptr;
            btVector3 start, end;
            const btCollisionObject* own = nullptr;
            // The foot's flat bottom where the cast starts and ends, and the
            // radius of that flat disc (inside the rounded rim of its margin).
            btScalar bottomstart = 0;
            btScalar bottomend = 0;
            btScalar flat = 0;

            void Record(const btCollisionObject* object, btScalar t, const btVector3& normal) const
            {
                if (int(hits->size()) >= BulletCharacterController::MaxGroundHits) return;
                const btVector3 point = start * (1 - t) + end * t;
                hits->push_back({FromBullet(point), FromBullet(normal), object});
            }

            // A foot cast straight down onto a level box first meets the box's
            // flat top with its flat bottom, where the library's sweep steps
            // to in one stride: the fraction is worked out here, without the
            // sweep's distance queries (most casts are onto a level floor).
            // A turned box, a foot that starts on or in the box or reaches
            // past the flat of its top, and every other shape go to the
            // library. True when the box is answered here.
            bool LevelBox(const btCollisionObject* object) const
            {
                const btCollisionShape* shape = object->getCollisionShape();
                if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE || !(flat > Touch)) return false;
                if (start.x() != end.x() || start.z() != end.z()) return false;
                const btTransform& place = object->getWorldTransform();
                if (!(place.getBasis() == btMatrix3x3::getIdentity())) return false;
                const btBoxShape* box = static_cast<const btBoxShape*>(shape);
                const btVector3 half = box->getHalfExtentsWithMargin();
                const btScalar margin = box->getMargin();
                if (!(half.x() > margin) || !(half.z() > margin)) return false;
                const btVector3& centre = place.getOrigin();
                const btScalar ox = std::max(btScalar(0), std::fabs(start.x() - centre.x()) - (half.x() - margin));
                const btScalar oz = std::max(btScalar(0), std::fabs(start.z() - centre.z()) - (half.z() - margin));
                const btScalar reach = flat - Touch;
                if (!(ox * ox + oz * oz < reach * reach)) return false;
                const btScalar gap = bottomstart - (centre.y() + half.y());
                const btScalar drop = bottomstart - bottomend;
                if (!(gap > Touch) || !(drop > 0)) return false;
                const btScalar t = gap / drop;
                if (t < 1) Record(object, t, btVector3(0, 1, 0));
                return true;
            }

            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (object == own) return false;
                BulletBody* body = BodyOf(object);
                if (body == nullptr || body->entity == nullptr || body->entity->Hidden()) return false;
                Entity* self = controller->entity;
                PhysicsDriver* driver = body->driver;
                if (self == nullptr || driver == nullptr) return false;
                if (driver->GetCollisionResponse(body->entity->GetCollisionType(), self->GetCollisionType()) !=
                    Collision::Collide)
                    return false;
                // Answered here, in the broadphase's order, as the library
                // would have: the library then passes it over.
                return !LevelBox(object);
            }

            btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool worldspace) override
            {
                btVector3 normal = worldspace ? result.m_hitNormalLocal
                                              : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                    result.m_hitNormalLocal;
                // Toward the caster: up for a floor under a cast going down.
                if (normal.dot(end - start) > 0) normal = -normal;
                // The sweep counts a foot that starts inside a top by up to
                // the shapes' margins as meeting it: a top above where the
                // foot's bottom starts is higher than one step reaches.
                if (worldspace && normal.y() > 0 && result.m_hitPointLocal.y() > bottomstart + Touch) return 1;
                const btCollisionWorld::LocalShapeInfo* info = result.m_localShapeInfo;
                if (info != nullptr)
                    MeshFaceNormal(result.m_hitCollisionObject, info->m_shapePart, info->m_triangleIndex, normal);
                Record(result.m_hitCollisionObject, result.m_hitFraction, normal);
                return 1;
            }
        };

        btTransform At(const Vec3& position, float lift)
        {
            return btTransform(btMatrix3x3::getIdentity(), btVector3(position.x, position.y + lift, position.z));
        }

        float Slope(const Vec3& normal) { return 90.0f - Math::ASin(Math::Clamp(normal.y, -1.0f, 1.0f)); }

        Vec3 ComponentMin(const Vec3& a, const Vec3& b)
        {
            return Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        }

        Vec3 ComponentMax(const Vec3& a, const Vec3& b)
        {
            return Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        }

        bool Zero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

        bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

        bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

        // A walker moves no faster than a body: a velocity past the bound
        // keeps its direction at the bound's length (its squares are taken in
        // double, where those of any float are numbers).
        Vec3 Bounded(double x, double y, double z)
        {
            const double most = PhysicsNumbers::MaxSpeed;
            const double squared = x * x + y * y + z * z;
            if (!(squared > most * most)) return Vec3(float(x), float(y), float(z));
            const double scale = most / std::sqrt(squared);
            return Vec3(float(x * scale), float(y * scale), float(z * scale));
        }

        Vec3 Bounded(const Vec3& v) { return Bounded(v.x, v.y, v.z); }

        // What stops a walker's motion: a body it collides with. Other
        // walkers part by their own pushes, not by a wall's stop.
        bool Stops(const btCollisionObject* object, const btCollisionObject* own, Entity* self)
        {
            if (object == own || self == nullptr) return false;
            BulletBody* body = BodyOf(object);
            if (body == nullptr || body->entity == nullptr || body->driver == nullptr) return false;
            Entity* other = body->entity;
            if (other->Hidden() || other->physicsmode == Entity::CharacterPhysics) return false;
            return body->driver->GetCollisionResponse(other->GetCollisionType(), self->GetCollisionType()) ==
                   Collision::Collide;
        }

        // A search of the world (a sweep or a ray) that meets only what
        // stops the walker.
        template <class Search>
        struct Stopping : public Search
        {
            const btCollisionObject* own;
            Entity* self;

            Stopping(const btVector3& from, const btVector3& to, const btCollisionObject* o, Entity* e)
                : Search(from, to), own(o), self(e)
            {
            }

            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                return Search::needsCollision(proxy) &&
                       Stops(static_cast<const btCollisionObject*>(proxy->m_clientObject), own, self);
            }
        };
        typedef Stopping<btCollisionWorld::ClosestConvexResultCallback> CoreSweep;
        typedef Stopping<btCollisionWorld::ClosestRayResultCallback> UprightRay;

        // A moving body under a sleeping walker's feet.
        struct MovingSupport : public btBroadphaseAabbCallback
        {
            const btCollisionObject* own = nullptr;
            Entity* self = nullptr;
            btVector3 feet;
            bool found = false;

            bool process(const btBroadphaseProxy* proxy) override
            {
                const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (object->isStaticObject() || !object->isActive()) return true;
                const btRigidBody* rigid = btRigidBody::upcast(object);
                if (rigid == nullptr || !Stops(object, own, self)) return true;
                const btVector3 v = rigid->getVelocityInLocalPoint(feet - rigid->getCenterOfMassPosition());
                found = found || !BulletMotion::Under(v, BulletTuning::StirSpeed);
                return !found;
            }
        };

        // The walker's level core: its upper body narrowed to half its
        // radius. What the core meets the walker overlaps by more than its
        // contacts take it out of in a step; what its foot climbs is below it.
        constexpr float CoreShare = 0.5f;
        // A move shorter than this share of the room between the walker's
        // side and its core (or its feet or head and the upright ray's start)
        // cannot take the core into what the walker did not overlap before:
        // its contacts alone see to it, and walking paces step as they did.
        constexpr float GuardShare = 0.75f;
        // The gap left between a stopped core and what it met.
        constexpr float Skin = 0.01f;
    }

    BulletCharacterController::BulletCharacterController(Entity* owner, float r, float h, float s, float c)
    {
        radius = r;
        height = h;
        stepheight = s;
        crouchheight = c;
        Join(owner);
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        const float d = r * 2.0f;
        shapes[UpperShape] = driver->Cylinder(0, s + (h - s) / 2.0f, 0, 0, 0, 0, d, h - s, d);
        shapes[CrouchedShape] = driver->Cylinder(0, c / 2.0f, 0, 0, 0, 0, d, c, d);
        shapes[WholeShape] = driver->Cylinder(0, h / 2.0f, 0, 0, 0, 0, d, h, d);
        shapes[CrouchedCopyShape] = driver->Cylinder(0, c / 2.0f, 0, 0, 0, 0, d, c, d);
        shapes[FootShape] = driver->Cylinder(0, s / 2.0f, 0, 0, 0, 0, d * 0.9f, s, d * 0.9f);
        upper.reset(new btCylinderShape(btVector3(r, (h - s) / 2.0f, r)));
        crouching.reset(new btCylinderShape(btVector3(r, c / 2.0f, r)));
        foot.reset(new btCylinderShape(btVector3(r * 0.9f, s / 2.0f, r * 0.9f)));
        probe.reset(new btCollisionObject());
        hits.reserve(MaxGroundHits);
        owner->SetShape(shapes[WholeShape]);
        Body* body = PhysicsLink::RequireBody(owner);
        if (body != nullptr) body->SetShape(shapes[WholeShape], Mat4());
    }

    BulletCharacterController::~BulletCharacterController() = default;

    BulletSimulation* BulletCharacterController::GetSimulation() { return dynamic_cast<BulletSimulation*>(simulation); }

    btRigidBody* BulletCharacterController::OwnRigidBody()
    {
        BulletBody* body = entity != nullptr ? dynamic_cast<BulletBody*>(entity->body) : nullptr;
        return body != nullptr ? body->GetRigidBody() : nullptr;
    }

    void BulletCharacterController::SetVelocity(float x, float y, float z) { velocity = Vec3(x, y, z); }

    void BulletCharacterController::AddForce(const Vec3& force)
    {
        if (entity == nullptr || !(entity->GetMass() > 0.0f) || Zero(force) || !Finite(force)) return;
        // Divided by the mass in double, where any float force over any
        // float mass is a number, and bounded as every walker's velocity is.
        const double mass = entity->GetMass();
        velocity = Bounded(velocity.x + force.x / mass, velocity.y + force.y / mass, velocity.z + force.z / mass);
        if (force.x != 0.0f || force.z != 0.0f) shoved = true;
        Wake();
    }

    Vec3 BulletCharacterController::GetVelocity() { return velocity - groundvelocity; }

    Vec3 BulletCharacterController::GetTotalVelocity(bool local)
    {
        if (!local || entity == nullptr) return velocity;
        return Transform::Vector(velocity, Mat4(), entity->GetMatrix(true));
    }

    void BulletCharacterController::MoveBody(const Vec3& position)
    {
        // A walker that left character mode from a script during its own
        // step is a body now: the step's result is not forced on it.
        if (entity == nullptr || entity->body == nullptr || entity->charactercontroller != this) return;
        Mat4 m;
        m[3] = Vec4(position.x, position.y, position.z, 1.0f);
        entity->body->SetMatrix(m, Quat());
    }

    // ---- the step -----------------------------------------------------------------

    void BulletCharacterController::Step(float stepscale)
    {
        const float c = Math::Cos(angle);
        const float s = Math::Sin(angle);
        touchedtrigger = false;
        CharacterController::Step(1.0f);
        if (entity == nullptr) return;
        if (asleep)
        {
            // Asleep on a support that starts to move, it wakes and rides on
            // as a body on it does. Its wake runs scripts, which may end it:
            // held through the rest of the step.
            if (!SupportMoves(matrix.GetTranslation())) return;
            KeepAlive hold(this);
            Wake();
            if (asleep || entity == nullptr || entity->charactercontroller != this) return;
        }
        previousmatrix = matrix;
        previousrotation = rotation;
        Vec3 position = matrix.GetTranslation();
        CharacterNavigator* navigator = CharacterNavigator::GetCurrent();

        double wx, wz;
        const float ix = Math::Cos(-angle) * input.x + s * input.z;
        const float iz = Math::Sin(-angle) * input.x + c * input.z;
        if (navigating && agent != nullptr)
        {
            const Vec3 a = navigator->GetPosition(agent);
            wx = (double(a.x) - position.x) * 60.0;
            wz = (double(a.z) - position.z) * 60.0;
        }
        else if (airborne)
        {
            wx = velocity.x * 0.9499999992549419 + double(ix * 0.05f);
            wz = velocity.z * 0.9499999992549419 + double(iz * 0.05f);
        }
        else
        {
            wx = ix;
            wz = iz;
        }
        if (input.y > 0.0f)
        {
            const float jumped = velocity.y + input.y / stepscale;
            if (std::isfinite(jumped)) velocity.y = jumped;
        }
        wx += groundvelocity.x;
        wz += groundvelocity.z;
        if (airborne) groundvelocity = Vec3(0.0f, 0.0f, 0.0f);

        if (!(entity->GetMass() > 0.0f))
        {
            if (!navigating && followtarget == nullptr && agent != nullptr) navigator->GoToPoint(agent, position);
            skipinterpolation = false;
            return;
        }

        const Vec3 w(float(wx), 0.0f, float(wz));
        const Vec3 dv(w.x - velocity.x, 0.0f, w.z - velocity.z);
        float a = airborne ? maxacceleration * 0.25f : maxacceleration;
        const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        const float wished = std::sqrt(w.x * w.x + w.z * w.z);
        if (speed > wished) a = maxdeceleration;
        velocity += dv.Normalize() * std::min(a, dv.Length());

        const float cur = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        const float sp = Math::Inc(wished, cur, maxacceleration);
        // A push the walk has not yet slowed to its wished speed keeps its
        // own way: turned along the wish, a push against the walk carried the
        // walker on along it, the faster the harder it was pushed.
        if (shoved && !(cur > wished)) shoved = false;
        if (wished > 0.0f && !shoved)
        {
            velocity.x = w.x / wished * sp;
            velocity.z = w.z / wished * sp;
        }
        if (navigating && velocity.Length() > 0.01f)
            angle = Math::IncAngle(Math::ATan2(velocity.x, velocity.z), angle, 5.0f);
        if (entity->GetGravityMode() && entity->world != nullptr)
        {
            const Vec3 fallen = velocity + entity->world->gravity / 60.0f;
            if (Finite(fallen)) velocity = fallen;
        }
        if (!airborne && groundnormal.Length() > 0.0f)
        {
            Mat4 tilt;
            tilt.SetRotation(Math::ASin(groundnormal.z), 0.0f, Math::ASin(groundnormal.x));
            Vec3 r = Transform::Vector(Vec3(velocity.x, 0.0f, velocity.z), tilt, Mat4());
            r.y = std::min(r.y, 0.0f);
            velocity = Vec3(r.x, velocity.y + r.y, r.z);
        }

        // Jumps given step after step, a push too strong for the walker's
        // mass, gravity or a wish of any size would take it past where its
        // place stops being a number, and its neighbours with it.
        velocity = Bounded(velocity);
        walking = velocity;

        airborne = true;
        castkept = false;
        const Vec3 old = position;
        const int budget = navigating ? 1 : 10;
        const Vec3 d = velocity / 60.0f * stepscale;
        GatherNearby(position);
        position = Guarded(position, d);
        GatherAround(position);
        for (int i = 0; i < budget; ++i)
        {
            const Vec3 before = position;
            ledgeblocked = false;
            Update(position);
            if (ledgeblocked) StopShortOfLedge(old, position);
            if (velocity.y <= 0.0f) ProbeGround(position);
            if (position.x == before.x && position.y == before.y && position.z == before.z) break;
        }
        castkept = false;
        MoveBody(position);
        velocity = Vec3(float((double(position.x) - old.x) * 60.0 / stepscale),
                        float((double(position.y) - old.y) * 60.0 / stepscale),
                        float((double(position.z) - old.z) * 60.0 / stepscale));
        if (!airborne) velocity.y = std::min(velocity.y, 0.0f);
        rotation = Quat(Vec3(0.0f, angle, 0.0f));
        matrix.SetTransform(position, rotation, Vec3(1.0f, 1.0f, 1.0f));

        if (!navigating && followtarget == nullptr && groundvelocity.Length() < BulletTuning::StirSpeed &&
            velocity.Length() < BulletTuning::StirSpeed && input.Length() == 0.0f && !airborne && !touchedtrigger)
            Sleep();
        touched.clear();
        touchedobjects.clear();
        input.y = 0.0f;
        if (agent != nullptr && !navigating && followtarget == nullptr) navigator->GoToPoint(agent, position);
        skipinterpolation = false;
    }

    // The step's move, stopped where the walker's cores first meet what it
    // collides with: a move longer than its contacts push it back out of
    // (its radius a step) took it through walls, floors and ceilings.
    Vec3 BulletCharacterController::Guarded(const Vec3& from, const Vec3& d)
    {
        Vec3 at = from;
        if (std::sqrt(d.x * d.x + d.z * d.z) > radius * (1.0f - CoreShare) * GuardShare)
            at = SweepLevel(at, Vec3(d.x, 0.0f, d.z));
        else
        {
            at.x += d.x;
            at.z += d.z;
        }
        if (std::fabs(d.y) > UprightReach() * GuardShare)
            at = RayUpright(at, d.y);
        else
            at.y += d.y;
        return at;
    }

    // The level move of the core above the step height (what the foot
    // climbs is not in its way), sliding on along what it meets.
    Vec3 BulletCharacterController::SweepLevel(Vec3 at, Vec3 rest)
    {
        BulletSimulation* owner = GetSimulation();
        const float bottom = stepheight + Skin;
        const float top = GetCurrentHeight() - Skin;
        if (owner == nullptr || !(top - bottom > Skin)) return at + rest;
        const float lift = (top + bottom) * 0.5f;
        btCylinderShape core(btVector3(radius * CoreShare, (top - bottom) * 0.5f, radius * CoreShare));
        btCollisionWorld* world = owner->GetDynamicsWorld();
        for (int i = 0; i < 4; ++i)
        {
            const float length = rest.Length();
            if (!(length > 1e-6f)) break;
            const btTransform from = At(at, lift);
            const btTransform to = At(at + rest, lift);
            CoreSweep sweep(from.getOrigin(), to.getOrigin(), OwnRigidBody(), entity);
            world->convexSweepTest(&core, from, to, sweep, 0.0f);
            if (!sweep.hasHit())
            {
                at += rest;
                break;
            }
            const float t = std::max(0.0f, float(sweep.m_closestHitFraction) - Skin / length);
            at += rest * t;
            rest = rest * (1.0f - t);
            Vec3 normal = FromBullet(sweep.m_hitNormalWorld).Normalize();
            if (normal.Dot(rest) > 0.0f) normal = -normal;
            const float into = rest.Dot(normal);
            const float left = rest.Length();
            if (into < 0.0f) rest -= normal * into;
            // Met within half a degree of head on, it stops: the sweep's
            // normal is that far from the face's, and the slide it gives a
            // move of thousands of units carried the walker along the wall.
            if (!(rest.Length() > left * 0.01f)) break;
        }
        return at;
    }

    // How far above the feet (or below the head) the upright ray starts:
    // stopped there, the walker is less than half its foot into a floor,
    // which its contacts lift it out of, even a floor of no thickness.
    float BulletCharacterController::UprightReach()
    {
        return std::min(stepheight, GetCurrentHeight() * 0.25f) * 0.5f;
    }

    // The upright move of a point above the feet (falling) or below the
    // head (rising), stopped where it meets something: a fall lands on a
    // top the walker can stand on, a rise stops with the head under what
    // it met.
    Vec3 BulletCharacterController::RayUpright(Vec3 at, float dy)
    {
        BulletSimulation* owner = GetSimulation();
        if (owner == nullptr)
        {
            at.y += dy;
            return at;
        }
        const float height = GetCurrentHeight();
        const float reach = UprightReach();
        const float lift = dy < 0.0f ? reach : height - reach;
        const btVector3 from(at.x, at.y + lift, at.z);
        const btVector3 to(at.x, at.y + lift + dy, at.z);
        UprightRay ray(from, to, OwnRigidBody(), entity);
        owner->GetDynamicsWorld()->rayTest(from, to, ray);
        if (!ray.hasHit())
        {
            at.y += dy;
            return at;
        }
        Vec3 normal = FromBullet(ray.m_hitNormalWorld).Normalize();
        if (normal.y * dy > 0.0f) normal = -normal;
        const float met = float(ray.m_hitPointWorld.y());
        if (dy > 0.0f)
            at.y = met - height;
        else if (normal.y > 0.0f && Slope(normal) <= maxslope)
            at.y = met;
        else
            at.y = met - lift + Skin;
        return at;
    }

    // Bodies met along a long move, gathered where the move ended too.
    void BulletCharacterController::GatherAround(const Vec3& position)
    {
        const Vec3 start = matrix.GetTranslation();
        const float dx = position.x - start.x, dy = position.y - start.y, dz = position.z - start.z;
        if (!(dx * dx + dy * dy + dz * dz > 0.25f)) return;
        const size_t had = touched.size();
        GatherNearby(position);
        // Each entity (a walker) or library body once.
        size_t kept = had;
        for (size_t i = had; i < touched.size(); ++i)
        {
            bool seen = false;
            for (size_t k = 0; k < kept && !seen; ++k)
                seen = touched[k] == touched[i] && touchedobjects[k] == touchedobjects[i];
            if (seen) continue;
            touched[kept] = touched[i];
            touchedobjects[kept] = touchedobjects[i];
            ++kept;
        }
        touched.resize(kept);
        touchedobjects.resize(kept);
    }

    bool BulletCharacterController::SupportMoves(const Vec3& position)
    {
        BulletSimulation* owner = GetSimulation();
        if (owner == nullptr) return false;
        MovingSupport support;
        support.own = OwnRigidBody();
        support.self = entity;
        support.feet = btVector3(position.x, position.y, position.z);
        const btVector3 lo(position.x - radius, position.y - probedepth, position.z - radius);
        const btVector3 hi(position.x + radius, position.y + stepheight, position.z + radius);
        owner->GetDynamicsWorld()->getBroadphase()->aabbTest(lo, hi, support);
        return support.found;
    }

    bool BulletCharacterController::MeetsLedge(const Vec3& position)
    {
        BulletSimulation* owner = GetSimulation();
        if (owner == nullptr || entity == nullptr) return false;
        btCylinderShape* body0 = crouched ? crouching.get() : upper.get();
        const float lift0 = crouched ? crouchheight / 2.0f : stepheight + (height - stepheight) / 2.0f;
        const Vec3 center(position.x, position.y + height * 0.5f, position.z);
        probe->setCollisionShape(body0);
        probe->setWorldTransform(At(position, lift0));
        for (size_t i = 0; i < touched.size(); ++i)
        {
            Entity* other = touched[i];
            btCollisionObject* object = touchedobjects[i];
            if (other->physicsmode != Entity::RigidBodyPhysics || object == nullptr) continue;
            BulletBody* body = dynamic_cast<BulletBody*>(other->body);
            if (body == nullptr || body->GetRigidBody() == nullptr) continue;
            if (body->driver->GetCollisionResponse(body->collisiontype, entity->GetCollisionType()) !=
                Collision::Collide)
                continue;
            ContactCollector collector;
            collector.probe = probe.get();
            Penetrations(owner->GetDynamicsWorld(), probe.get(), object, collector);
            for (int k = 0; k < collector.count; ++k)
            {
                const Contact& c = collector.contacts[k];
                if (c.penetration == 0.0f || (center - c.point).Dot(c.normal.Normalize()) < 0.0f) continue;
                if (c.normal.y > 0.0f && c.point.y > position.y + stepheight && Slope(c.normal) < maxslope)
                    return true;
            }
        }
        return false;
    }

    // Back along this step's level move to the last place clear of the ledge,
    // then on along each level axis alone, so a walker slides along it.
    void BulletCharacterController::StopShortOfLedge(const Vec3& old, Vec3& position)
    {
        const Vec3 moved = position;
        Vec3 clear(old.x, position.y, old.z);
        Vec3 into = moved;
        for (int i = 0; i < 5; ++i)
        {
            const Vec3 mid((clear.x + into.x) * 0.5f, position.y, (clear.z + into.z) * 0.5f);
            if (MeetsLedge(mid))
                into = mid;
            else
                clear = mid;
        }
        const Vec3 alongx(moved.x, position.y, clear.z);
        const Vec3 alongz(clear.x, position.y, moved.z);
        if (!MeetsLedge(alongx))
            clear = alongx;
        else if (!MeetsLedge(alongz))
            clear = alongz;
        ledgeblocked = false;
        position = clear;
    }

    void BulletCharacterController::GatherNearby(const Vec3& p)
    {
        if (entity == nullptr || entity->world == nullptr) return;
        // Every character of the world is looked at from every other on every
        // step: the distance, which turns nearly all of them away, is asked
        // first and in plain floats.
        const Vec3 self = entity->GetPosition(true);
        const float reach = height * 2.0f;
        for (Object* object : entity->world->charactercontrollers)
        {
            Entity* other = static_cast<CharacterController*>(object)->entity;
            if (other == nullptr || other == entity) continue;
            const Vec4& there = other->mat[3];
            const float dx = there.x - self.x;
            const float dy = there.y - self.y;
            const float dz = there.z - self.z;
            if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < reach)) continue;
            if (other->Hidden() || other->physicsmode != Entity::CharacterPhysics) continue;
            touched.push_back(other);
            touchedobjects.push_back(nullptr);
        }
        BulletSimulation* owner = GetSimulation();
        if (owner == nullptr) return;
        NearbyBodies callback;
        callback.touched = &touched;
        callback.objects = &touchedobjects;
        const btVector3 lo(p.x - radius - 1.0f, p.y - 1.0f, p.z - radius - 1.0f);
        const btVector3 hi(p.x + radius + 1.0f, p.y + height + 1.0f, p.z + radius + 1.0f);
        owner->GetDynamicsWorld()->getBroadphase()->aabbTest(lo, hi, callback);
    }

    void BulletCharacterController::Update(Vec3& position)
    {
        const Vec3 center(position.x, position.y + height * 0.5f, position.z);
        const Vec3 start = velocity;
        for (size_t i = 0; i < touched.size(); ++i)
        {
            Entity* other = touched[i];
            if (other->physicsmode == Entity::RigidBodyPhysics)
                ResolveBody(other, touchedobjects[i], position, center, start);
            else
                ResolveCharacter(other, position);
            // In plain floats (the same sums): this runs for every neighbour
            // of every pass of every walker.
            position.x += mincorrection.x + maxcorrection.x;
            position.y += mincorrection.y + maxcorrection.y;
            position.z += mincorrection.z + maxcorrection.z;
            mincorrection.x = mincorrection.y = mincorrection.z = 0.0f;
            maxcorrection.x = maxcorrection.y = maxcorrection.z = 0.0f;
        }
    }

    void BulletCharacterController::ResolveBody(Entity* other, btCollisionObject* object, Vec3& position,
                                                const Vec3& center, const Vec3& start)
    {
        BulletBody* body = dynamic_cast<BulletBody*>(other->body);
        BulletSimulation* owner = GetSimulation();
        if (body == nullptr || body->GetRigidBody() == nullptr || object == nullptr || owner == nullptr ||
            entity->body == nullptr)
            return;
        PhysicsDriver* driver = body->driver;
        const int response = driver->GetCollisionResponse(body->collisiontype, entity->GetCollisionType());
        if (response == Collision::None) return;
        const float mass = entity->GetMass();
        const float othermass = other->GetMass();
        btCollisionWorld* world = owner->GetDynamicsWorld();
        const bool terrain = other->GetClass() == TerrainClass;
        btCylinderShape* body0 = crouched ? crouching.get() : upper.get();
        const float lift0 = crouched ? crouchheight / 2.0f : stepheight + (height - stepheight) / 2.0f;
        if (response == Collision::Trigger)
        {
            ContactCollector overlap;
            overlap.probe = probe.get();
            probe->setCollisionShape(body0);
            probe->setWorldTransform(At(position, lift0));
            Penetrations(world, probe.get(), object, overlap);
            if (overlap.count > 0)
            {
                driver->AddContact(entity->body, body, Vec3(0, 0, 0), Vec3(0, 0, 0), 0.0f, 0);
                touchedtrigger = true;
            }
            return;
        }
        // A pair's points hold with the smaller static friction of the two.
        const float grip = std::min(body->staticfriction, entity->body->staticfriction);
        for (int j = 0; j < 2; ++j)
        {
            ContactCollector collector;
            collector.probe = probe.get();
            probe->setCollisionShape(j == 0 ? static_cast<btCollisionShape*>(body0) : foot.get());
            probe->setWorldTransform(At(position, j == 0 ? lift0 : stepheight / 2.0f));
            Penetrations(world, probe.get(), object, collector);
            for (int k = 0; k < collector.count; ++k)
            {
                const Vec3 point = collector.contacts[k].point;
                Vec3 normal = collector.contacts[k].normal;
                float p = collector.contacts[k].penetration;
                if (p == 0.0f) continue;
                if (maxpenetration > 0.0f) p = std::min(p, maxpenetration);
                const Vec3 unit = normal.Normalize();
                if ((center - point).Dot(unit) < 0.0f) continue;
                const bool holds =
                    response == Collision::Collide && othermass > 0.0f && Holds(normal, grip, other->GetPointVelocity(point));
                if (response == Collision::Collide && othermass > 0.0f)
                {
                    const Vec3 push = Shove(other, -normal * p * 60.0f * mass * 0.5f * 10.0f, p);
                    Vec3 at = PushedAt(body, point, position);
                    if (holds) at += Squared(other, normal, p, push, at);
                    // Waking the body may call its script.
                    castkept = false;
                    if (!Zero(push)) other->AddPointForce(push, at, true);
                }
                const float slope = Slope(normal);
                if (j == 0 && normal.y > 0.0f && point.y > position.y + stepheight && slope < maxslope)
                {
                    // Only just above the step height, a ledge's top is the
                    // upper body's shallowest way out, and the foot below
                    // cannot climb it: the walker must not go on into it.
                    if (response == Collision::Collide) ledgeblocked = true;
                    continue;
                }
                if (j == 1 && normal.y >= 0.001f && slope < maxslope)
                {
                    airborne = false;
                    groundnormal = normal;
                }
                if (j == 1 && !terrain && point.y <= position.y + stepheight && slope > maxslope) continue;
                if (terrain && slope < maxslope)
                {
                    p *= normal.y;
                    normal = Vec3(0.0f, 1.0f, 0.0f);
                }
                if ((j == 0 || !terrain) && normal.y >= 0.001f && slope > maxslope)
                {
                    normal.y = 0.0f;
                    p *= normal.Length();
                    normal = normal.Normalize();
                }
                bool stepped = false;
                if (j == 1 && normal.y >= 0.001f && Slope(normal) < maxslope)
                {
                    airborne = false;
                    groundnormal = normal;
                    normal = Vec3(0.0f, 1.0f, 0.0f);
                    velocity.y = other->GetPointVelocity(point).y;
                    position.y = point.y;
                    stepped = true;
                }
                if (Zero(normal)) continue;
                normal = normal * p;
                if (response == Collision::Collide && !stepped)
                {
                    const float k2 = othermass == 0.0f ? 1.0f : 0.75f;
                    const Vec3 back = holds ? Held(normal) : normal;
                    mincorrection = ComponentMin(mincorrection, back * k2);
                    maxcorrection = ComponentMax(maxcorrection, back * k2);
                }
                const Vec3 v = other->GetPointVelocity(point) - start;
                const float speed = v.Length() * std::max(0.0f, normal.Normalize().Dot(v.Normalize()));
                driver->AddContact(entity->body, body, point, normal.Normalize(), speed, 0);
            }
        }
    }

    // The push a walker gives what it walks into grows with the walker's
    // weight alone: unbounded, a heavy walker throws a light body across the
    // level. It goes no further than bringing the body, with what it is
    // already given this step (by every walker, and its gravity), up to the
    // walker's own speed along the push, as a wall moving at that speed
    // would: a light body is shoved along at the walker's pace (or borne on
    // its head), a heavy one takes the push at its weight and resists, one
    // that moves away faster is left alone.
    Vec3 BulletCharacterController::Shove(Entity* other, const Vec3& push, float depth)
    {
        const Vec3 none(0.0f, 0.0f, 0.0f);
        BulletBody* body = dynamic_cast<BulletBody*>(other->body);
        const btRigidBody* rigid = body != nullptr ? body->GetRigidBody() : nullptr;
        const float length = push.Length();
        const float mass = other->GetMass();
        if (!(length > 0.0f) || !(mass > 0.0f) || rigid == nullptr) return none;
        const Vec3 along = push / length;
        const Vec3 pending = body->force / mass + FromBullet(rigid->getGravity());
        const Vec3 moving = FromBullet(rigid->getLinearVelocity()) + pending / 60.0f;
        // Slower than that (or moving away), it still eases the body out of
        // its overlap, a quarter of the depth a step (the walker steps back
        // by the rest).
        const float room = std::max(walking.Dot(along), depth * 0.25f * 60.0f) - moving.Dot(along);
        if (!(room > 0.0f)) return none;
        const float most = room * mass * 60.0f;
        return length > most ? along * most : push;
    }

    // A walker walking into a movable body's face within the friction
    // between them, and moving the body on ahead of it, holds its line on
    // the face, as its feet and its grip on the face keep it, and pushes
    // with its front square to its walk. Without it, walking square into a
    // box that had turned the least bit, the walker slid along the face, the
    // round push's line went off the box's middle and turned it further,
    // until the walker walked past a box turned 80 degrees. Walking into the
    // face more steeply than the grip holds, standing, or against a body it
    // does not move, it slides along the face and pushes as before.
    bool BulletCharacterController::Holds(const Vec3& normal, float grip, const Vec3& moving) const
    {
        const float across = std::sqrt(normal.x * normal.x + normal.z * normal.z);
        const float pace = std::sqrt(walking.x * walking.x + walking.z * walking.z);
        if (!(across > 0.0f) || !(pace > 0.0f) || !(grip > 0.0f)) return false;
        // A body at rest under the walk's push, to a hundredth of the walk.
        if (!((moving.x * walking.x + moving.z * walking.z) > 0.01f * pace * pace)) return false;
        const float along = -(normal.x * walking.x + normal.z * walking.z) / (across * pace);
        return along > 0.0f && std::sqrt(std::max(0.0f, 1.0f - along * along)) <= grip * along;
    }

    // The face's push back on a walker that holds it: its part along the
    // face's normal as it was, across the face along the walk.
    Vec3 BulletCharacterController::Held(const Vec3& normal) const
    {
        const float across = std::sqrt(normal.x * normal.x + normal.z * normal.z);
        const float pace = std::sqrt(walking.x * walking.x + walking.z * walking.z);
        const float along = -(normal.x * walking.x + normal.z * walking.z) / pace;
        if (!(across > 0.0f) || !(pace > 0.0f) || !(along > 0.0f)) return normal;
        const float reach = across * across / along;
        return Vec3(-walking.x / pace * reach, normal.y, -walking.z / pace * reach);
    }

    // Where a walker's front, square to its walk, presses on a face turned
    // by a little: pressed in by the penetration on its axis and by the
    // face's turn across its width, the middle of the press lies off its
    // axis toward the nearer side by radius squared times the turn's tangent
    // over three times the penetration, at most the radius; the push acting
    // there turns the body square to the walk. It turns the body no further
    // than square in the step (with what the body is already given): at the
    // radius, a heavy walker rocked a light box to and fro and out of a row.
    Vec3 BulletCharacterController::Squared(Entity* other, const Vec3& normal, float depth, const Vec3& push,
                                            const Vec3& at)
    {
        const Vec3 none(0.0f, 0.0f, 0.0f);
        BulletBody* body = dynamic_cast<BulletBody*>(other->body);
        const btRigidBody* rigid = body != nullptr ? body->GetRigidBody() : nullptr;
        const float mass = other->GetMass();
        const float pace = std::sqrt(walking.x * walking.x + walking.z * walking.z);
        if (rigid == nullptr || !(mass > 0.0f) || !(rigid->getInvMass() > 0.0f) || !(pace > 0.0f) ||
            !(depth > 0.0f) || Zero(push))
            return none;
        const Vec3 ahead(walking.x / pace, 0.0f, walking.z / pace);
        const float along = -normal.Dot(ahead);
        // The part of the face's normal across the walk, level.
        const Vec3 side = Vec3(normal.x, 0.0f, normal.z) + ahead * along;
        const float across = side.Length();
        if (!(across > 0.0f) || !(along > 0.0f)) return none;
        const float off = std::min(radius * radius * across / along / (3.0f * depth), radius);
        const Vec3 shift = side * (-off / across);
        // The turn that would bring the face square to the walk in a step,
        // about the upright, against the turn the body will have.
        const Vec3 face = Vec3(normal.x, 0.0f, normal.z) / std::sqrt(along * along + across * across);
        const float wanted = face.Cross(-ahead).y * 60.0f;
        const btScalar share = 1.0f / (rigid->getInvMass() * mass);
        const btVector3 arm = ToBullet(at) - rigid->getCenterOfMassPosition();
        const Vec3 spin(Math::Radians(body->torque.x), Math::Radians(body->torque.y), Math::Radians(body->torque.z));
        const btMatrix3x3& yields = rigid->getInvInertiaTensorWorld();
        const float will = rigid->getAngularVelocity().y() +
                           (yields * ((ToBullet(spin) + arm.cross(ToBullet(push))) * share)).y() / 60.0f;
        const float more = (yields * (ToBullet(shift).cross(ToBullet(push)) * share)).y() / 60.0f;
        const float gap = wanted - will;
        if (!(more * gap > 0.0f)) return none;
        return std::fabs(more) > std::fabs(gap) ? shift * (gap / more) : shift;
    }

    // The walker's upright side meets a body's face along the height they
    // share, not at the one point the narrow phase gives: its push acts at
    // the middle of that height. Pushed at the point, high on a box, it
    // tipped the box to and fro and rocked it back toward the walker.
    Vec3 BulletCharacterController::PushedAt(BulletBody* body, const Vec3& point, const Vec3& position)
    {
        btVector3 lo, hi;
        body->GetRigidBody()->getAabb(lo, hi);
        const float low = std::max(float(lo.y()), position.y);
        const float high = std::min(float(hi.y()), position.y + GetCurrentHeight());
        if (!(high > low)) return point;
        return Vec3(point.x, (low + high) * 0.5f, point.z);
    }

    void BulletCharacterController::ResolveCharacter(Entity* other, Vec3& position)
    {
        CharacterController* o = other->charactercontroller;
        if (o == nullptr) return;
        // Asked of every neighbour on every pass, and nearly always answered
        // no: the tests come first, in plain floats (the same sums).
        const Vec4& there = o->matrix[3];
        if (there.y > position.y + GetCurrentHeight() || position.y > there.y + o->GetCurrentHeight()) return;
        const float dx = position.x - there.x;
        const float dz = position.z - there.z;
        const float apart = std::sqrt(dx * dx + dz * dz);
        if (apart > radius * 2.0f) return;
        float overlap = radius + o->radius - apart;
        if (overlap <= 0.0f) return;
        Vec3 d(dx, 0.0f, dz);
        // Waking the other and the collision functions may run scripts.
        castkept = false;
        o->Wake();
        PhysicsDriver* driver = entity->body != nullptr ? entity->body->driver : PhysicsDriver::GetCurrent();
        if (driver == nullptr) return;
        const int response = driver->GetCollisionResponse(other->GetCollisionType(), entity->GetCollisionType());
        if (response == Collision::None) return;
        const Vec3 zero(0.0f, 0.0f, 0.0f);
        if (response == Collision::Trigger)
        {
            if (other->hascollisionfunction) other->CallFunction("Collision", entity, zero, zero, 0.0f);
            if (entity->hascollisionfunction) entity->CallFunction("Collision", other, zero, zero, 0.0f);
            return;
        }
        if (maxpenetration > 0.0f) overlap = std::min(overlap, maxpenetration);
        if (d.Length() == 0.0f) d = Vec3(1.0f, 0.0f, 0.0f);
        d = d.Normalize() * overlap;
        if (!navigating)
        {
            mincorrection.x = std::min(mincorrection.x, d.x);
            mincorrection.z = std::min(mincorrection.z, d.z);
            maxcorrection.x = std::max(maxcorrection.x, d.x);
            maxcorrection.z = std::max(maxcorrection.z, d.z);
        }
        o->AddForce(-d * 60.0f);
        const Vec3 q = entity->GetPosition(true) + d;
        if (other->hascollisionfunction) other->CallFunction("Collision", entity, q, d, 0.0f);
        if (entity->hascollisionfunction) entity->CallFunction("Collision", other, q, d, 0.0f);
    }

    bool BulletCharacterController::ProbeGround(Vec3& position)
    {
        const Vec3 start(position.x, position.y + stepheight, position.z);
        const Vec3 end(position.x, position.y - probedepth, position.z);
        PickInfo pick;
        if (!ConvexCastDown(start, end, pick)) return false;
        airborne = false;
        groundnormal = pick.normal;
        if (pick.position.y < position.y) return false;
        Entity* ground = pick.entity;
        groundvelocity = ground->GetPointVelocity(pick.position);
        position.y = std::min(pick.position.y, previousmatrix.GetTranslation().y + stepheight);
        const float mass = entity->GetMass();
        if (ground->GetCollisionType() == Collision::Scene && ground->GetMass() > 0.0f)
        {
            castkept = false;
            const float f = mass * velocity.y + std::fabs(start.y - end.y) * groundhitdistance * ground->GetMass();
            ground->AddPointForce(-pick.normal * f, Vec3(position.x, pick.position.y, position.z), true);
        }
        const Vec3 pv = ground->GetPointVelocity(pick.position);
        float s = std::fabs(pv.y - velocity.y);
        const Vec3 up = Vec3(0.0f, s, 0.0f).Normalize();
        s *= std::max(0.0f, pick.normal.Dot(up));
        PhysicsDriver* driver = entity->body != nullptr ? entity->body->driver : nullptr;
        if (driver != nullptr && ground->body != nullptr)
            driver->AddContact(ground->body, entity->body, pick.position, pick.normal, s, 0);
        return true;
    }

    bool BulletCharacterController::ConvexCastDown(const Vec3& start, const Vec3& end, PickInfo& pick)
    {
        if (castkept && Same(start, caststart) && Same(end, castend)) return PickGroundHit(start, end, pick);
        castkept = false;
        hits.clear();
        BulletSimulation* owner = GetSimulation();
        if (owner == nullptr) return false;
        GroundCast cast;
        cast.controller = this;
        cast.hits = &hits;
        cast.own = OwnRigidBody();
        const float lift = stepheight / 2.0f;
        cast.start = ToBullet(start);
        cast.end = ToBullet(end);
        const btVector3 foothalf = foot->getHalfExtentsWithMargin();
        cast.flat = foothalf.x() - foot->getMargin();
        cast.bottomstart = (start.y + lift) - foothalf.y();
        cast.bottomend = (end.y + lift) - foothalf.y();
        owner->GetDynamicsWorld()->convexSweepTest(foot.get(), At(start, lift), At(end, lift), cast, 0.0f);
        castkept = true;
        caststart = start;
        castend = end;
        return PickGroundHit(start, end, pick);
    }

    bool BulletCharacterController::PickGroundHit(const Vec3& start, const Vec3& end, PickInfo& pick)
    {
        const GroundHit* best = nullptr;
        for (const GroundHit& hit : hits)
        {
            BulletBody* body = BodyOf(hit.object);
            if (body == nullptr || body->entity == nullptr) continue;
            if (hit.point.y < end.y || hit.point.y > start.y) continue;
            if (!(hit.normal.y > 0.0f) || Slope(hit.normal) > maxslope) continue;
            if (best == nullptr || hit.point.y > best->point.y) best = &hit;
        }
        if (best == nullptr) return false;
        pick.entity = BodyOf(best->object)->entity;
        pick.position = best->point;
        pick.normal = best->normal;
        pick.distance = groundhitdistance;
        return true;
    }
}

