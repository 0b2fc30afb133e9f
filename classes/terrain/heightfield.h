#pragma once

#include <cstdint>

#include "math/vec3.h"

namespace Orvane
{
    // A square grid of heights with the operations that generate and shape
    // it: cell noise, fractal simplex noise, diamond-square, erosion, a domain
    // warp and filters. Every operation works in place; reads and writes clamp
    // their coordinates to the grid. 8- and 16-bit samples hold 0 … 1, float
    // samples any value.
    class Heightfield
    {
    public:
        void* samples = nullptr;
        int size = 0;
        int sampleWidth = 0;   // bytes: 1, 2 or 4 (float)
        int permutation[256] = {};
        bool ownsSamples = false;
        // x: sample spacing along X; y: height to world units; z: spacing along Z.
        Vec3 scale = Vec3(1.0f, 1.0f, 1.0f);

        Heightfield();
        // Own samples of the width, content undefined until written.
        Heightfield(int samplewidth, int size);
        // The caller's size × size samples, kept alive by the caller.
        Heightfield(uint8_t* samples, int size);
        Heightfield(uint16_t* samples, int size);
        Heightfield(float* samples, int size);
        Heightfield(const Heightfield&) = delete;
        Heightfield& operator=(const Heightfield&) = delete;
        virtual ~Heightfield();

        // Rescales the field to 0 … 1 (a flat field becomes 0).
        virtual void Normalize();
        virtual void RaiseRim(float amount);
        virtual float GetInterpolatedHeight(float x, float y);
        virtual void Warp(float amount);
        virtual void SoftFloor(float level, float flatten);
        virtual void SoftCeiling(float level, float flatten);
        virtual float GetSlope(int x, int y);
        virtual Vec3 GetNormal(int x, int y);
        virtual void SimplexNoise(float lacunarity, int octaves);
        virtual void Terrace(float stepheight, float amount);
        virtual void LiftLowlands();
        virtual float GetHeight(int x, int y);
        virtual void SetHeight(int x, int y, float value);
        virtual void DiamondSquare(float roughness, float cornerrange);
        virtual void ThermalErode(float talusangle, int iterations);
        // a, b and c have no effect.
        virtual void HydraulicErode(float radius, float a, float b, uint32_t c, int steps, int drops);
        virtual void Smooth();
        virtual void GenerateNoise();
        virtual void Blend(Heightfield* other, float amount, bool byslope);

        int RandomByte();
        float CellHash(int a, int b, int c);
        float CellNoise(float x, float y);
        static float DistanceSquared(float x1, float y1, float x2, float y2);
        static float DistanceManhattan(float x1, float y1, float x2, float y2);
        static float DistanceMinAxis(float x1, float y1, float x2, float y2);
        static float DistanceSkewed(float x1, float y1, float x2, float y2);

    private:
        size_t Index(int x, int y) const;
        // Writes the values, rescaled to 0 … 1 over their own range.
        void WriteNormalized(const float* values, float low, float high);
    };
}
