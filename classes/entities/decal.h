#pragma once

#include <list>
#include <map>
#include <string>

#include "scene/entity.h"

namespace Orvane
{
    class Material;

    // A box whose material the renderer's decal pass projects onto the
    // geometry inside it. The entity's transform is the box; the render modes
    // say which kinds of entity take the decal (brushes, models, terrain).
    // Cameras collect the decals they see while they walk the scene.
    class Decal : public Entity
    {
    public:
        // Receiver bits of the decal pass.
        static constexpr int BrushReceiver = 1;
        static constexpr int ModelReceiver = 2;
        static constexpr int TerrainReceiver = 4;

        std::map<int, bool> rendermodes = {{BrushClass, true}, {ModelClass, true}, {TerrainClass, true}};

        // A null material is allowed. Stops the program without a graphics
        // driver ("Assert failed.").
        static Decal* Create(Material* material, Entity* parent = nullptr);

        Decal(const Decal&) = delete;
        Decal& operator=(const Decal&) = delete;
        ~Decal() override;

        virtual void SetRenderMode(int classid, bool mode);
        // A class id never set reads false (and is remembered as false).
        virtual bool GetRenderMode(int classid);
        virtual void CopyDecalTo(Decal* target, int mode);
        // The receiver bits of the render modes the renderer consults.
        int GetReceiverMask();

        // ---- Entity ----
        int GetClass() override;
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void Draw(Entity* camera, bool recursive, bool sorted) override;

    protected:
        Decal();

    private:
        std::list<Entity*>::iterator decaliterator;
        bool indecallist = false;

        Entity* Duplicate(int mode, bool recursive, bool callstart);
    };
}
