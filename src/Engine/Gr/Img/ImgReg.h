// Registries of the image library's per-format workers (mip filters, adjusters,
// unpackers). Each is filled once from an explicit list by the image library's
// start-up: a self-registering static in a static library is dropped by the linker,
// and the order of statics across files is unordered. Tables and workers are never
// destroyed, so nothing unlinks during exit.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"

#include <new>
#include <utility>

template <class T, class K> using TImgRegistry = THash<T, K>;

// An object that lives until the process ends (never destructed).
template <class T, class... A> T* ImgRegMake(A&&... args) {
    return new (MemAlloc(sizeof(T))) T(std::forward<A>(args)...);
}

template <class T, class K> uint32_t ImgRegCount(const TImgRegistry<T, K>* registry) {
    uint32_t count = 0;
    for (T* node = registry ? registry->Head() : nullptr; node; node = registry->Next(node))
        ++count;
    return count;
}
