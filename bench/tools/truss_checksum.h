// Order-independent fingerprint of a truss assignment, so that two programs
// that number edges differently can be compared cheaply.
#pragma once
#include <cstdint>

inline std::uint64_t truss_fingerprint(std::uint64_t u, std::uint64_t v, std::uint64_t t) {
    if (u > v) {
        std::uint64_t w = u;
        u = v;
        v = w;
    }
    std::uint64_t z = (u * 0x9E3779B97F4A7C15ull) ^ (v * 0xC2B2AE3D27D4EB4Full) ^ (t * 0x165667B19E3779F9ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
