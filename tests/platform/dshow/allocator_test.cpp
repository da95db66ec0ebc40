// The memory allocator and its samples: properties, commit and decommit,
// waiting for a free buffer, and the sample's own properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/dshow/baseclasses/allocator.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/dshow/dshow_test_support.h"

namespace {

using dstest::Held;

// Takes a reference by hand for the returned holder to own; the new object does not bring one
// along. The tests then need no Release for the allocator itself.
Held<IMemAllocator> NewAllocator() {
  HRESULT hr = S_OK;
  auto* allocator = new CMemAllocator(u"test", nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  allocator->AddRef();
  return Held<IMemAllocator>(allocator);
}

// Builds the request in the order count, size, alignment, prefix. Callers that don't care what was
// granted leave `actual` null, and a local record receives it instead.
HRESULT Configure(IMemAllocator* allocator, LONG buffers, LONG bytes, LONG align = 1, LONG prefix = 0,
                  ALLOCATOR_PROPERTIES* actual = nullptr) {
  ALLOCATOR_PROPERTIES wanted{buffers, bytes, align, prefix};
  ALLOCATOR_PROPERTIES got{};
  const HRESULT hr = allocator->SetProperties(&wanted, actual ? actual : &got);
  return hr;
}

TEST(MemAllocator, RoundsBuffersToTheAlignmentAndRefusesBadProperties) {
  Held<IMemAllocator> allocator = NewAllocator();
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(Configure(allocator.get(), 2, 100, 64, 8, &actual), S_OK);
  EXPECT_EQ(actual.cbBuffer, 120);  // 100 + 8 rounded up to 128, less the prefix
  // Alignments 0 and 3 are not powers of two. The last case asks for 4096 buffers of 1 MiB, 4 GiB
  // in total, which is more than a LONG can count.
  struct Case {
    LONG buffers, bytes, align, prefix;
    HRESULT expected;
  } cases[] = {
      {1, 16, 0, 0, VFW_E_BADALIGN}, {1, 16, 3, 0, VFW_E_BADALIGN}, {-1, 16, 1, 0, E_INVALIDARG},
      {1, -16, 1, 0, E_INVALIDARG},  {1, 16, 1, -4, E_INVALIDARG},  {4096, 1 << 20, 1, 0, E_OUTOFMEMORY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Configure(allocator.get(), c.buffers, c.bytes, c.align, c.prefix), c.expected)
        << c.buffers << " " << c.bytes;
}

TEST(MemAllocator, CommitNeedsBuffersAndFreezesTheProperties) {
  Held<IMemAllocator> allocator = NewAllocator();
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  // Zero buffers are accepted as a property, but they leave Commit as unready as no properties at
  // all.
  ASSERT_EQ(Configure(allocator.get(), 0, 16), S_OK);
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  ASSERT_EQ(Configure(allocator.get(), 1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Committed memory is already laid out for the old sizes, so new properties have to wait for a
  // decommit.
  EXPECT_EQ(Configure(allocator.get(), 2, 16), VFW_E_ALREADY_COMMITTED);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->Decommit(), S_OK);
  // Decommitted with a sample out: the buffers are not free yet.
  EXPECT_EQ(Configure(allocator.get(), 2, 16), VFW_E_BUFFERS_OUTSTANDING);
  // The last sample coming back completes the decommit, and the same request that was just refused
  // now succeeds.
  sample->Release();
  EXPECT_EQ(Configure(allocator.get(), 2, 16), S_OK);
}

TEST(MemAllocator, HandsOutAlignedBuffersUntilNoneIsFree) {
  Held<IMemAllocator> allocator = NewAllocator();
  // Each buffer needs 4 + 100 = 104 bytes, which rounds up to 128 at an alignment of 32.
  ASSERT_EQ(Configure(allocator.get(), 2, 100, 32, 4), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  BYTE* pa = nullptr;
  BYTE* pb = nullptr;
  a->GetPointer(&pa);
  b->GetPointer(&pb);
  // It is the data pointer that must be a multiple of 32, not the start of the prefix in front of
  // it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pa) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pb) % 32, 0u);
  // Either sample may lie lower in memory, so the distance is taken both ways round. It must leave
  // room for the data and one prefix.
  EXPECT_GE(pa > pb ? pa - pb : pb - pa, 100 + 4);
  IMediaSample* none = nullptr;
  // Both buffers are out and this is the one thread that could return them, so a call without
  // AM_GBF_NOWAIT would block for good.
  EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  a->Release();
  ASSERT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  none->Release();
  b->Release();
}

// Lets a test see when callers are waiting in GetBuffer.
class WatchedAllocator : public CMemAllocator {
 public:
  // Takes the first reference itself, which the test gives up with Release at its end.
  WatchedAllocator() : CMemAllocator(u"watched", nullptr, nullptr) { AddRef(); }
  // Polls, yielding its time slice, until `count` callers are blocked. Without it the test could
  // release or decommit before the threads wait, and the wake-up would go untested.
  void AwaitWaiters(LONG count) {
    while (Waiters() < count) Sleep(0);
  }
};

TEST(MemAllocator, WaitingCallersGetAReturnedBufferOrTheDecommit) {
  auto* allocator = new WatchedAllocator;
  ASSERT_EQ(Configure(allocator, 1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

  // Each result starts as the opposite of what is expected, so a call that stored nothing would
  // fail its check.
  HRESULT results[3] = {E_FAIL, S_OK, S_OK};
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    results[0] = allocator->GetBuffer(&s, nullptr, nullptr, 0);
    held = s;  // handed back to the test thread for the next round
  });
  allocator->AwaitWaiters(1);
  // `held` is read before this release lets the waiter go on and overwrite it. The join then makes
  // the new sample visible here.
  held->Release();
  waiter.join();
  EXPECT_EQ(results[0], S_OK);

  // The one buffer is still held from the round before, so both callers have to block.
  auto wait = [&](HRESULT* result) {
    IMediaSample* s = nullptr;
    *result = allocator->GetBuffer(&s, nullptr, nullptr, 0);
  };
  std::thread w1(wait, &results[1]);
  std::thread w2(wait, &results[2]);
  allocator->AwaitWaiters(2);
  allocator->Decommit();  // wakes every waiter
  w1.join();
  w2.join();
  EXPECT_EQ(results[1], VFW_E_NOT_COMMITTED);
  EXPECT_EQ(results[2], VFW_E_NOT_COMMITTED);
  // The buffer outlived the decommit, so the sample goes back before the allocator's own reference
  // is dropped.
  held->Release();
  allocator->Release();
}

TEST(MemAllocator, AnOutstandingSampleKeepsTheAllocatorAlive) {
  IMediaSample* sample = nullptr;
  {
    Held<IMemAllocator> allocator = NewAllocator();
    ASSERT_EQ(Configure(allocator.get(), 1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // With the sample still out the memory cannot be freed here, and the holder drops the test's
    // reference right after.
    allocator->Decommit();
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  data[63] = 1;       // still the allocator's memory (ASan would report it freed)
  sample->Release();  // the last reference: sample, memory and allocator go
}

TEST(MediaSample, KeepsTimesLengthAndTypeChangesUntilItGoesBack) {
  Held<IMemAllocator> allocator = NewAllocator();
  ASSERT_EQ(Configure(allocator.get(), 1, 32), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0, end = 0;
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t0 = 100;
  // A start without a stop: GetTime answers with a success code of its own and reports start + 1
  // as the end.
  sample->SetTime(&t0, nullptr);
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(end, 101);
  // One byte more than the buffer holds; an alignment of 1 left the 32 bytes unrounded.
  EXPECT_EQ(sample->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(10), S_OK);
  EXPECT_EQ(sample->GetActualDataLength(), 10);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  CMediaType video = dstest::VideoType(MEDIASUBTYPE_RGB565, 2, 2);
  sample->SetMediaType(&video);
  ASSERT_EQ(sample->GetMediaType(&type), S_OK);
  EXPECT_TRUE(CMediaType(*type) == video);
  // GetMediaType hands out a copy that belongs to the caller, format block included.
  DeleteMediaType(type);
  sample->SetSyncPoint(TRUE);
  sample->Release();
  // Back from the allocator, the sample has forgotten all of it.
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  // A fresh sample reports the full buffer size as its length, not zero and not the 10 set before.
  EXPECT_EQ(sample->GetActualDataLength(), 32);
  sample->Release();
}

}  // namespace
