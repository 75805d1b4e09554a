#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nuvra::shared
{
/** Word-wise relaxed atomic copies for memory that another thread or process writes meanwhile.
    Both regions must be 4-byte aligned and `bytes` a multiple of 4. The ordering comes from the
    surrounding sequence counter, not from these copies. */
inline void loadWords (void* dst, const void* src, size_t bytes) noexcept
{
    auto* d = static_cast<uint32_t*> (dst);
    auto* s = static_cast<const uint32_t*> (src);

    for (size_t i = 0; i < bytes / 4; ++i)
        d[i] = __atomic_load_n (s + i, __ATOMIC_RELAXED);
}

inline void storeWords (void* dst, const void* src, size_t bytes) noexcept
{
    auto* d = static_cast<uint32_t*> (dst);
    auto* s = static_cast<const uint32_t*> (src);

    for (size_t i = 0; i < bytes / 4; ++i)
        __atomic_store_n (d + i, s[i], __ATOMIC_RELAXED);
}

template <typename T>
inline T load (const T& field, int order = __ATOMIC_RELAXED) noexcept
{
    return __atomic_load_n (&field, order);
}

template <typename T>
inline void store (T& field, T value, int order = __ATOMIC_RELAXED) noexcept
{
    __atomic_store_n (&field, value, order);
}
} // namespace nuvra::shared
