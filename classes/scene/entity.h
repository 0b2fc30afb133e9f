#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "math/aabb.h"
#include "math/dvec3.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/shadowcaster.h"

namespace Orvane
{
    class Actor;
    class AnimationManager;
    class Body;
    class Bone;
    class Camera;
    class CharacterController;
    class Component;
    class Context;
    class GraphicsDriver;
    class Joint;
    class Material;
    class NavTile;
    class OcclusionQuery;
    class OctreeNode;
    class PhysicsDriver;
    class PickInfo;
    class PrefabBase;
    class RenderCamera;
    class Shape;
    struct ShapeGeometry;
    class Sound;
    class Source;
    class Stream;
    class Surface;
    class Vehicle;
    class World;

    // Base of everything placed in a world. Keeps its placement twice: local
    // values relative to the parent (position, Euler rotation, quaternion,
    // scale) and the global matrix. Only the quaternion feeds the matrix.
    //
    // Members are public: the world, the octree and the renderer keep the
    // entity's list positions and flags in step with their own lists.
    class Entity : public Object
    {
    public:
        typedef std::list<Entity*>::iterator ListPosition;

        // View ranges, also the octree's list index.
        static constexpr int NearViewRange = 0;
        static constexpr int MediumViewRange = 1;
        static constexpr int FarViewRange = 2;
        static constexpr int MaxViewRange = 3;
        static constexpr int InfiniteViewRange = 4;

        // Box kinds; UpdateAABB takes them as bits.
        static constexpr int LocalAABB = 1;
        static constexpr int GlobalAABB = 2;
        static constexpr int RecursiveAABB = 4;

        static constexpr int RigidBodyPhysics = 1;
        static constexpr int CharacterPhysics = 2;
        static constexpr int KinematicPhysics = 3;

        // Pick shapes; 0 is not pickable.
        static constexpr int SpherePick = 1;
        static constexpr int PolygonPick = 2;
        static constexpr int BoxPick = 3;
        static constexpr int CapsulePick = 4;

        // Colour indices (script constants of Color).
        static constexpr int Diffuse = 0;
        static constexpr int Specular = 1;

        // Shadow-mode bits (script constants of Light).
        static constexpr int StaticShadow = 1;
        static constexpr int DynamicShadow = 2;
        static constexpr int BufferedShadow = 4;

        // C hooks kept in the object's hook table (1 is the delete hook).
        static constexpr int UpdateWorldHook = 2;
        static constexpr int UpdatePhysicsHook = 4;
        static constexpr int DrawHook = 5;
        static constexpr int DrawEachHook = 6;
        static constexpr int UpdateMatrixHook = 7;
        static constexpr int CollisionHook = 8;
        static constexpr int PostRenderHook = 9;

        // State few entities have (skeletons and animation tables, a pick
        // box, physics details, prefab and sound links). It sits in a block
        // made on first write so that plain entities stay small; code that
        // only reads tests `extras` and takes a missing block as the defaults.
        struct Extras
        {
            // What posing and skinning read of every bone each frame, in the
            // block's first lines.
            Mat4 bindmatrix;
            std::vector<std::vector<float>> animations;
            AABB pickbox;
            Mat4 skinmatrix;
            std::map<RenderCamera*, std::map<Context*, OcclusionQuery*>> occlusionqueries;
            std::vector<std::string> animationsequencenames;
            std::vector<int> animationlengths;
            std::vector<Bone*> bones;
            std::vector<float> bonematrices;
            std::list<Joint*> joints;
            std::list<CharacterController*> followers;
            std::list<Source*> sources;
            std::string prefabpath;
            // The reference a prefab instance holds on its prefab, given back
            // when the instance dies so that the template goes with its last one.
            Object* prefabreference = nullptr;
            float masscenter[3] = {0.0f, 0.0f, 0.0f};
            float inertia[3] = {0.0f, 0.0f, 0.0f};
        };

        // ---- data (see the class comment) ----
        // Grouped by size so that padding stays small: an entity is created
        // by the hundred thousand. What the octree's visible walk reads of
        // every entity it passes comes first, within a few cache lines.
        OctreeNode* octreenode = nullptr;
        Entity* parent = nullptr;
        int viewrange = MaxViewRange;
        int renderablecount = 0;
        int octreeslot = -1;   // place in the node's block of entities
        bool hidden = false;
        AABB aabb;
        // Then what a move reads and writes of every entity below the moved
        // one (a root moves its thousand children at once), in as few lines
        // as the transform types allow.
        World* world = nullptr;
        // Read of each child by a posing parent (SetAnimationFrame).
        AnimationManager* animationmanager = nullptr;
        std::list<Entity*> kids;
        Body* body = nullptr;
        std::unique_ptr<Extras> extras;
        int matrixlockcount = 0;
        int pickmode = 0;
        int shadowmode = 0;
        float mass = 0.0f;
        float pickradius = 0.5f;
        bool inshadowcasterlist = false;
        bool recursiveaabbdirty = true;
        bool navigationmode = false;
        // Set by the first AddHook and never cleared: without it CallHooks has
        // nothing to call (every moved entity asks).
        bool hooked = false;
        Vec3 position;
        Quat quaternion;
        Vec3 scale = Vec3(1.0f, 1.0f, 1.0f);
        // Written with the quaternion by every pose.
        Vec3 rotation;
        Mat4 mat;
        AABB localaabb;

        ListPosition worlditerator;
        ListPosition kiditerator;
        ListPosition updateiterator;
        ListPosition physicsupdateiterator;
        ListPosition postrenderiterator;
        ListPosition octreeiterator;
        ListPosition octreeupdateiterator;
        ListPosition octreelightiterator;
        ListPosition navupdateiterator;   // valid while navigationdirty
        std::list<ShadowCaster>::iterator shadowcasteriterator;
        GraphicsDriver* driver = nullptr;
        GraphicsDriver* graphicsdriver = nullptr;
        PhysicsDriver* physicsdriver = nullptr;
        Material* material = nullptr;
        Component* component = nullptr;
        Entity* skeleton = nullptr;
        PrefabBase* prefab = nullptr;
        CharacterController* charactercontroller = nullptr;
        Shape* shape = nullptr;
        Vehicle* vehicle = nullptr;
        Surface* helpersurface = nullptr;
        Actor* actor = nullptr;
        int64_t lastdrawtime = 0;
        uint64_t octreekey = ~uint64_t(0);   // its entry in the block of its octree cell

        Mat4 prevmat;
        Vec4 color[4];
        AABB recursiveaabb;
        std::map<std::string, std::string> keyvalues;
        // Keyed by the drawing camera (an entity itself).
        std::map<Entity*, int> culledframes;
        std::vector<NavTile*> navtiles;

        float intensity[3] = {1.0f, 1.0f, 1.0f};
        float charactercontrollerangle = 0.0f;
        int collisiontype = 1;
        int lastdrawframe = -1;
        int mapindex = 0;
        int physicsmode = RigidBodyPhysics;
        int lightcount = 0;
        int occlusiongroup = 0;

        bool inupdatelist = true;
        bool inphysicsupdatelist = true;
        bool inpostrenderlist = true;
        bool inoctreeupdatelist = false;
        bool inoctreelightlist = false;
        bool navigationdirty = false;
        bool inskeleton = false;
        bool hasskeleton = false;
        bool occlusionculling = false;
        bool shadowcamera = false;
        bool selected = false;
        bool isprefab = false;
        bool renderable = false;
        bool hascollisionfunction = true;
        bool hasdrawfunction = true;
        bool hasdraweachfunction = true;
        bool hasoverlapfunction = false;
        bool masscenterset = false;
        bool sceneflag = false;
        bool buoyancymode = true;
        // Set when the last reference goes, before the script's farewell: a
        // dying entity takes no script, makes no copy, becomes no parent and
        // joins no list again, whatever that farewell or a later script does.
        bool dying = false;

        // The block of rarely used state, made on first call.
        Extras& GetExtras();

        Entity(const Entity&) = delete;
        Entity& operator=(const Entity&) = delete;
        ~Entity() override;

        // ---- Object ----
        std::string GetClassName() override;
        void AddHook(int id, HookFunction function) override;
        void RemoveHook(int id, HookFunction function) override;
        std::string Debug() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
        // The last reference: the script says its farewell ("Delete") while
        // the entity is still whole, then the entity dies (or waits for the
        // open deferred-deletion section).
        int Release() override;

        // ---- hierarchy, copying, key values ----
        virtual void SetParent(Entity* parent, bool global = true);
        virtual Entity* GetParent();
        virtual int CountChildren();
        virtual Entity* GetChild(int index);
        Entity* FindChild(const std::string& name);
        virtual Entity* Copy(bool recursive = true, bool callstart = true) = 0;
        virtual Entity* Instance(bool recursive = true, bool callstart = true) = 0;
        virtual void CopyTo(Entity* target, int mode = 0);
        virtual void CopyKids(Entity* target, int mode = 0, bool callstart = false);
        virtual void Collapse(Entity* target);
        void SetKeyValue(const std::string& key, const std::string& value);
        std::string GetKeyValue(const std::string& key, const std::string& defaultvalue = "");
        void ClearKeys();
        virtual int CountKeys();
        virtual std::string GetKeyName(int index);
        virtual void SerializeKids(Stream* stream);
        virtual int DeserializeKids(Stream* stream);
        virtual void AddRenderableCount(int count);
        virtual void AddLightCount(int count);

        // ---- transforms ----
        virtual void SetPosition(float x, float y, float z, bool global = false);
        virtual void SetPosition(const Vec3& position, bool global = false);
        virtual void SetPosition(const dVec3& position, bool global = false);
        virtual Vec3 GetPosition(bool global = false);
        virtual void SetRotation(float pitch, float yaw, float roll, bool global = false);
        virtual void SetRotation(const Vec3& rotation, bool global = false);
        virtual void SetRotation(const Quat& rotation, bool global = false);
        virtual void SetQuaternion(const Quat& rotation, bool global = false);
        virtual Vec3 GetRotation(bool global = false);
        virtual Quat GetQuaternion(bool global = false);
        virtual void SetScale(float x, float y, float z);
        virtual void SetScale(const Vec3& scale);
        virtual void SetScale(float s);
        virtual Vec3 GetScale(bool global = false);
        virtual void SetMatrix(const Mat4& matrix, bool global = true);
        // A body's placing of its own entity, with that body marked as placing:
        // what SetMatrix does with the global matrix of place, turn and the
        // entity's scale, for a pivot or model at the root that carries
        // nothing along (no children, actor, hooks or navigation), leaving out
        // the steps that have nothing to do there; the scale stays as the body
        // leaves it after SetMatrix. False, with nothing done, for any other.
        bool PlaceRoot(const Vec3& place, const Quat& turn);
        virtual Mat4 GetMatrix(bool global = true);
        virtual void Move(float x, float y, float z, bool global = false);
        virtual void Move(const Vec3& step, bool global = false);
        virtual void Translate(float x, float y, float z, bool global = false);
        virtual void Translate(const Vec3& step, bool global = false);
        virtual void Turn(float x, float y, float z, bool global = false);
        virtual void Turn(const Vec3& angles, bool global = false);
        virtual void AlignToVector(float x, float y, float z, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        virtual void AlignToVector(const Vec3& direction, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        virtual void Point(Entity* target, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        virtual void Point(const Vec3& target, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        virtual void Point(float x, float y, float z, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        virtual double GetDistanceToEntity(Entity* other);
        virtual double GetDistance(Entity* other);
        virtual void LockMatrix();
        virtual void UnlockMatrix(int mode = 1);
        virtual void UpdateMatrix();
        virtual void UpdateLocalTransform();
        virtual void UpdateGlobalMatrix(bool recursive);
        virtual void UpdateChildMatrices();
        // What the entity carries along when its global matrix changed, by
        // whatever path: its emitted sounds, and what subclasses place (a
        // listener's ear).
        virtual void UpdateFollowers();
        // After a new global matrix of this entity and every descendant (an
        // unlock that rebuilt them all): their global boxes and followers.
        void UpdateMovedSubtree();
        virtual void ScaleHierarchy();
        static void MatrixMultiply(const Mat4& a, const Mat4& b, Mat4& out);
        static Vec3 CalcAverageOmega(const Quat& q0, const Quat& q1, float dt);

        // ---- bounds, visibility, drawing, picking ----
        virtual AABB GetAABB(int kind = GlobalAABB);
        virtual void UpdateAABB(int flags);
        virtual void InvalidateAABB();
        virtual void BuildAABB(bool recursive);
        virtual bool IntersectsPoint(const Vec3& point, float radius);
        virtual void UpdateOctreeNode(bool immediate);
        virtual void RemoveFromOctree();
        virtual void QueueShadowCaster();
        virtual void Hide();
        virtual void Show();
        virtual bool Hidden();
        virtual void SetViewRange(int range, bool recursive = false);
        virtual int GetViewRange();
        virtual void SetOcclusionCullingMode(bool mode, bool recursive = false);
        virtual bool GetOcclusionCullingMode();
        virtual OcclusionQuery* GetOcclusionQuery(Entity* camera);
        virtual bool GetCulled(Entity* camera);
        virtual void Draw(Entity* camera, bool recursive, bool passflag);
        virtual void DrawChildren(Entity* camera, bool passflag);
        virtual void DrawEach(Entity* camera, bool passflag);
        virtual void SetColor(const Vec4& color, int index = 0, bool recursive = false);
        virtual void SetColor(float r, float g, float b, float a, int index = 0, bool recursive = false);
        virtual void SetColor(float r, float g, float b);
        virtual Vec4 GetColor(int index = 0);
        virtual void SetIntensity(float intensity, int index = 0, bool recursive = false);
        virtual float GetIntensity(int index = 0);
        // The entity holds one reference on its material; recursive gives
        // every descendant the same.
        virtual void SetMaterial(Material* material, bool recursive = false);
        // Loads through the asset cache and sets the result even when the
        // load fails (the entity is then left without material).
        virtual bool SetMaterial(const std::string& path, bool recursive = false);
        virtual Material* GetMaterial();
        virtual void SetShadowMode(int mode, bool recursive = false);
        virtual int GetShadowMode();
        virtual void SetSelected(bool selected);
        virtual bool GetSelected();
        virtual void UpdateMesh();
        virtual Surface* GetHelperSurface();
        virtual Mat4 GetHelperMatrix();
        virtual void SetPickMode(int mode, bool recursive = false);
        virtual int GetPickMode();
        virtual void SetPickRadius(float radius);
        virtual float GetPickRadius();
        virtual void SetPickBox(float x0, float y0, float z0, float x1, float y1, float z1);
        virtual AABB GetPickBox();
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius = 0.0f, bool closest = false,
                          bool recursive = false, int collisiontype = 0);

        // ---- physics (entityphysics.cpp): through the physics layer's body;
        // vectors are world space unless global is false ----
        virtual void SetPhysicsMode(int mode);
        virtual int GetPhysicsMode();
        virtual void SetMass(float mass);
        virtual void SetMass(float mass, float cx, float cy, float cz, float ix, float iy, float iz);
        virtual float GetMass();
        virtual void AddForce(const Vec3& force, bool global = true);
        virtual void AddForce(float x, float y, float z, bool global = true);
        virtual void AddTorque(const Vec3& torque, bool global = true);
        virtual void AddTorque(float x, float y, float z, bool global = true);
        virtual void AddPointForce(const Vec3& force, const Vec3& point, bool global = true);
        virtual void AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global = true);
        virtual void AddBuoyancyForce(float nx, float ny, float nz, float d, float density = 1.0f,
                                      float viscosity = 0.1f);
        virtual void SetVelocity(const Vec3& velocity, bool global = true);
        virtual void SetVelocity(float x, float y, float z, bool global = true);
        virtual Vec3 GetVelocity(bool global = true);
        virtual void SetOmega(const Vec3& omega, bool global = true);
        virtual void SetOmega(float x, float y, float z, bool global = true);
        virtual Vec3 GetOmega(bool global = true);
        virtual Vec3 GetPointVelocity(const Vec3& point);
        virtual Vec3 GetPointVelocity(float x, float y, float z);
        virtual Mat4 GetPhysicsMatrix();
        virtual void PhysicsSetPosition(const Vec3& position, float strength = 0.5f, bool global = true);
        virtual void PhysicsSetPosition(float x, float y, float z, float strength = 0.5f, bool global = true);
        virtual void PhysicsSetRotation(const Quat& rotation, float strength = 0.5f, bool global = true);
        virtual void PhysicsSetRotation(const Vec3& rotation, float strength = 0.5f, bool global = true);
        virtual void PhysicsSetRotation(float pitch, float yaw, float roll, float strength = 0.5f,
                                        bool global = true);
        virtual void SetFriction(float staticfriction, float kineticfriction);
        virtual void SetElasticity(float elasticity);
        virtual float GetElasticity();
        virtual void SetGravityMode(bool mode);
        virtual bool GetGravityMode();
        virtual void SetSweptCollisionMode(bool mode);
        virtual bool GetSweptCollisionMode();
        virtual int GetCollisionType();
        virtual void SetCollisionType(int type);
        virtual void SetBuoyancyMode(bool mode);
        virtual bool GetBuoyancyMode();
        virtual void SetShape(Shape* shape);
        virtual void SetShape(Shape* shape, const Mat4& matrix);
        virtual Shape* GetShape();
        // A shape by type: an entity has none to offer (models do), so it
        // takes its shape away, as SetShape(null) does.
        virtual void SetShapeType(int type);
        virtual bool BuildShape(bool separate = false, bool recursive = true);
        // The collision-children form: models named "collision…" in the
        // hierarchy give their surfaces (hulls with convex, else meshes) to
        // the compound, made here when null; root null means this entity.
        virtual bool BuildShape(Shape* compound, Entity* root, bool convex);
        // The scene form: the shape of the children the scene reader flagged.
        virtual bool BuildSceneShape();
        // The geometry of this entity (and, with recursive, its descendants)
        // in root's space: all in the last piece, or a piece per surface with
        // separate.
        void CollectShapeGeometry(std::vector<ShapeGeometry>& pieces, Entity* root, bool separate, bool recursive);
        // What the entity itself adds, carried by the placement into the
        // collecting space: nothing here; geometry classes add theirs.
        virtual void AddShapeGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement, bool separate);
        // A geometry class whose name marks it as collision geometry adds one
        // piece per surface of more than three vertices, hides itself and
        // answers true; false here.
        virtual bool AddCollisionGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement);
        // Places the entity between its body's last two physics states.
        virtual void Interpolate(double t);
        // Does nothing here; scripts receive collisions through "Collision".
        virtual void OnCollision(Entity* other, const Vec3& position, const Vec3& normal, float speed);
        bool Active();

        // ---- character control: through the character controller in
        // character physics mode, else nothing ----
        virtual void SetCharacterControllerAngle(float angle);
        virtual float GetCharacterControllerAngle();
        virtual bool GetAirborne();
        virtual bool GetCrouched();
        virtual bool GoToPoint(const Vec3& point, float speed = 1.4f, float acceleration = 1.0f);
        virtual bool GoToPoint(float x, float y, float z, float speed = 1.4f, float acceleration = 1.0f);
        virtual bool Follow(Entity* target, float speed = 1.4f, float acceleration = 1.0f);
        virtual void Stop();
        virtual void SetInput(float angle, float move, float strafe = 0.0f, float jump = 0.0f, bool crouch = false,
                              float maxacceleration = 1.0f, float maxdeceleration = 0.5f, bool detailed = false,
                              float maxrotationspeed = 5.0f);
        // ---- animation (entityanimation.cpp): key tracks of 7 floats per
        // frame (position, then quaternion x, y, z, w), one per sequence ----
        virtual int CountAnimations();
        virtual int GetAnimationLength(int sequence, bool recursive = true);
        virtual int GetAnimationLength(const std::string& name, bool recursive = true);
        virtual int FindAnimationSequence(const std::string& name);
        virtual std::string GetAnimationSequenceName(int index);
        virtual void SetAnimationSequenceName(int index, const std::string& name);
        virtual Mat4 GetAnimationFrame(int frame, int sequence);
        virtual void SetAnimationFrame(double time, float blend = 1.0f, int sequence = 0, bool recursive = true,
                                       int lock = 0);
        virtual void SetAnimationFrame(double time, float blend, const std::string& name, bool recursive = true,
                                       int lock = 0);
        virtual void PlayAnimation(int sequence, float speed = 1.0f, int blendtime = 500, int mode = 0,
                                   const std::string& endhook = "");
        virtual void PlayAnimation(const std::string& name, float speed = 1.0f, int blendtime = 500, int mode = 0,
                                   const std::string& endhook = "");
        virtual void StopAnimation();
        virtual void CopyAnimations(Entity* source);
        // The sequences of a model file appended; the index of the last
        // sequence, or -1 when the file does not load.
        virtual int LoadAnimation(const std::string& path);
        virtual int ExtractAnimationSequence(int sequence, int first, int count, bool replace);
        virtual void RemoveAnimationSequence(int index);
        virtual Bone* GetBone(int index);
        virtual void RegisterBones(Entity* owner);
        virtual Entity* FindSkeletonRoot();
        virtual void FixSkeletonRoots();
        // How LoadAnimation reads a model file (the model layer registers
        // it): a new model holding one reference for the caller, or null.
        typedef Entity* (*AnimationSource)(const std::string& path);
        static void SetAnimationSource(AnimationSource source);
        // A skeleton's bone as an entity (the bone class registers it): a pose
        // reads ahead along the bone list (until then it does not read ahead).
        typedef Entity* (*BoneEntity)(Bone* bone);
        static void SetBoneEntity(BoneEntity function);

        // ---- navigation (entitynavigation.cpp) ----
        // Flags the navigation geometry for rebuilding: the entity joins the
        // world's navigation-update list once until the world walks it.
        virtual void UpdateNavigation();
        virtual void SetNavigationMode(bool mode, bool recursive = false);
        virtual bool GetNavigationMode();

        // ---- scripts, hooks, actors (entityscript.cpp) ----
        virtual void SetActor(Actor* actor);
        virtual Actor* GetActor();
        virtual bool ContainsFunction(const std::string& name);
        virtual Component* GetComponent(const std::string& name = "");
        virtual std::string GetScript();
        virtual bool SetScript(const std::string& path, bool start = true, uint64_t workshopid = 0);
        virtual bool Connect(Entity* target, const std::string& output, const std::string& function);
        virtual bool CallFunction(const std::string& name, bool recursive);
        virtual bool CallFunction(const std::string& name, int value);
        virtual bool CallFunction(const std::string& name, float value);
        virtual bool CallFunction(const std::string& name, Object* extra, int& result);
        virtual bool CallFunction(const std::string& name, Entity* other, const Vec3& position, const Vec3& normal,
                                  float speed);
        virtual bool CallFunction(const std::string& name, Object* extra = nullptr);
        virtual void SetString(const std::string& name, const std::string& text);
        virtual std::string GetString(const std::string& name);
        virtual void SetObject(const std::string& name, Object* object);
        virtual Object* GetObject(const std::string& name);
        virtual bool GetBool(const std::string& name);
        virtual void SetFloat(const std::string& name, float value);
        virtual float GetFloat(const std::string& name);
        // Plays the source from the entity, which it then follows; the entity
        // holds one reference on it until it stops.
        virtual void EmitSound(Source* source);
        // A new source for the sound, played from the entity; null without a
        // sound driver. The entity's list holds the source's only reference.
        virtual Source* EmitSound(Sound* sound, float range = 50.0f, float volume = 1.0f, float pitch = 1.0f,
                                  bool loop = false);
        // Moves the emitted sources to the entity and lets go of stopped ones.
        virtual void UpdateEmittedSounds();
        // Takes the source out of the emitted list without releasing it: the
        // caller takes over the list's reference. False when it was not listed.
        bool ForgetEmittedSound(Source* source);
        virtual void NotifyLifetime(bool alive);

        // Calls every C hook stored under id with this entity, in stored
        // order; the number called.
        int CallHooks(int id);
        // Every C hook stored under id, for the walks of the world.
        std::vector<HookFunction> GetHooks(int id) const;

    protected:
        // Swaps the held material reference (no descendants, no surfaces).
        void HoldMaterial(Material* newmaterial);
        // A copy or instance once its making is over, which the copier held
        // throughout: null when a script run by the copying (a class's first
        // load, a Start of the copy or of a child copy) cleared or released
        // its world and so gave up the copy's own reference.
        static Entity* Handed(Entity* copy);
        // Only subclasses construct: registers with the current world.
        Entity();

    private:
        // True while the script's farewell runs: no second one may start, and
        // no other script may be attached meanwhile.
        bool scriptleaving = false;

        // The script and the current values of its declared properties.
        void CopyScriptTo(Entity* target);
        // Runs the script's farewell and unlinks it.
        void DetachScript();
        void JoinUpdateList();
        void JoinPhysicsUpdateList();
        // Destruction: out of the navigation-update list and the crowd.
        void LeaveNavigation();
        // Destruction: every emitted source is stopped and released.
        void ReleaseEmittedSounds();
    };
}
