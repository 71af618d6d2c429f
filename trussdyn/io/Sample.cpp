/*
 * Joins several std::rand draws into wider values with shifts and ORs, so the results depend on
 * the std::srand seed and every call advances that shared sequence.
 */
#include "io/Sample.h"

#include <cstdlib>

namespace kelo {

std::uint32_t Sample::rand30() {
    std::uint32_t r1 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r2 = static_cast<std::uint32_t>(std::rand());
    return (r1 << 30) | r2;
}

std::uint64_t Sample::rand60() {
    // Separate statements fix the order of the draws, which a single expression would leave open.
    std::uint32_t r1 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r2 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r3 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r4 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t hi = (r1 << 30) | r2;
    std::uint32_t lo = (r3 << 30) | r4;
    return (static_cast<std::uint64_t>(hi) << 30) | lo;
}

}  // namespace kelo
