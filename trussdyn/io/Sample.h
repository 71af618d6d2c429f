// Wider random numbers from several draws of rand().
#pragma once

#include <cstdint>

namespace kelo {

struct Sample {
    static std::uint32_t rand30();
    static std::uint64_t rand60();
};

}  // namespace kelo
