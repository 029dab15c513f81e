// The allocator set-up of the program's application object: a large block
// freed in a thread goes back to the system, and the next one of the same
// kind gets pages of its own again instead of staying in that thread's heap.
#include "engine/application.h"

#include <gtest/gtest.h>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)

// Bytes the allocator holds in blocks with pages of their own.
size_t ownPagesBytes()
{
    return mallinfo2().hblkhd;
}

TEST(AllocatorSetUp, PictureSizedBlocksFreedInAThreadKeepGettingPagesOfTheirOwn)
{
    zarvi::engine::returnLargeBlocksToTheSystem();
    constexpr size_t kPicture = 8u << 20; // a decoded 2-megapixel picture
    constexpr size_t kSmallerPicture = 3u << 20;
    size_t heldWhileAllocated = 0;
    size_t heldBefore = 0;
    // In a thread of its own, as a decode on the background pool.
    std::thread decoder([&] {
        void* first = malloc(kPicture);
        ASSERT_NE(first, nullptr);
        static_cast<char*>(first)[0] = 1;
        free(first); // glibc's default raises its threshold here
        heldBefore = ownPagesBytes();
        void* second = malloc(kSmallerPicture);
        ASSERT_NE(second, nullptr);
        static_cast<char*>(second)[0] = 1;
        heldWhileAllocated = ownPagesBytes();
        free(second);
    });
    decoder.join();
    EXPECT_GE(heldWhileAllocated, heldBefore + kSmallerPicture)
        << "the smaller picture came from the thread's heap and would stay resident after it is freed";
}

#endif

} // namespace
