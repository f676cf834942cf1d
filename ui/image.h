// A window's client picture as plain pixels, and the region of it that is drawn: the two
// things a backend needs to put a window on the screen.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "ui/types.h"

namespace ui {

// Pixel storage that a picture is drawn into whole, so it is left unset when it is made, and
// large blocks come straight from the kernel and go back to it when freed: a picture lives
// only while its window takes it, and the heap should not keep its pages afterwards.
template <typename T>
struct PixelAllocator {
    using value_type = T;
    static constexpr size_t kMappedBytes = 64 * 1024;

    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n * sizeof(T) < kMappedBytes) return static_cast<T*>(::operator new(n * sizeof(T)));
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kMappedBytes)
            ::operator delete(p);
        else
            munmap(p, n * sizeof(T));
    }
    // Default-initialised: resize() leaves pixels unset.
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }
    friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

// 0x..RRGGBB pixels, row by row, no padding. The top byte is padding that the window system
// ignores at depth 24; At() reads it as 0.
struct Image {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t, PixelAllocator<uint32_t>> Pixels;

    uint32_t At(int32_t x, int32_t y) const {
        return Pixels[static_cast<size_t>(y) * Width + x] & 0x00FFFFFFu;
    }
};

// A set of pixels as disjoint rectangles, in the form the SHAPE extension takes.
struct Region {
    std::vector<TRect> Rects;

    bool Contains(int32_t x, int32_t y) const {
        for (const TRect& r : Rects)
            if (r.Contains(x, y)) return true;
        return false;
    }
    int64_t Area() const {
        int64_t area = 0;
        for (const TRect& r : Rects) area += int64_t{r.Width} * r.Height;
        return area;
    }
};

}  // namespace ui
