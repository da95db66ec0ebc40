/*
 * Checks the local heap calls and the memory figures of GlobalMemoryStatus. The heap tests take a
 * block through allocation, resizing and freeing, and read LocalSize and GetLastError after each
 * refusal to see that nothing else changed. The status tests compare the host's own figures with
 * each other, then override the physical ones through DevCtl and remove the override again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr SIZE_T kMiB = 1024 * 1024;

struct AllocCase {
  UINT flags;
  SIZE_T bytes;
};

class LocalAllocTest : public ::testing::TestWithParam<AllocCase> {};

// A request for zero bytes must still give a non-null block, whose LocalSize is 0. The zero check
// has to come before the memset, which overwrites the block.
TEST_P(LocalAllocTest, BlockHasItsSizeAndZeroesWhenAsked) {
  const AllocCase& c = GetParam();
  auto* p = static_cast<unsigned char*>(LocalAlloc(c.flags, c.bytes));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LocalSize(p), c.bytes);
  if (c.flags & LMEM_ZEROINIT) {
    for (SIZE_T i = 0; i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
  }
  std::memset(p, 0xAB, c.bytes);  // the whole block is writable
  EXPECT_EQ(LocalFree(p), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LocalAllocTest,
                         ::testing::Values(AllocCase{LMEM_FIXED, 0}, AllocCase{LMEM_FIXED, 1}, AllocCase{LPTR, 1},
                                           AllocCase{LPTR, 4096}, AllocCase{LMEM_ZEROINIT, 3 * kMiB}),
                         [](const auto& info) {
                           // Test names must be unique within a suite; flags or sizes alone
                           // repeat, the pair does not.
                           return "Flags" + std::to_string(info.param.flags) + "Bytes" +
                                  std::to_string(info.param.bytes);
                         });

TEST(LocalMemoryTest, FreedOrForeignBlocksAreRefused) {
  void* p = LocalAlloc(LPTR, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LocalFree(p), nullptr);
  SetLastError(0);
  // LocalFree answers null on success and the pointer itself on failure, so getting p back means
  // refusal.
  EXPECT_EQ(LocalFree(p), p);  // a second free is refused, the heap untouched
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalSize(p), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A stack address stands for a pointer that LocalAlloc did not hand out.
  int local = 0;
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(LocalReAlloc(&local, 8, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LocalMemoryTest, SizesPastTheDevicesAddressSpaceAreRefused) {
  // The cast wraps to 64 below the top of the SIZE_T range, so the request must fail rather than
  // be rounded up past zero.
  const SIZE_T negative = static_cast<SIZE_T>(-64);  // a size computed from a negative int
  EXPECT_EQ(LocalAlloc(LPTR, negative), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  void* p = LocalAlloc(LPTR, 16);
  EXPECT_EQ(LocalReAlloc(p, negative, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // A failed resize leaves the old block valid with its old size, and the caller still has to free
  // it.
  EXPECT_EQ(LocalSize(p), 16u);
  EXPECT_EQ(LocalFree(p), nullptr);
}

TEST(LocalMemoryTest, ReAllocMovesOnlyWhenAllowed) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);

  EXPECT_EQ(LocalReAlloc(p, 32, 0), p);  // shrinking stays in place
  EXPECT_EQ(LocalSize(p), 32u);

  SetLastError(0);
  EXPECT_EQ(LocalReAlloc(p, 64 * kMiB, 0), nullptr);  // cannot grow where it is
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(LocalSize(p), 32u);

  // Zeroing starts at the current size of 32, not at the first size of 64: bytes 32 to 63 once
  // held 32 to 63 and must now read 0.
  auto* q = static_cast<unsigned char*>(LocalReAlloc(p, 4 * kMiB, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(LocalSize(q), 4 * kMiB);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(q[i], i) << "kept byte " << i;
  for (SIZE_T i = 32; i < 4 * kMiB; ++i) ASSERT_EQ(q[i], 0) << "new byte " << i;
  EXPECT_EQ(LocalFree(q), nullptr);
}

TEST(MemoryStatusTest, HostFiguresAreConsistent) {
  MEMORYSTATUS m{};
  GlobalMemoryStatus(&m);
  EXPECT_EQ(m.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(m.dwTotalPhys, 0u);
  EXPECT_LE(m.dwAvailPhys, m.dwTotalPhys);
  EXPECT_LE(m.dwMemoryLoad, 100u);
  EXPECT_LE(m.dwAvailPageFile, m.dwTotalPageFile);
  EXPECT_LE(m.dwAvailVirtual, m.dwTotalVirtual);
}

TEST(MemoryStatusTest, DeviceControlSetsAndClearsThePhysicalFigures) {
  MEMORYSTATUS host{};
  GlobalMemoryStatus(&host);
  DevCtl_SetMemoryStatus(32 * kMiB, 8 * kMiB);
  MEMORYSTATUS m{};
  GlobalMemoryStatus(&m);
  EXPECT_EQ(m.dwTotalPhys, 32 * kMiB);
  EXPECT_EQ(m.dwAvailPhys, 8 * kMiB);
  // 24 of 32 MiB are in use, which is 75 percent.
  EXPECT_EQ(m.dwMemoryLoad, 75u);

  DevCtl_SetMemoryStatus(32 * kMiB, 64 * kMiB);  // more free than there is
  GlobalMemoryStatus(&m);
  // The free figure is capped at the total, which keeps the load at 0 instead of below it.
  EXPECT_EQ(m.dwAvailPhys, 32 * kMiB);
  EXPECT_EQ(m.dwMemoryLoad, 0u);

  DevCtl_ClearMemoryStatus();
  GlobalMemoryStatus(&m);
  // Just the total is compared, since the host's free memory can change between the two calls.
  EXPECT_EQ(m.dwTotalPhys, host.dwTotalPhys);
}

}  // namespace
