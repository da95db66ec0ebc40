/*
 * Drives the DynArray_ functions and checks their result codes, their output parameters and the
 * record's own fields lastIndex, capacity and data. The tables for Remove, Move and InsertAt build
 * a fresh IntArray for each case, make one call and compare Values() with the expected elements,
 * so a refused call is also checked for having left the array alone. The element count is held as
 * lastIndex, which is -1 when the array is empty. One test puts the array in a tiny arena so that
 * an allocation fails in the middle of an insertion.
 */
#include "Pixolet/framework/dyn_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pixolet/framework/arena.h"

namespace {

// An array of int32 elements 0..count-1 (or the given values).
class IntArray {
 public:
  explicit IntArray(std::vector<int32_t> values = {}) {
    EXPECT_EQ(DynArray_Create(sizeof(int32_t), nullptr, &a_), kResultOk);
    // The address is that of the loop variable, which holds another value on the next pass, so the
    // array has to copy the element during the call.
    for (int32_t v : values) EXPECT_EQ(DynArray_Append(a_, &v, nullptr), kResultOk);
  }
  ~IntArray() { DynArray_Destroy(a_); }
  DynArray* operator->() const { return a_; }
  DynArray* get() const { return a_; }
  std::vector<int32_t> Values() const {
    const auto* p = static_cast<const int32_t*>(a_->data);
    // An empty array has lastIndex -1, so the end is p + 0 and the vector is empty. This holds
    // even when data is still null.
    return std::vector<int32_t>(p, p + a_->lastIndex + 1);
  }

 private:
  DynArray* a_ = nullptr;
};

TEST(DynArray, CreateChecksElementSize) {
  struct Case {
    int32_t elementSize;
    ResultCode expected;
  };
  // Zero, a negative size and 6 are refused, while 4 and 24 pass, which fits a rule of positive
  // multiples of four.
  for (const Case& c : {Case{0, kResultBadArgument}, Case{6, kResultBadArgument}, Case{-4, kResultBadArgument},
                        Case{4, kResultOk}, Case{24, kResultOk}}) {
    DynArray* a = nullptr;
    EXPECT_EQ(DynArray_Create(c.elementSize, nullptr, &a), c.expected) << c.elementSize;
    if (a) {
      // A new array owns no element storage; the first append allocates it.
      EXPECT_EQ(a->lastIndex, -1);
      EXPECT_EQ(a->capacity, 0);
      EXPECT_EQ(a->data, nullptr);
      DynArray_Destroy(a);
    }
  }
  EXPECT_EQ(DynArray_Create(4, nullptr, nullptr), kResultBadArgument);
}

TEST(DynArray, AppendGrowsByTheStepTable) {
  IntArray a;
  // Capacity after each growth, from empty.
  const std::vector<int32_t> expected = {32, 64, 96, 416, 736, 1056, 2080, 3104, 4128, 5152, 5664, 6176};
  std::vector<int32_t> seen;
  // Runs until twelve growths were seen. The steps are 32 three times, 320 three times, 1024 four
  // times, then 512, so a full 96 grows to 416. The last growth comes with index 5664, when 5664
  // elements fill the storage.
  for (int32_t i = 0; seen.size() < expected.size(); ++i) {
    const int32_t before = a->capacity;
    // Starts at a value that is neither an index nor the -1 of an empty array, so a call that
    // leaves it unwritten shows up.
    int32_t index = -2;
    ASSERT_EQ(DynArray_Append(a.get(), &i, &index), kResultOk);
    EXPECT_EQ(index, i);
    if (a->capacity != before) seen.push_back(a->capacity);
  }
  EXPECT_EQ(seen, expected);
  // Every element landed where it was appended.
  const std::vector<int32_t> values = a.Values();
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], static_cast<int32_t>(i));
}

TEST(DynArray, CapacityAfter33And97Appends) {
  IntArray a;
  // The 33rd element finds 32 places full and brings the second step. The 97th finds 96 full and
  // brings the first step of 320.
  for (int32_t i = 0; i < 33; ++i) DynArray_Append(a.get(), &i, nullptr);
  EXPECT_EQ(a->capacity, 64);
  for (int32_t i = 33; i < 97; ++i) DynArray_Append(a.get(), &i, nullptr);
  EXPECT_EQ(a->capacity, 416);
}

TEST(DynArray, Reserve) {
  {
    IntArray empty;
    int32_t v = 1;
    DynArray_Append(empty.get(), &v, nullptr);
    // Remove takes the only element but keeps the storage, which gives the state needed here:
    // empty, with data not null. Reserving 0 then releases that storage.
    DynArray_Remove(empty.get(), 0, 1);
    ASSERT_NE(empty->data, nullptr);
    EXPECT_EQ(DynArray_Reserve(empty.get(), 0), kResultOk);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->capacity, 0);
  }
  IntArray five({1, 2, 3, 4, 5});
  ASSERT_EQ(five->capacity, 32);
  // A capacity below the count of 5 would drop elements, so it is refused; 0 is accepted only for
  // an empty array.
  EXPECT_EQ(DynArray_Reserve(five.get(), 3), kResultBadArgument);
  EXPECT_EQ(DynArray_Reserve(five.get(), 0), kResultBadArgument);
  EXPECT_EQ(DynArray_Reserve(five.get(), -1), kResultBadArgument);
  // Reserve can shrink, and it rounds the request up: 10 gives 16 and 5 gives 8.
  EXPECT_EQ(DynArray_Reserve(five.get(), 10), kResultOk);
  EXPECT_EQ(five->capacity, 16);
  EXPECT_EQ(DynArray_Reserve(five.get(), 5), kResultOk);
  EXPECT_EQ(five->capacity, 8);
  EXPECT_EQ(five.Values(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(DynArray, Remove) {
  struct Case {
    int32_t index, n;
    ResultCode rc;
    std::vector<int32_t> after;
  };
  const std::vector<int32_t> start = {0, 1, 2, 3, 4};
  // In the last case index 4 is valid, but two elements from there would reach index 5, past the
  // end. The whole range must fit, and nothing is removed when it does not.
  for (const Case& c : {
           Case{3, 2, kResultOk, {0, 1, 2}},
           Case{1, 2, kResultOk, {0, 3, 4}},
           Case{0, 5, kResultOk, {}},
           Case{-1, 1, kResultBadArgument, start},
           Case{5, 1, kResultBadArgument, start},
           Case{0, 0, kResultBadArgument, start},
           Case{4, 2, kResultBadArgument, start},
       }) {
    IntArray a(start);
    EXPECT_EQ(DynArray_Remove(a.get(), c.index, c.n), c.rc) << c.index << "," << c.n;
    EXPECT_EQ(a.Values(), c.after) << c.index << "," << c.n;
    EXPECT_EQ(a->capacity, 32);
  }
}

TEST(DynArray, Move) {
  struct Case {
    int32_t from, to;
    ResultCode rc;
    std::vector<int32_t> after;
  };
  const std::vector<int32_t> start = {'a', 'b', 'c', 'd', 'e'};
  // The target is the element's index after the move. For 0 to 3, 'a' ends at index 3 and b, c and
  // d each go down by one. Equal indexes are refused, and so is the count itself as a target.
  for (const Case& c : {
           Case{0, 3, kResultOk, {'b', 'c', 'd', 'a', 'e'}},
           Case{3, 0, kResultOk, {'d', 'a', 'b', 'c', 'e'}},
           Case{4, 0, kResultOk, {'e', 'a', 'b', 'c', 'd'}},
           Case{2, 2, kResultBadArgument, start},
           Case{-1, 2, kResultBadArgument, start},
           Case{1, 5, kResultBadArgument, start},
       }) {
    IntArray a(start);
    int32_t moved = -1;
    EXPECT_EQ(DynArray_Move(a.get(), c.from, c.to, &moved), c.rc) << c.from << "->" << c.to;
    // The flag started at -1, so the 0 expected for a refused move shows that it is written on
    // failure too.
    EXPECT_EQ(moved, c.rc == kResultOk ? 1 : 0);
    EXPECT_EQ(a.Values(), c.after) << c.from << "->" << c.to;
  }
}

TEST(DynArray, InsertAt) {
  struct Case {
    int32_t index;
    ResultCode rc;
    std::vector<int32_t> after;
  };
  const std::vector<int32_t> start = {1, 2, 3};
  for (const Case& c : {
           Case{0, kResultOk, {9, 1, 2, 3}},
           Case{1, kResultOk, {1, 9, 2, 3}},
           // At the count the element is appended; nothing had to move.
           Case{3, kResultFailed, {1, 2, 3, 9}},
           Case{4, kResultBadArgument, start},
           Case{-1, kResultBadArgument, start},
       }) {
    IntArray a(start);
    const int32_t nine = 9;
    EXPECT_EQ(DynArray_InsertAt(a.get(), c.index, &nine), c.rc) << c.index;
    EXPECT_EQ(a.Values(), c.after) << c.index;
  }
}

// An arena that holds exactly the record and a storage of 32 int32s, so
// that nothing is left for the temporary element of a move.
TEST(DynArray, InsertThatCannotMoveLeavesArrayUnchanged) {
  // With 16-byte headers this is 32 + 16 + 128 = 176 bytes: the record, the header between the two
  // blocks and the first storage step. The alignment of region keeps any of it from being lost.
  constexpr size_t kPayload = 32 + kArenaHeaderBytes + 32 * sizeof(int32_t);
  alignas(16) unsigned char region[kPayload + 2 * kArenaHeaderBytes];
  void* arena = Arena_Prepare(region, sizeof region);
  ASSERT_NE(arena, nullptr);
  DynArray* a = nullptr;
  ASSERT_EQ(DynArray_Create(sizeof(int32_t), arena, &a), kResultOk);
  const int32_t one = 1, nine = 9;
  ASSERT_EQ(DynArray_Append(a, &one, nullptr), kResultOk);
  // The storage grew inside the arena.
  EXPECT_GE(static_cast<unsigned char*>(a->data), region);
  EXPECT_LT(static_cast<unsigned char*>(a->data), region + sizeof region);
  // The storage has room for a second element, so only the temporary for the move fails. The count
  // must be back at one afterwards, with the 9 gone.
  EXPECT_EQ(DynArray_InsertAt(a, 0, &nine), kResultNoMemory);
  EXPECT_EQ(a->lastIndex, 0);
  EXPECT_EQ(*static_cast<int32_t*>(a->data), 1);
  EXPECT_EQ(DynArray_Destroy(a), kResultOk);
  // Everything went back: the whole arena is one free block again.
  EXPECT_NE(Arena_Alloc(arena, kPayload), nullptr);
}

TEST(DynArray, IndexQueries) {
  IntArray a({7, 8});
  struct Case {
    int32_t index;
    bool valid;
  };
  for (const Case& c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, false}}) {
    int32_t valid = -1;
    // A marker that is not null, so a null result proves that GetAt wrote it. An index out of
    // range is not an error there: the result is still kResultOk.
    void* element = reinterpret_cast<void*>(1);
    EXPECT_EQ(DynArray_IsValidIndex(a.get(), c.index, &valid), kResultOk);
    EXPECT_EQ(valid, c.valid ? 1 : 0);
    EXPECT_EQ(DynArray_GetAt(a.get(), c.index, &element), kResultOk);
    if (c.valid)
      EXPECT_EQ(*static_cast<int32_t*>(element), 7 + c.index);
    else
      EXPECT_EQ(element, nullptr);
  }
  int32_t last = 0, count = 0;
  EXPECT_EQ(DynArray_GetLastIndex(a.get(), &last), kResultOk);
  EXPECT_EQ(DynArray_GetCount(a.get(), &count), kResultOk);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(count, 2);
  void* element = nullptr;
  EXPECT_EQ(DynArray_GetAt(nullptr, 0, &element), kResultBadArgument);
  EXPECT_EQ(DynArray_GetAt(a.get(), 0, nullptr), kResultBadArgument);
  EXPECT_EQ(DynArray_Destroy(nullptr), kResultBadArgument);
}

}  // namespace
