#include "drivers/bullet/bulletbody.h"

#include <algorithm>
#include <cmath>

#include "drivers/bullet/bulletbodyhost.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletlinks.h"
#include "drivers/bullet/bulletmath.h"
#include "drivers/bullet/bulletshape.h"
#include "math/math.h"
#include "physics/simulation.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    // Hands the library the body's start place (and a kinematic body's next
    // one) and hears when a step moved it.
    class BulletMotionState : public btMotionState
    {
    public:
        BulletMotionState(BulletBody* body, const btTransform& place) : body(body), place(place) {}

        void getWorldTransform(btTransform& transform) const override { transform = place; }
        void setWorldTransform(const btTransform&) override
        {
            if (body != nullptr) body->LibraryMoved();
        }

        BulletBody* body;
        btTransform place;
    };

    namespace
    {
        // The most mass the library body carries. Bullet's solver takes a
        // body whose inverse mass is within its epsilon of zero for a static
        // one: past about 1.4e7 it skipped the body's contacts with static
        // bodies (a unit box fell through the floor it stood on; at 1e30 its
        // contacts' sums overflowed), and past about 8.4e6 a joint's rows
        // through the body's centre weigh nothing (a box of 1e7 hanging by a
        // ball or hinge joint fell as if let go, and what hung under it went
        // through the floor). A heavier body carries this mass, and every
        // force and torque it is given is scaled by the same share, so that
        // it moves as its own mass would have it move; what meets it meets a
        // body a million times as heavy as a unit one, which no contact or
        // joint tells from heavier.
        constexpr float MostLibraryMass = 1e6f;

        // The least share of its shape's own inertia (for its mass) a body
        // is given on each axis, whatever inertia the script set (GetMass and
        // the entity keep what was set). Far below it, a contact's push
        // against a corner turns the body so fast that the solver's passes
        // never meet the floor's push: a unit box of inertia 1e-3 (a sixth of
        // a percent of its own) sank a tenth into a static floor, one of 1e-4
        // fell through it, and at 1e-38 the sums of a ball's turn overflowed.
        // A twentieth (a unit box's 1/120) stands as its own does.
        constexpr btScalar LeastInertiaShare = 0.05f;

        // The least mass the library body carries, the other side of the
        // most: a body's own inertia is its mass times the squares of its
        // size, and under about 1e-38 (a unit box's) that is no longer a
        // float whose inverse is one. The library's turn of the body was no
        // number, and a box of 1e-38 let go in the air stayed there for good.
        // A lighter body carries this mass and its forces and torques are
        // scaled up by the same share; what meets it meets a body a million
        // times as light as a unit one, which no contact tells from lighter.
        constexpr float LeastLibraryMass = 1e-6f;

        // The most inertia the library body carries about each axis. Its
        // implicit step of the turning term solves a 3 x 3 system in floats
        // whose determinant is about the product of the three: past about
        // 1.8e19 on two axes the solution was no number, and a box of
        // inertia 1e20 let go in the air stayed there for good. A body this
        // hard to turn (a million times a unit box's inertia for a million
        // times its mass) turns under no contact or joint any more than a
        // harder one would.
        constexpr btScalar MostLibraryInertia = 1e12f;

        // The share of the body's forces that reaches its library body.
        float LibraryShare(float mass)
        {
            if (mass > MostLibraryMass) return MostLibraryMass / mass;
            if (mass > 0.0f && mass < LeastLibraryMass) return LeastLibraryMass / mass;
            return 1.0f;
        }

        // The least inertia the library body carries about an axis, per
        // unit of its mass (a body about 0.0025 across) and as a share of
        // its largest axis. A body's spin about an axis is read back as its
        // momentum about it over its inertia, and the momentum is known only
        // to a rounding of the whole (a float's, where the body's turn is
        // read; a double's through a free turn): a shapeless body of inertia
        // (1e-38, 1, 1) or (1e-20, 1, 1), a thin rod spun across its length,
        // read 1e30 and 1e12 radians a second after its first free step and
        // was stopped dead. At these bounds the rounding is a spin far
        // below the body's own (at 1e-6 per unit mass, (1e-6, 1, 1) keeps
        // its momentum and energy to 3e-7), and what the body turns under
        // is no different; the share lets a top of (1e12, 1, 1e12) keep
        // its spin about its easy axis.
        constexpr btScalar LeastInertiaPerMass = 1e-6f;
        constexpr btScalar LeastInertiaRatio = 1.0f / MostLibraryInertia;

        // The inertia nearest the one given that a body can have: no axis's
        // above the other two together (theirs is its own plus twice the
        // spread of the body's matter along it), the largest brought down to
        // that sum. Past it a free body's own turning ran
        // away (one of (1, 1, 1e4) spun from 3.7 to 30,000 radians a second
        // in ten seconds) and the library's turning term with it. Then each
        // axis to the most the library carries (which keeps the rule), and
        // to the least (raising an axis keeps it too).
        btVector3 Possible(btVector3 inertia, btScalar mass)
        {
            const int most = inertia.maxAxis();
            const btScalar others = inertia[(most + 1) % 3] + inertia[(most + 2) % 3];
            if (inertia[most] > others) inertia[most] = others;
            inertia.setMin(btVector3(MostLibraryInertia, MostLibraryInertia, MostLibraryInertia));
            const btScalar least = std::max(mass * LeastInertiaPerMass, inertia[inertia.maxAxis()] * LeastInertiaRatio);
            inertia.setMax(btVector3(least, least, least));
            return inertia;
        }

        // Shapeless bodies with a mass collide with nothing; one serves all.
        std::shared_ptr<btCollisionShape> NullCollision()
        {
            static std::shared_ptr<btCollisionShape> none(new btEmptyShape());
            return none;
        }

        bool Zero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

        btTransform Shift(const btVector3& offset) { return btTransform(btQuaternion::getIdentity(), offset); }

        // Water is 0.9 times as dense as every body.
        constexpr float BodyPerWaterDensity = 0.9f;
        // What a body in the water keeps of its velocities per step.
        constexpr float WaterDrag = 0.995f;
    }

    BulletBody::BulletBody() = default;

    BulletBody::~BulletBody()
    {
        DestroyRigidBody();
        BulletBodyHost* owner = GetSimulation();
        if (owner != nullptr && inpending) owner->ForgetPending(this);
        inpending = false;
        LeaveMovers();
        ForgetDeferred();
    }

    BulletBodyHost* BulletBody::GetSimulation()
    {
        // Asked for every moved body of every step: the cast is made once per
        // simulation the body joins.
        if (simulation != castfrom)
        {
            castfrom = simulation;
            bulletsimulation = dynamic_cast<BulletBodyHost*>(simulation);
        }
        return bulletsimulation;
    }

    bool BulletBody::NeedsBody() const { return mass > 0.0f || shape != nullptr || jointed; }

    bool BulletBody::Kinematic() const
    {
        return entity != nullptr &&
               (entity->physicsmode == Entity::CharacterPhysics || entity->physicsmode == Entity::KinematicPhysics);
    }

    bool BulletBody::HasLibraryBody() { return rigidbody != nullptr; }

    void BulletBody::Detach()
    {
        DestroyRigidBody();
        BulletBodyHost* owner = GetSimulation();
        if (owner != nullptr && inpending) owner->ForgetPending(this);
        inpending = false;
        LeaveMovers();
        ForgetDeferred();
        Body::Detach();
    }

    // ---- changes during a step --------------------------------------------------

    bool BulletBody::Locked()
    {
        BulletBodyHost* owner = GetSimulation();
        return owner != nullptr && owner->Stepping();
    }

    void BulletBody::Defer(bool build, bool place)
    {
        deferredbuild = deferredbuild || build;
        deferredplace = deferredplace || place;
        if (indeferred) return;
        indeferred = true;
        GetSimulation()->Defer(this);
    }

    void BulletBody::ForgetDeferred()
    {
        if (!indeferred) return;
        indeferred = false;
        BulletBodyHost* owner = GetSimulation();
        if (owner != nullptr) owner->ForgetDeferred(this);
    }

    void BulletBody::FinishDeferred()
    {
        indeferred = false;
        const bool build = deferredbuild;
        const bool place = deferredplace;
        deferredbuild = false;
        deferredplace = false;
        if (build)
        {
            // The shape, mass, scale and mode are already the entity's: the
            // library body is made, remade or dropped to match them.
            RemakeFromShape();
        }
        if (place) SetMatrix(matrix, rotation);
    }

    // ---- building ---------------------------------------------------------------

    void BulletBody::DestroyRigidBody()
    {
        if (rigidbody == nullptr) return;
        DropPieces();
        BulletBodyHost* owner = GetSimulation();
        if (owner != nullptr) owner->WakeTouching(rigidbody.get());
        LibraryBodyGone(this, rigidbody.get());
        if (owner != nullptr && owner->Stepping())
        {
            // The pair dispatch may hold it: it stays in the world, cut loose,
            // with the collisions it uses, until the step ends.
            rigidbody->setUserPointer(nullptr);
            motion->body = nullptr;
            owner->Bury(std::move(rigidbody), std::unique_ptr<btMotionState>(motion.release()), {collision, shifted});
            return;
        }
        if (owner != nullptr && rigidbody->isInWorld()) owner->GetDynamicsWorld()->removeRigidBody(rigidbody.get());
        rigidbody.reset();
        motion.reset();
    }

    void BulletBody::CreateRigidBody()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr) return;
        // A new library body starts at the entity's origin.
        centre = btVector3(0, 0, 0);
        shifted.reset();
        motion.reset(new BulletMotionState(this, ToBullet(matrix)));
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, motion.get(), collision.get());
        info.m_friction = kineticfriction;
        info.m_restitution = elasticity;
        rigidbody.reset(new btRigidBody(info));
        rigidbody->setUserPointer(this);
        rigidbody->setFlags(rigidbody->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        if (Split())
            MakePieces();
        else
            owner->GetDynamicsWorld()->addRigidBody(rigidbody.get());
        JoinMovers();
    }

    bool BulletBody::Split() const { return !layout.empty() && !(mass > 0.0f) && !Kinematic() && !jointed; }

    void BulletBody::ReadLayout(const std::vector<std::shared_ptr<btCollisionShape>>& collisions)
    {
        layout.clear();
        for (const std::shared_ptr<btCollisionShape>& part : collisions)
        {
            Piece piece{nullptr, btTransform::getIdentity()};
            if (part == nullptr || !BulletShape::PlacedHull(part.get(), piece.hull, piece.placement))
            {
                layout.clear();
                return;
            }
            layout.push_back(piece);
        }
    }

    void BulletBody::MakePieces()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr || !pieces.empty()) return;
        btDiscreteDynamicsWorld* dynamics = owner->GetDynamicsWorld();
        const btTransform place = ToBullet(matrix);
        // Each piece goes through the same calls, in the same order, as a
        // static body of the hull alone does when it is made (added, filed
        // again as static, placed): the library's broadphase keeps its boxes
        // in trees whose shape follows the adds, moves and removes, and the
        // pairs it finds come in the order of those trees.
        for (const Piece& layoutpiece : layout)
        {
            const btTransform at = place * layoutpiece.placement;
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, layoutpiece.hull);
            info.m_startWorldTransform = at;
            info.m_friction = kineticfriction;
            info.m_restitution = elasticity;
            std::unique_ptr<btRigidBody> piece(new btRigidBody(info));
            piece->setUserPointer(this);
            piece->setFlags(piece->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            dynamics->addRigidBody(piece.get());
            piece->setCollisionFlags(piece->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            piece->setMassProps(0.0f, btVector3(0, 0, 0));
            piece->updateInertiaTensor();
            owner->WakeTouching(piece.get());
            dynamics->removeRigidBody(piece.get());
            dynamics->addRigidBody(piece.get());
            piece->setCcdMotionThreshold(0.0f);
            BulletDynamicsWorld::MarkSwept(piece.get(), sweptcollisionmode);
            owner->WakeTouching(piece.get());
            piece->setWorldTransform(at);
            piece->setInterpolationWorldTransform(at);
            dynamics->updateSingleAabb(piece.get());
            owner->WakeTouching(piece.get());
            pieces.push_back(std::move(piece));
        }
    }

    void BulletBody::DropPieces()
    {
        if (pieces.empty()) return;
        BulletBodyHost* owner = GetSimulation();
        for (std::unique_ptr<btRigidBody>& piece : pieces)
        {
            if (owner == nullptr) continue;
            owner->WakeTouching(piece.get());
            if (owner->Stepping())
            {
                // As the main body is buried (see DestroyRigidBody).
                piece->setUserPointer(nullptr);
                owner->Bury(std::move(piece), nullptr, {collision});
                continue;
            }
            if (piece->isInWorld()) owner->GetDynamicsWorld()->removeRigidBody(piece.get());
        }
        pieces.clear();
    }

    void BulletBody::PlacePieces()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr) return;
        const btTransform place = ToBullet(matrix);
        for (size_t i = 0; i < pieces.size() && i < layout.size(); ++i)
        {
            btRigidBody* piece = pieces[i].get();
            const btTransform at = place * layout[i].placement;
            const btTransform& now = piece->getWorldTransform();
            // Placed again where it stands, it would be filed again.
            if (now.getOrigin() == at.getOrigin() && now.getBasis() == at.getBasis()) continue;
            owner->WakeTouching(piece);
            piece->setWorldTransform(at);
            piece->setInterpolationWorldTransform(at);
            if (piece->isInWorld()) owner->GetDynamicsWorld()->updateSingleAabb(piece);
            owner->WakeTouching(piece);
        }
    }

    void BulletBody::WakeTouching()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr) return;
        if (rigidbody != nullptr) owner->WakeTouching(rigidbody.get());
        for (const std::unique_ptr<btRigidBody>& piece : pieces) owner->WakeTouching(piece.get());
    }

    void BulletBody::Readd()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr || rigidbody == nullptr) return;
        btDiscreteDynamicsWorld* dynamics = owner->GetDynamicsWorld();
        if (Split())
        {
            // Its pieces are filed as static bodies once, when made.
            if (!pieces.empty()) return;
            if (rigidbody->isInWorld())
            {
                owner->WakeTouching(rigidbody.get());
                dynamics->removeRigidBody(rigidbody.get());
            }
            MakePieces();
            return;
        }
        DropPieces();
        // The world files a body as static or moving when it is added. Its
        // pairs go with it: what slept on it wakes to find what is left.
        if (rigidbody->isInWorld())
        {
            owner->WakeTouching(rigidbody.get());
            dynamics->removeRigidBody(rigidbody.get());
        }
        dynamics->addRigidBody(rigidbody.get());
    }

    void BulletBody::ApplyMassProperties()
    {
        if (rigidbody == nullptr) return;
        int flags = rigidbody->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
        if (Kinematic())
        {
            rigidbody->setMassProps(0.0f, btVector3(0, 0, 0));
            UseCentre(btVector3(0, 0, 0));
            rigidbody->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
            // A character's body moves with its controller, step after step.
            // A kinematic platform sleeps through the steps it stands still
            // (the dynamics world sees to it): awake, it would wake all that
            // rests on it every step, and none of it would ever sleep.
            if (entity->physicsmode == Entity::CharacterPhysics)
                rigidbody->setActivationState(DISABLE_DEACTIVATION);
            else if (rigidbody->getActivationState() == DISABLE_DEACTIVATION)
                rigidbody->forceActivationState(ACTIVE_TAG);
        }
        else
        {
            btVector3 inertial(0, 0, 0);
            const float carried = mass * LibraryShare(mass);
            if (mass > 0.0f)
            {
                btVector3 own(0, 0, 0);
                if (!collision->isConcave()) BulletShape::Inertia(*collision, carried, own);
                inertial = own;
                if (explicitmass)
                {
                    inertial = btVector3(inertia.x * carried, inertia.y * carried, inertia.z * carried);
                    inertial.setMax(own * LeastInertiaShare);
                }
                if (inertial.isZero()) inertial = btVector3(carried * 0.001f, carried * 0.001f, carried * 0.001f);
                inertial = Possible(inertial, carried);
            }
            rigidbody->setCollisionFlags(flags);
            rigidbody->setMassProps(carried, inertial);
            UseCentre(!(mass > 0.0f) ? btVector3(0, 0, 0) : explicitmass ? ToBullet(centerofmass) : CollisionCentre());
            if (rigidbody->getActivationState() == DISABLE_DEACTIVATION) rigidbody->forceActivationState(ACTIVE_TAG);
        }
        rigidbody->updateInertiaTensor();
        Readd();
        if (world != nullptr) ApplyGravity(world->gravity);
        SetSweptCollisionMode(sweptcollisionmode);
        // A static body stays asleep, as the world files it: the pairs of
        // sleeping bodies resting on it are then passed over. Woken, it
        // would stay awake for good (nothing puts a static body to sleep)
        // and every body asleep on it would cost its contacts every step.
        if (!rigidbody->isStaticObject()) rigidbody->activate(true);
    }

    void BulletBody::SetShape(Shape* newshape, const Mat4&)
    {
        if (newshape == shape && !rebuilding) return;
        if (Locked())
        {
            if (newshape != shape)
            {
                if (newshape != nullptr) newshape->AddRef();
                Shape* old = shape;
                shape = newshape;
                if (old != nullptr) old->Release();
            }
            Defer(true, false);
            return;
        }
        Shape* old = shape;
        if (newshape != nullptr) newshape->AddRef();
        shape = newshape;
        parts.clear();
        std::shared_ptr<btCollisionShape> made;
        BulletShape* source = dynamic_cast<BulletShape*>(newshape);
        if (source != nullptr)
        {
            const int n = source->CountSubShapes();
            if (n == 0)
                made = NullCollision();
            else if (n == 1)
                made = source->GetCollision(scale, 0);
            else
            {
                btCompoundShape* compound = new btCompoundShape(true, n);
                for (int i = 0; i < n; ++i)
                {
                    std::shared_ptr<btCollisionShape> part = source->GetCollision(scale, i);
                    if (part == nullptr) part = NullCollision();
                    compound->addChildShape(btTransform::getIdentity(), part.get());
                    parts.push_back(part);
                }
                std::vector<std::shared_ptr<btCollisionShape>> keep = parts;
                made.reset(compound, [keep](btCollisionShape* s) { delete s; });
            }
            if (made == nullptr) made = NullCollision();
        }
        else if (mass > 0.0f || jointed)
            made = NullCollision();
        if (made == nullptr)
        {
            DestroyRigidBody();
            shifted.reset();
            collision.reset();
            if (old != nullptr) old->Release();
            return;
        }
        const std::shared_ptr<btCollisionShape> previous = collision;
        const std::shared_ptr<btCollisionShape> previousshifted = shifted;
        // The pieces are of the collision they were made from.
        DropPieces();
        ReadLayout(parts.empty() ? std::vector<std::shared_ptr<btCollisionShape>>{made} : parts);
        collision = made;
        volumeready = false;
        const bool create = rigidbody == nullptr;
        if (create)
            CreateRigidBody();
        else
        {
            rigidbody->setCollisionShape(collision.get());
            shifted.reset();
            Readd();
        }
        ApplyMassProperties();
        if (create) SetMatrix(matrix, rotation);
        if (old != nullptr) old->Release();
    }

    void BulletBody::Rebuild()
    {
        if ((rigidbody == nullptr) != NeedsBody()) return;
        RemakeFromShape();
    }

    void BulletBody::RemakeFromShape()
    {
        Shape* keep = shape;
        if (keep != nullptr) keep->AddRef();
        rebuilding = true;
        SetShape(shape, Mat4());
        rebuilding = false;
        if (keep != nullptr) keep->Release();
    }

    bool BulletBody::RequireLibraryBody()
    {
        jointed = true;
        if (Locked())
        {
            if (rigidbody == nullptr || !pieces.empty()) Defer(true, false);
            return rigidbody != nullptr;
        }
        Rebuild();
        // A joint holds the main library body.
        if (!pieces.empty()) Readd();
        return rigidbody != nullptr;
    }

    void BulletBody::SetMass(float m)
    {
        if (Locked())
        {
            if (m != mass || explicitmass)
            {
                explicitmass = false;
                mass = m;
            }
            Defer(true, false);
            return;
        }
        if (m == mass && !explicitmass)
        {
            // The mode may have changed what the same mass means.
            if (rigidbody != nullptr) ApplyMassProperties();
            return;
        }
        explicitmass = false;
        mass = m;
        Rebuild();
        ApplyMassProperties();
    }

    void BulletBody::SetMass(float m, float cx, float cy, float cz, float ix, float iy, float iz)
    {
        explicitmass = true;
        centerofmass = Vec3(cx, cy, cz);
        inertia = Vec3(ix, iy, iz);
        mass = m;
        if (Locked())
        {
            Defer(true, false);
            return;
        }
        Rebuild();
        ApplyMassProperties();
    }

    void BulletBody::SetScale(const Vec3& s)
    {
        if (s.x == scale.x && s.y == scale.y && s.z == scale.z) return;
        scale = s;
        if (shape == nullptr) return;
        if (Locked())
        {
            Defer(true, false);
            return;
        }
        Shape* keep = shape;
        keep->AddRef();
        rebuilding = true;
        SetShape(shape, Mat4());
        rebuilding = false;
        keep->Release();
    }

    // ---- placement ----------------------------------------------------------------

    void BulletBody::SetMatrix(const Mat4& m, const Quat& q)
    {
        previousmatrix = Unscaled(m);
        matrix = previousmatrix;
        previousrotation = q;
        rotation = q;
        if (rigidbody == nullptr) return;
        if (Locked())
        {
            Defer(false, true);
            return;
        }
        // A character's body is moved by its controller on every step, and
        // nothing rests on it through the library's pairs (its controller
        // resolves what it touches): there is nothing to wake, and the
        // search would be paid by every walker every step.
        const bool character = entity != nullptr && entity->physicsmode == Entity::CharacterPhysics;
        BulletBodyHost* owner = GetSimulation();
        // What rested on it, hung from it or touched it where it stood wakes.
        if (owner != nullptr && !character) owner->WakeTouching(rigidbody.get());
        const btTransform place = ToBullet(matrix) * Shift(centre);
        rigidbody->setWorldTransform(place);
        rigidbody->setInterpolationWorldTransform(place);
        motion->place = place;
        if (!pieces.empty())
        {
            PlacePieces();
            return;
        }
        if (owner == nullptr) return;
        if (rigidbody->isInWorld()) owner->GetDynamicsWorld()->updateSingleAabb(rigidbody.get());
        if (mass > 0.0f) rigidbody->activate(true);
        // And what sleeps where it now stands: a static or kinematic body
        // put into it would meet it only by its sleeping pairs.
        if (!character) owner->WakeTouching(rigidbody.get());
    }

    void BulletBody::LibraryMoved()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr || rigidbody == nullptr) return;
        const btTransform& now = rigidbody->getWorldTransform();
        if (now.getOrigin() == motion->place.getOrigin() && now.getBasis() == motion->place.getBasis()) return;
        motion->place = now;
        simulation->MarkMoved(this);
    }

    Mat4 BulletBody::GetLibraryMatrix()
    {
        if (rigidbody == nullptr) return matrix;
        if (centre.isZero()) return FromBullet(rigidbody->getWorldTransform());
        return FromBullet(rigidbody->getWorldTransform() * Shift(-centre));
    }

    // ---- forces and motion ----------------------------------------------------------

    void BulletBody::QueuePending()
    {
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr || inpending) return;
        inpending = true;
        owner->QueuePending(this);
    }

    void BulletBody::JoinMovers()
    {
        if (Zero(kinematicvelocity) && Zero(kinematicomega)) return;
        BulletBodyHost* owner = GetSimulation();
        if (owner == moverhost) return;
        LeaveMovers();
        if (owner == nullptr) return;
        moverhost = owner;
        owner->QueueMover(this);
    }

    void BulletBody::LeaveMovers()
    {
        if (moverhost == nullptr) return;
        BulletBodyHost* host = moverhost;
        moverhost = nullptr;
        host->ForgetMover(this);
    }

    void BulletBody::SetForce(const Vec3& f)
    {
        if (rigidbody == nullptr) return;
        force = f;
        QueuePending();
        Wake();
    }

    void BulletBody::SetTorque(const Vec3& t)
    {
        if (rigidbody == nullptr) return;
        torque = t;
        QueuePending();
        Wake();
    }

    void BulletBody::AddForce(const Vec3& f)
    {
        if (rigidbody == nullptr) return;
        force += f;
        QueuePending();
        Wake();
    }

    void BulletBody::AddTorque(const Vec3& t)
    {
        if (rigidbody == nullptr) return;
        torque += t;
        QueuePending();
        Wake();
    }

    void BulletBody::ApplyPending()
    {
        inpending = false;
        if (rigidbody != nullptr && mass > 0.0f && !Kinematic())
        {
            const float share = LibraryShare(mass);
            if (!Zero(force)) rigidbody->applyCentralForce(ToBullet(force * share));
            const Vec3 radians(Math::Radians(torque.x), Math::Radians(torque.y), Math::Radians(torque.z));
            if (!Zero(radians)) rigidbody->applyTorque(ToBullet(radians * share));
        }
        force = Vec3(0.0f, 0.0f, 0.0f);
        torque = Vec3(0.0f, 0.0f, 0.0f);
    }

    void BulletBody::ApplyGravity(const Vec3& gravity)
    {
        if (rigidbody == nullptr || rigidbody->isStaticOrKinematicObject()) return;
        rigidbody->setGravity(gravitymode ? ToBullet(gravity) : btVector3(0, 0, 0));
    }

    void BulletBody::ApplyBuoyancy()
    {
        if (world == nullptr || entity == nullptr || !world->watermode || !entity->buoyancymode) return;
        Buoyancy();
    }

    void BulletBody::Buoyancy()
    {
        if (rigidbody == nullptr || world == nullptr || collision == nullptr || !(mass > 0.0f) || Kinematic()) return;
        btVector3 lo, hi;
        rigidbody->getAabb(lo, hi);
        const float height = world->waterheight;
        if (!(height > lo.y())) return;
        if (!volumeready)
        {
            volume.Build(collision.get());
            volumeready = true;
        }
        btVector3 middle;
        const btScalar whole = volume.Volume(middle);
        if (!(whole > 0)) return;
        // The water's share of the weight: the volume under the plane y = h
        // in a fluid whose density makes the whole body weigh 0.9 of it.
        const btTransform& place = rigidbody->getWorldTransform();
        const btVector3 massat = place.getOrigin();
        btVector3 lifted;
        const btScalar under = volume.Below(place * Shift(-centre), btVector3(0, 1, 0), -height, lifted);
        btVector3 accel(0, 0, 0), alpha(0, 0, 0);
        if (under > 0)
        {
            const btScalar density = 1 / (BodyPerWaterDensity * whole);
            accel = btVector3(0, world->gravity.y, 0) * (-density * under);
            alpha = (lifted - massat).cross(accel);
        }
        rigidbody->setAngularVelocity(rigidbody->getAngularVelocity() * WaterDrag);
        rigidbody->setLinearVelocity(rigidbody->getLinearVelocity() * WaterDrag);
        rigidbody->applyCentralForce(accel * rigidbody->getMass());
        rigidbody->applyTorque(alpha * rigidbody->getMass());
    }

    void BulletBody::AddBuoyancyForce(float, float, float, float, float, float) { Buoyancy(); }

    bool BulletBody::MoveKinematic(float seconds)
    {
        if (Zero(kinematicvelocity) && Zero(kinematicomega)) return false;
        if (rigidbody == nullptr || !Kinematic()) return true;
        btTransform next;
        btTransformUtil::integrateTransform(motion->place, ToBullet(kinematicvelocity), ToBullet(kinematicomega),
                                            seconds, next);
        motion->place = next;
        // Asleep, the library would not read its next place.
        rigidbody->activate(true);
        BulletBodyHost* owner = GetSimulation();
        if (owner == nullptr) return true;
        simulation->MarkMoved(this);
        // What rests on it, hangs from it or touches it wakes, however it
        // moves: a contact of a platform going down faster than the contact
        // distance a step breaks before it wakes anything, and its sleeping
        // rider hung in the air. Its box is still where the step starts. A
        // character's controller resolves what it touches (see SetMatrix).
        if (entity->physicsmode == Entity::CharacterPhysics)
            owner->WakeJoined(rigidbody.get());
        else
            owner->WakeTouching(rigidbody.get());
        return true;
    }

    void BulletBody::Wake()
    {
        // A static body neither sleeps nor wakes (see ApplyMassProperties).
        if (rigidbody == nullptr || rigidbody->isStaticObject()) return;
        if (!rigidbody->isActive() && entity != nullptr) entity->CallFunction("Wake");
        rigidbody->activate(true);
    }

    bool BulletBody::Active()
    {
        return rigidbody != nullptr && rigidbody->getActivationState() != ISLAND_SLEEPING &&
               rigidbody->getActivationState() != DISABLE_SIMULATION && !rigidbody->isStaticObject();
    }

    Vec3 BulletBody::GetVelocity()
    {
        if (rigidbody == nullptr) return Vec3(0.0f, 0.0f, 0.0f);
        return Kinematic() ? kinematicvelocity : FromBullet(rigidbody->getLinearVelocity());
    }

    void BulletBody::SetVelocity(const Vec3& velocity)
    {
        if (rigidbody == nullptr) return;
        if (Kinematic())
        {
            kinematicvelocity = velocity;
            JoinMovers();
            return;
        }
        rigidbody->setLinearVelocity(ToBullet(velocity));
        if (!Zero(velocity) && !rigidbody->isStaticObject()) rigidbody->activate(true);
    }

    Vec3 BulletBody::GetOmega()
    {
        if (rigidbody == nullptr) return Vec3(0.0f, 0.0f, 0.0f);
        return Kinematic() ? kinematicomega : FromBullet(rigidbody->getAngularVelocity());
    }

    void BulletBody::SetOmega(const Vec3& omega)
    {
        if (rigidbody == nullptr) return;
        if (Kinematic())
        {
            kinematicomega = omega;
            JoinMovers();
            return;
        }
        rigidbody->setAngularVelocity(ToBullet(omega));
        if (!Zero(omega) && !rigidbody->isStaticObject()) rigidbody->activate(true);
    }

    Vec3 BulletBody::GetPointVelocity(const Vec3& point)
    {
        if (rigidbody == nullptr) return Vec3(0.0f, 0.0f, 0.0f);
        const btVector3 arm = ToBullet(point) - rigidbody->getCenterOfMassPosition();
        return FromBullet(rigidbody->getVelocityInLocalPoint(arm));
    }

    Vec3 BulletBody::GetCenterOfMass() { return FromBullet(centre); }

    btVector3 BulletBody::CollisionCentre()
    {
        if (collision == nullptr || shape == nullptr) return btVector3(0, 0, 0);
        // Primitives are symmetric about their placement; the rest by volume.
        switch (shape->kind)
        {
        case Shape::BoxKind:
        case Shape::CylinderKind:
        case Shape::SphereKind:
        case Shape::CapsuleKind:
            return btVector3(shape->position.x * scale.x, shape->position.y * scale.y, shape->position.z * scale.z);
        default: break;
        }
        if (!volumeready)
        {
            volume.Build(collision.get());
            volumeready = true;
        }
        btVector3 middle(0, 0, 0);
        if (!(volume.Volume(middle) > 0)) return btVector3(0, 0, 0);
        // What the sums leave of a symmetric solid's zero is no offset.
        btVector3 lo, hi;
        collision->getAabb(btTransform::getIdentity(), lo, hi);
        const btScalar reach = (hi - lo).length();
        for (int k = 0; k < 3; ++k)
            if (std::fabs(middle[k]) <= reach * btScalar(1e-5)) middle[k] = 0;
        return middle;
    }

    void BulletBody::UseCentre(const btVector3& next)
    {
        if (rigidbody == nullptr || collision == nullptr) return;
        const btTransform origin = rigidbody->getWorldTransform() * Shift(-centre);
        const std::shared_ptr<btCollisionShape> previous = shifted;
        centre = next;
        btCollisionShape* use = collision.get();
        if (centre.isZero())
            shifted.reset();
        else if (previous == nullptr || static_cast<btCompoundShape*>(previous.get())->getChildShape(0) != use ||
                 !(static_cast<btCompoundShape*>(previous.get())->getChildTransform(0).getOrigin() == -centre))
        {
            btCompoundShape* wrapper = new btCompoundShape(false, 1);
            wrapper->addChildShape(Shift(-centre), use);
            const std::shared_ptr<btCollisionShape> keep = collision;
            shifted.reset(wrapper, [keep](btCollisionShape* s) { delete s; });
        }
        if (shifted != nullptr) use = shifted.get();
        if (rigidbody->getCollisionShape() != use) rigidbody->setCollisionShape(use);
        const btTransform place = origin * Shift(centre);
        rigidbody->setWorldTransform(place);
        rigidbody->setInterpolationWorldTransform(place);
        if (motion != nullptr) motion->place = place;
    }

    void BulletBody::SetFriction(float s, float k)
    {
        Body::SetFriction(s, k);
        if (rigidbody != nullptr) rigidbody->setFriction(kineticfriction);
        for (const std::unique_ptr<btRigidBody>& piece : pieces) piece->setFriction(kineticfriction);
    }

    void BulletBody::SetGravityMode(bool mode)
    {
        const bool changed = mode != gravitymode;
        Body::SetGravityMode(mode);
        if (world != nullptr) ApplyGravity(world->gravity);
        // A body asleep in the air falls when its weight comes back.
        if (changed && rigidbody != nullptr && !rigidbody->isStaticOrKinematicObject()) rigidbody->activate(true);
    }

    void BulletBody::SetCollisionType(int type)
    {
        const bool changed = type != collisiontype;
        Body::SetCollisionType(type);
        if (!changed || rigidbody == nullptr) return;
        // What it meets changes: it and all it touches look again.
        WakeTouching();
        if (!rigidbody->isStaticOrKinematicObject()) rigidbody->activate(true);
    }

    void BulletBody::SetSweptCollisionMode(bool mode)
    {
        Body::SetSweptCollisionMode(mode);
        if (rigidbody == nullptr || collision == nullptr) return;
        rigidbody->setCcdMotionThreshold(0.0f);
        BulletDynamicsWorld::MarkSwept(rigidbody.get(), mode);
    }
}
