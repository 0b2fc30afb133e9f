#pragma once

#include <cstdint>
#include <string>

#include "core/asset.h"

namespace Orvane
{
    class Chunk;
    class Entity;
    class Model;
    class Object;
    class Shape;
    class Stream;
    class Surface;

    // The model asset behind Model::Load: reads a model file (a chunk tree)
    // once into a source model that belongs to no world and hands out
    // instances that share its surfaces. Every count, size, index, bone id
    // and the nesting are checked against the stream: a file that breaks any
    // of them loads nothing.
    class ModelFactory : public Asset
    {
    public:
        // Bone ids are stored in one byte per vertex influence.
        static constexpr int MaxBones = 256;
        // Chunks nested below the root, nodes, surfaces and their records
        // together. The file's nodes become an entity hierarchy that the
        // engine walks by recursion (bounds, copies, drawing, release), so a
        // file may not nest them past the depth a scene's records may reach.
        static constexpr int MaxDepth = 256;

        Model* sourcemodel = nullptr;
        bool occlusionculling = false;
        int version = 0;
        Shape* polymeshshape = nullptr;   // one reference
        Shape* hullshape = nullptr;       // one reference
        bool hullcollision = true;

        static ModelFactory* Create();
        // A new instance of the file (the cached asset's when one lives), or
        // null after the reader's messages.
        static Model* LoadInstance(const std::string& path, int flags, uint64_t workshopid);
        // A model read from an open stream, outside the cache.
        static Model* ReadInstance(Stream* stream, int flags);

        ModelFactory(const ModelFactory&) = delete;
        ModelFactory& operator=(const ModelFactory&) = delete;
        ~ModelFactory() override;

        bool Reload(int flags) override;
        void Reset() override;
        Asset* Copy() override;

        virtual bool ReadFile(Stream* stream, int flags);
        // A new instance sharing the source model's surfaces; holds one
        // reference on this asset.
        virtual Model* Instance();
        // The asset's shared polygon-mesh (false) or convex-hull (true)
        // shape, one more reference for the caller; null while no shape can
        // be built.
        virtual Shape* GetShape(bool hulls);

    protected:
        ModelFactory();

    private:
        struct Reading;
        bool ReadModel(Reading& reading, Chunk* chunk, Object* parent, int depth);
        bool ReadNode(Reading& reading, Chunk* chunk, Object* parent, Object*& made);
        bool ReadArray(Reading& reading, Chunk* chunk, Surface* surface);
        bool ReadIndices(Reading& reading, Chunk* chunk, Surface* surface);
        bool ReadProperties(Reading& reading, Chunk* chunk, Object* parent);
        bool ReadAnimation(Reading& reading, Chunk* chunk, Entity* entity);
        bool ReadSerialized(Stream* stream);
        void ApplySidecar();
        // A shape of the source model's surfaces, one reference for the
        // caller, leaving the source model's own shape in place.
        Shape* BuildSourceShape(bool hulls);
        void SetSurfaceMaterial(Surface* surface, const std::string& value);
        void ReleaseSource();
    };
}
