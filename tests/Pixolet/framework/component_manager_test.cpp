// Component manager without plug-ins: registration, creation, properties,
// enumeration, lookup by type, the lock, version text and the no-ops.
#include "Pixolet/framework/component_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Pixolet/framework/arena.h"
#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/noop.h"
#include "Pixolet/framework/version.h"
#include "platform/kernel/kernel.h"

namespace {

// A component kind of the tests: remembers its id.
struct TestComponent {
  // Keep this member first: TestRelease and TestGetId cast the ComponentObject pointer straight
  // back to TestComponent, which works only while both share one address.
  ComponentObject object;
  uint32_t id;
  // The function table lives inside the component, so object.table points into the same heap block
  // and both end with the same delete.
  ComponentInterface table;
};

ResultCode TestOpen(ComponentObject*, void*) { return kResultOk; }
// Release deletes at once, with no reference count. Whoever receives an object from CreateTest
// must release it exactly once and must not touch the object or its table afterwards.
ResultCode TestRelease(ComponentObject* self) {
  delete reinterpret_cast<TestComponent*>(self);
  return kResultOk;
}
ResultCode TestGetId(ComponentObject* self, uint32_t* id) {
  if (!id) return kResultBadArgument;
  *id = reinterpret_cast<TestComponent*>(self)->id;
  return kResultOk;
}
ResultCode TestGetVersion(ComponentObject*, uint32_t*, uint32_t*, uint32_t*, WCHAR*, uint32_t) { return kResultOk; }

// A creator receives just the manager and the out pointer, never the id it was registered under,
// so the id is fixed at compile time. CreateTest<0x42> builds a component that reports 0x42
// whatever id the table holds for it.
template <uint32_t kId>
ResultCode CreateTest(ComponentManager* manager, ComponentObject** out) {
  if (!manager || !out) return kResultBadArgument;
  auto* c = new TestComponent{};
  c->id = kId;
  c->table = {TestOpen, TestRelease, TestGetId, TestGetVersion};
  // The table pointer must refer to the copy in the heap object. A pointer to a local table would
  // dangle as soon as this function returns.
  c->object.table = &c->table;
  *out = &c->object;
  return kResultOk;
}

// It fails without writing to the out pointer. Tests use it where no object is needed, or where
// kResultNoMemory has to show that this creator ran.
ResultCode CreateFailing(ComponentManager*, ComponentObject**) { return kResultNoMemory; }

// The built-in codec registrations, as the library's start-up makes them.
struct Registration {
  uint32_t id, mainType, subType, priority;
};
// The order here differs from id order, so a sorted table after registration proves that the
// manager did the sorting. The priorities are all 3, which turns a lookup among these entries into
// a question of ties.
constexpr Registration kBuiltInCodecs[] = {
    {kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 3},
    {kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, 3},
    {kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3},
    {kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3},
    {kComponentJpegTransformer, kMainTypeTransformer, kSubTypeJpeg, 3},
};

class ComponentManagerTest : public ::testing::Test {
 protected:
  // The null first argument is the pool, so these managers run without an arena. Each test gets a
  // fresh manager that already holds the plug-in loader entry, hence counters in the tests start
  // from 1.
  void SetUp() override { ASSERT_EQ(ComponentManager_Create(nullptr, &m_), kResultOk); }
  void TearDown() override { EXPECT_EQ(ComponentManager_Destroy(m_), kResultOk); }

  // The creator is CreateTest<0>, so components made from these entries report id 0 rather than
  // r.id. Tests that check a component's own id call ComponentManager_Register directly.
  ResultCode Register(const Registration& r) {
    return ComponentManager_Register(m_, r.id, r.mainType, r.subType, r.priority, CreateTest<0>);
  }
  // A failing ASSERT leaves this helper but not the test that called it, so the test would go on
  // with a partly filled table.
  void RegisterBuiltIns() {
    for (const Registration& r : kBuiltInCodecs) ASSERT_EQ(Register(r), kResultOk);
  }
  // Reads the manager's entries directly and without the lock, in table order. The result includes
  // the plug-in loader that creation registers.
  std::vector<uint32_t> TableIds() const {
    std::vector<uint32_t> ids;
    const auto* e = static_cast<const ComponentEntry*>(m_->components->data);
    // lastIndex is the index of the last entry, not a count, so the bound is inclusive. With -1
    // for an empty table the loop does not run.
    for (int32_t i = 0; i <= m_->components->lastIndex; ++i) ids.push_back(e[i].id);
    return ids;
  }
  // The buffer starts as zeros and trailing zeros are cut off, which leaves the ids that were
  // found. With capacity 5 and two matches, {a, b, 0, 0, 0} becomes {a, b}. An id of 0 at the end
  // would be lost, and capacity must not be negative because it is cast to size_t.
  std::vector<uint32_t> Lookup(ComponentType type, int32_t capacity = 5) {
    std::vector<uint32_t> ids(static_cast<size_t>(capacity), 0);
    EXPECT_EQ(ComponentLookup_FindByType(m_, type, ids.data(), capacity), kResultOk);
    while (!ids.empty() && ids.back() == 0) ids.pop_back();
    return ids;
  }

  ComponentManager* m_ = nullptr;
};

TEST_F(ComponentManagerTest, StartsWithThePluginLoaderRegistered) {
  EXPECT_EQ(m_->lockWaitMs, 5u);
  EXPECT_EQ(m_->pluginLoader, nullptr);
  ASSERT_EQ(m_->components->lastIndex, 0);
  const auto& e = static_cast<const ComponentEntry*>(m_->components->data)[0];
  EXPECT_EQ(e.id, kComponentPluginLoader);
  EXPECT_EQ(e.mainType, kMainTypePluginLoader);
  EXPECT_EQ(e.subType, kSubTypePluginLoader);
  EXPECT_EQ(e.priority, 3u);
  // The loader took sequence number 0 and moved the counter to 1, so the next registration gets 1.
  EXPECT_EQ(e.sequence, 0u);
  EXPECT_EQ(m_->registrationCounter, 1u);
}

TEST_F(ComponentManagerTest, TableStaysSortedByUnsignedId) {
  struct Case {
    std::vector<uint32_t> registered;
    std::vector<uint32_t> table;
  };
  ASSERT_EQ(Register({kComponentViewSession, 0, 0, 0}), kResultOk);
  ASSERT_EQ(Register({kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 3}), kResultOk);
  EXPECT_EQ(TableIds(), (std::vector<uint32_t>{kComponentPluginLoader, kComponentJpegDecoder, kComponentViewSession}));
  ASSERT_EQ(Register({0x10, 0, 0, 0}), kResultOk);
  // This value separates unsigned from signed ordering: read as signed it would be -1 and sort
  // before 0x10, while the table must put it last.
  ASSERT_EQ(Register({0xFFFFFFFFu, 0, 0, 0}), kResultOk);
  ASSERT_EQ(Register({0x7FFFFFFF, 0, 0, 0}), kResultOk);
  EXPECT_EQ(TableIds(), (std::vector<uint32_t>{0x10, 0x7FFFFFFF, kComponentPluginLoader, kComponentJpegDecoder,
                                               kComponentViewSession, 0xFFFFFFFFu}));
  // Sequence numbers follow the order of registration, not the table's.
  const auto* e = static_cast<const ComponentEntry*>(m_->components->data);
  // Counting the loader as 0, the registrations got 1 for the view session, 2 for the JPEG
  // decoder, 3 for 0x10, 4 for 0xFFFFFFFF and 5 for 0x7FFFFFFF. Table slots 0, 4 and 5 hold 0x10,
  // the view session and 0xFFFFFFFF, hence 3, 1 and 4.
  EXPECT_EQ(e[0].sequence, 3u);
  EXPECT_EQ(e[4].sequence, 1u);
  EXPECT_EQ(e[5].sequence, 4u);
}

TEST_F(ComponentManagerTest, SystemRegistrationsEnumerateInIdOrder) {
  RegisterBuiltIns();
  // The camera session is registered first of these three but must come out last, so registration
  // order cannot explain the expected table.
  for (uint32_t id : {kComponentCameraSession, kComponentViewSession, kComponentConvertSession})
    ASSERT_EQ(Register({id, 0, 0, 0}), kResultOk);
  EXPECT_EQ(TableIds(), (std::vector<uint32_t>{kComponentPluginLoader, kComponentIjgDecoder, kComponentJpegDecoder,
                                               kComponentJpegTransformer, kComponentIjgEncoder, kComponentJpegEncoder,
                                               kComponentViewSession, kComponentConvertSession,
                                               kComponentCameraSession}));
}

TEST_F(ComponentManagerTest, DuplicateIsRefusedAndLeavesCounterAndTable) {
  ASSERT_EQ(Register({0x1234, kMainTypeDecoder, 1, 7}), kResultOk);
  const uint32_t counter = m_->registrationCounter;
  // Types, priority and creator all differ from the first registration, so the id alone decides
  // what counts as a duplicate.
  EXPECT_EQ(ComponentManager_Register(m_, 0x1234, kMainTypeEncoder, 2, 9, CreateFailing), kResultDuplicate);
  EXPECT_EQ(m_->registrationCounter, counter);
  EXPECT_EQ(TableIds(), (std::vector<uint32_t>{0x1234, kComponentPluginLoader}));
  ComponentObject* object = nullptr;
  // The refused creator would have answered kResultNoMemory, so success here shows that the first
  // one is still in place.
  EXPECT_EQ(ComponentManager_CreateComponent(m_, 0x1234, &object), kResultOk);  // the first creator stays
  ASSERT_NE(object, nullptr);
  object->table->Release(object);
}

TEST_F(ComponentManagerTest, RegisterRefusesNullArguments) {
  EXPECT_EQ(ComponentManager_Register(nullptr, 1, 0, 0, 0, CreateFailing), kResultBadArgument);
  EXPECT_EQ(ComponentManager_Register(m_, 1, 0, 0, 0, nullptr), kResultBadArgument);
  // The counter still has its value from creation, so a refused call uses up no sequence number.
  EXPECT_EQ(m_->registrationCounter, 1u);
}

TEST_F(ComponentManagerTest, CreateComponentAnswersTheCreatorsResult) {
  ASSERT_EQ(ComponentManager_Register(m_, 0x42, 0, 0, 0, CreateTest<0x42>), kResultOk);
  ASSERT_EQ(ComponentManager_Register(m_, 0x43, 0, 0, 0, CreateFailing), kResultOk);
  ComponentObject* object = nullptr;
  ASSERT_EQ(ComponentManager_CreateComponent(m_, 0x42, &object), kResultOk);
  uint32_t id = 0;
  EXPECT_EQ(object->table->GetComponentId(object, &id), kResultOk);
  EXPECT_EQ(id, 0x42u);
  EXPECT_EQ(object->table->Release(object), kResultOk);
  // The creator's own error code comes through unchanged. From here on the object variable serves
  // just as an argument and is not dereferenced, since its component was released above.
  EXPECT_EQ(ComponentManager_CreateComponent(m_, 0x43, &object), kResultNoMemory);
  EXPECT_EQ(ComponentManager_CreateComponent(nullptr, 0x42, &object), kResultBadArgument);
  EXPECT_EQ(ComponentManager_CreateComponent(m_, 0x42, nullptr), kResultBadArgument);
}

// The test device has no plug-in key: the first miss leaves an unopened
// loader in the manager, and every miss answers 1.
TEST_F(ComponentManagerTest, UnknownIdWithoutPluginRegistryAnswersNotFound) {
  // The pointer starts as a non-null dummy, so the null check below proves that a failed creation
  // clears it.
  ComponentObject* object = reinterpret_cast<ComponentObject*>(1);
  EXPECT_EQ(ComponentManager_CreateComponent(m_, 0x12345678, &object), kResultFailed);
  EXPECT_EQ(object, nullptr);
  ASSERT_NE(m_->pluginLoader, nullptr);
  // The pointer is kept to show that a second miss reuses the same loader instead of making
  // another.
  ComponentObject* loader = m_->pluginLoader;
  EXPECT_EQ(ComponentManager_CreateComponent(m_, 0x12345678, &object), kResultFailed);
  EXPECT_EQ(m_->pluginLoader, loader);
}

TEST_F(ComponentManagerTest, Properties) {
  const uint32_t four = 0x01020304;
  ASSERT_EQ(ComponentManager_SetProperty(m_, 0x90800000u, &four, 4), kResultOk);

  struct GetCase {
    uint32_t id;
    int32_t bufferSize;
    ResultCode rc;
  };
  // The stored value has 4 bytes. Sizes 4 and 8 are enough, size 2 is refused, and id 0x1 was
  // never set, which gives a different code from a short buffer.
  for (const GetCase& c : {GetCase{0x90800000u, 4, kResultOk}, GetCase{0x90800000u, 8, kResultOk},
                           GetCase{0x90800000u, 2, kResultBufferTooSmall}, GetCase{0x1, 4, kResultFailed}}) {
    unsigned char buffer[8];
    // The 0xEE fill makes untouched bytes visible: after success byte 4 must still hold it, after
    // failure byte 0 must.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(ComponentManager_GetProperty(m_, c.id, buffer, c.bufferSize), c.rc) << c.bufferSize;
    if (c.rc == kResultOk) {
      EXPECT_EQ(std::memcmp(buffer, &four, 4), 0);
      EXPECT_EQ(buffer[4], 0xEE);  // only the stored length is copied
    } else {
      EXPECT_EQ(buffer[0], 0xEE);  // nothing copied
    }
  }

  struct SetCase {
    const void* data;
    int32_t length;
    ResultCode rc;
  };
  // Zero and negative lengths are refused even with valid data, and null data is refused even with
  // a valid length.
  for (const SetCase& c : {SetCase{&four, 0, kResultBadArgument}, SetCase{&four, -4, kResultBadArgument},
                           SetCase{nullptr, 4, kResultBadArgument}}) {
    EXPECT_EQ(ComponentManager_SetProperty(m_, 0x77, c.data, c.length), c.rc);
  }
  uint32_t out = 0;
  // The buffer and size are valid, so kResultFailed means the id is unknown: none of the refused
  // calls above left a record behind.
  EXPECT_EQ(ComponentManager_GetProperty(m_, 0x77, &out, 4), kResultFailed);
  EXPECT_EQ(ComponentManager_GetProperty(nullptr, 0x77, &out, 4), kResultBadArgument);
  EXPECT_EQ(ComponentManager_GetProperty(m_, 0x77, nullptr, 4), kResultBadArgument);
}

TEST_F(ComponentManagerTest, SettingAgainReplacesTheValueWithItsLength) {
  const char longer[] = "0123456789";
  const char shorter[] = "abc";
  char buffer[16] = {};
  ASSERT_EQ(ComponentManager_SetProperty(m_, 5, longer, 10), kResultOk);
  ASSERT_EQ(ComponentManager_SetProperty(m_, 5, shorter, 3), kResultOk);
  // A buffer of the new length suffices and nothing of the old value follows.
  EXPECT_EQ(ComponentManager_GetProperty(m_, 5, buffer, 3), kResultOk);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The stored value is three bytes without a terminator. Clearing the buffer first supplies the
  // zero that ends the string below, and bytes left from the longer value would show up after
  // "abc".
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(ComponentManager_GetProperty(m_, 5, buffer, 16), kResultOk);
  EXPECT_EQ(std::string(buffer), "abc");
  // This value is longer than both earlier ones, so replacement has to work for growth as well as
  // for shrinking. The reads with 14 and 15 bytes pin the new length exactly.
  ASSERT_EQ(ComponentManager_SetProperty(m_, 5, "0123456789ABCDE", 15), kResultOk);
  EXPECT_EQ(ComponentManager_GetProperty(m_, 5, buffer, 14), kResultBufferTooSmall);
  EXPECT_EQ(ComponentManager_GetProperty(m_, 5, buffer, 15), kResultOk);
  EXPECT_EQ(std::string(buffer, 15), "0123456789ABCDE");
  // lastIndex 0 means a single record, although the property was set three times.
  EXPECT_EQ(m_->properties->lastIndex, 0);  // still one record for the id
}

TEST_F(ComponentManagerTest, PointerPropertiesCheckTheirSize) {
  int target = 0;
  EXPECT_EQ(ComponentManager_GetAllocator(m_), nullptr);
  ASSERT_EQ(ComponentManager_SetPointerProperty(m_, kPropertyEngine, &target), kResultOk);
  void* value = nullptr;
  EXPECT_EQ(ComponentManager_GetPointerProperty(m_, kPropertyEngine, &value), kResultOk);
  EXPECT_EQ(value, &target);
  // A 4-byte value is not a pointer on this host.
  const uint32_t word = 0x1000;
  // Setting accepts any length, because properties are stored as plain bytes. The size is checked
  // when the value is read as a pointer.
  ASSERT_EQ(ComponentManager_SetProperty(m_, kPropertyAllocator, &word, 4), kResultOk);
  EXPECT_EQ(ComponentManager_GetPointerProperty(m_, kPropertyAllocator, &value), kResultBadArgument);
  // GetAllocator has no result code to return, so a value of the wrong size looks the same as a
  // missing one: null.
  EXPECT_EQ(ComponentManager_GetAllocator(m_), nullptr);
  // An id that was never set answers kResultFailed, unlike the kResultBadArgument for a value of
  // the wrong size.
  EXPECT_EQ(ComponentManager_GetPointerProperty(m_, 0x999, &value), kResultFailed);
}

TEST_F(ComponentManagerTest, LookupByTypeOrdersByPriorityWithTheSortsTies) {
  RegisterBuiltIns();
  struct Case {
    ComponentType type;
    int32_t capacity;
    std::vector<uint32_t> ids;
  };
  for (const Case& c : {
           // Both encoders have priority 3, and the table lists the IJG one first, yet the lookup
           // puts the other first. The case with capacity 1 also returns kComponentJpegEncoder, so
           // sorting comes before cutting to the capacity. No match at all, as for GIF, is still
           // kResultOk.
           Case{kMainTypeEncoder | kSubTypeJpeg, 5, {kComponentJpegEncoder, kComponentIjgEncoder}},
           Case{kMainTypeDecoder | kSubTypeJpeg, 5, {kComponentJpegDecoder, kComponentIjgDecoder}},
           Case{kMainTypeTransformer | kSubTypeJpeg, 4, {kComponentJpegTransformer}},
           Case{kMainTypeEncoder | kSubTypeJpeg, 1, {kComponentJpegEncoder}},
           Case{kMainTypeEncoder | kSubTypeGif, 5, {}},
           // Bits between the main and the sub type take no part.
           Case{kMainTypeEncoder | 0x00FF0000u | kSubTypeJpeg, 5, {kComponentJpegEncoder, kComponentIjgEncoder}},
       }) {
    EXPECT_EQ(Lookup(c.type, c.capacity), c.ids) << std::hex << c.type;
  }
  EXPECT_EQ(ComponentLookup_FindByType(nullptr, kMainTypeEncoder | kSubTypeJpeg, nullptr, 0), kResultBadArgument);
  EXPECT_EQ(ComponentLookup_FindByType(m_, kMainTypeEncoder | kSubTypeJpeg, nullptr, 5), kResultBadArgument);
}

TEST_F(ComponentManagerTest, LookupTiesOfThree) {
  struct Case {
    std::vector<uint32_t> priorities;  // in enumeration (id) order
    std::vector<uint32_t> ids;         // ids are 0x100 + enumeration index
  };
  for (const Case& c : {
           // The order of ties is a property of the sort and follows no simple rule: {1, 1, 0}
           // keeps the two equal entries in id order, while {3, 3, 3} comes out reversed. The last
           // case needs unsigned comparison, since as signed numbers 1 would beat both others.
           Case{{1, 1, 0}, {0x100, 0x101, 0x102}},
           Case{{3, 3, 3}, {0x102, 0x101, 0x100}},
           Case{{0, 5, 2}, {0x101, 0x102, 0x100}},
           Case{{0xFFFFFFFFu, 1, 0x80000000u}, {0x100, 0x102, 0x101}},
       }) {
    // Each case needs its own manager, because the ids start at 0x100 every time and would be
    // refused as duplicates in a shared one.
    ComponentManager* m = nullptr;
    ASSERT_EQ(ComponentManager_Create(nullptr, &m), kResultOk);
    for (uint32_t i = 0; i < c.priorities.size(); ++i)
      ASSERT_EQ(ComponentManager_Register(m, 0x100 + i, kMainTypeDecoder, kSubTypePng, c.priorities[i], CreateFailing),
                kResultOk);
    uint32_t ids[5] = {};
    EXPECT_EQ(ComponentLookup_FindByType(m, kMainTypeDecoder | kSubTypePng, ids, 5), kResultOk);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + c.ids.size()), c.ids);
    // The slot after the last match must still be zero. This read stays inside the five slots
    // because each case expects three ids.
    EXPECT_EQ(ids[c.ids.size()], 0u);
    ComponentManager_Destroy(m);
  }
}

TEST_F(ComponentManagerTest, LookupConsidersTheFirstFiveMatchesOnly) {
  // The sixth match has the highest priority but is never kept.
  for (uint32_t i = 0; i < 6; ++i)
    ASSERT_EQ(ComponentManager_Register(m_, 0x200 + i, kMainTypeDecoder, kSubTypeBmp, i == 5 ? 9 : i, CreateFailing),
              kResultOk);
  // The matches have priorities 0, 1, 2, 3, 4 and 9 in id order. The first five are collected and
  // then sorted downwards, so 0x204 with priority 4 leads and 0x205 with 9 is missing.
  EXPECT_EQ(Lookup(kMainTypeDecoder | kSubTypeBmp), (std::vector<uint32_t>{0x204, 0x203, 0x202, 0x201, 0x200}));
}

TEST_F(ComponentManagerTest, EnumerationHandsOutTheTableThenEnds) {
  RegisterBuiltIns();
  ComponentIterator* it = nullptr;
  ASSERT_EQ(ComponentManager_BeginEnum(m_, &it), kResultOk);
  std::vector<uint32_t> ids;
  ComponentInfo info{};
  // Declared outside the loop so that the code which ended the enumeration can be checked
  // afterwards.
  ResultCode rc;
  while ((rc = ComponentManager_Next(m_, it, &info)) == kResultOk) ids.push_back(info.id);
  // The loader exists but found no registry key: its enumeration ends it.
  EXPECT_EQ(rc, kResultFailed);
  // The enumeration yields the same ids in the same order as the table, with the loader's own
  // entry among them.
  EXPECT_EQ(ids, TableIds());
  EXPECT_EQ(ComponentManager_Next(m_, nullptr, &info), kResultBadArgument);
  EXPECT_EQ(ComponentManager_EndEnum(m_, it), kResultOk);
  EXPECT_EQ(ComponentManager_EndEnum(m_, nullptr), kResultBadArgument);
}

// Components take their allocator from property 0x80000001. With an arena
// too small for the loader, no loader can be made: the enumeration has no
// loader part and ends with 5.
TEST_F(ComponentManagerTest, EnumerationWithoutLoaderEndsWithFive) {
  alignas(16) unsigned char region[64];
  void* tiny = Arena_Prepare(region, sizeof region);
  // This changes the allocator for components. The manager itself was created in SetUp with a null
  // pool.
  ASSERT_EQ(ComponentManager_SetPointerProperty(m_, kPropertyAllocator, tiny), kResultOk);
  ComponentIterator* it = nullptr;
  ASSERT_EQ(ComponentManager_BeginEnum(m_, &it), kResultOk);
  // A loader that cannot be made does not fail BeginEnum, and the registered entries can still be
  // walked.
  EXPECT_EQ(m_->pluginLoader, nullptr);
  ComponentInfo info{};
  EXPECT_EQ(ComponentManager_Next(m_, it, &info), kResultOk);
  EXPECT_EQ(info.id, kComponentPluginLoader);
  // kResultDuplicate is the 5 named above. It differs from the kResultFailed that ends an
  // enumeration when a loader exists but finds no registry key.
  EXPECT_EQ(ComponentManager_Next(m_, it, &info), kResultDuplicate);
  ComponentManager_EndEnum(m_, it);
}

TEST_F(ComponentManagerTest, HeldLockMakesUpdatesFailAndChangeNothing) {
  ASSERT_EQ(ComponentManager_Register(m_, 0x42, 0, 0, 0, CreateTest<0x42>), kResultOk);
  // Someone else holds the lock: take it as the manager does.
  ASSERT_EQ(WaitForSingleObject(m_->lock, 0), WAIT_OBJECT_0);
  const uint32_t value = 1;
  ComponentObject* object = nullptr;
  // The test holds the lock on this same thread, so the call can succeed only if the lock let its
  // holder in again. It does not, and the call gives up instead of waiting for good.
  EXPECT_EQ(ComponentManager_Register(m_, 0x43, 0, 0, 0, CreateTest<0x43>), kResultFailed);
  EXPECT_EQ(ComponentManager_SetProperty(m_, 0x9, &value, 4), kResultFailed);
  // Id 0x42 is registered, so this failure comes from the lock and not from a miss. The null
  // pluginLoader below confirms that the call did not go on to search for plug-ins.
  EXPECT_EQ(ComponentManager_CreateComponent(m_, 0x42, &object), kResultFailed);
  // The two counted registrations are the loader and 0x42; the refused 0x43 added nothing.
  EXPECT_EQ(m_->registrationCounter, 2u);
  EXPECT_EQ(m_->properties->lastIndex, -1);
  EXPECT_EQ(m_->pluginLoader, nullptr);
  ASSERT_TRUE(SetEvent(m_->lock));
  EXPECT_EQ(ComponentManager_Register(m_, 0x43, 0, 0, 0, CreateTest<0x43>), kResultOk);
  // Each operation gave the lock back.
  EXPECT_EQ(WaitForSingleObject(m_->lock, 0), WAIT_OBJECT_0);
  // The successful wait above took the lock once more, so it is handed back before TearDown
  // destroys the manager.
  SetEvent(m_->lock);
}

// Everything the manager takes from its pool goes back to it.
TEST(ComponentManagerPool, DestroyReturnsEveryBlockToThePool) {
  alignas(16) static unsigned char region[16384];
  void* pool = Arena_Prepare(region, sizeof region);
  ComponentManager* m = nullptr;
  ASSERT_EQ(ComponentManager_Create(pool, &m), kResultOk);
  // Forty entries push the table through growth, so blocks it has outgrown must return to the pool
  // as well as the final one.
  for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(ComponentManager_Register(m, i, 0, 0, 0, CreateFailing), kResultOk);
  const char value[] = "property";
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(ComponentManager_SetProperty(m, i, value, sizeof value), kResultOk);
  ComponentIterator* it = nullptr;
  ASSERT_EQ(ComponentManager_BeginEnum(m, &it), kResultOk);
  // The iterator has to be ended before the manager is destroyed, or its block could keep the pool
  // from being whole again.
  ComponentManager_EndEnum(m, it);
  EXPECT_EQ(ComponentManager_Destroy(m), kResultOk);
  // A request for the whole region less two headers can be met only if no block is still in use
  // and the free space is in one piece.
  EXPECT_NE(Arena_Alloc(pool, sizeof region - 2 * kArenaHeaderBytes), nullptr);
}

// A pool that holds the record and the empty tables but not the first
// table growth: the loader cannot be registered, and creation fails whole.
TEST(ComponentManagerPool, CreateFailsWhenTheLoaderCannotBeRegistered) {
  for (size_t bytes : {size_t{64}, size_t{160}, size_t{256}}) {
    std::vector<unsigned char> region(bytes + 16);
    void* pool = Arena_Prepare(region.data(), region.size());
    ASSERT_NE(pool, nullptr);
    // A non-null dummy again, to prove that failed creation writes null to the out pointer.
    ComponentManager* m = reinterpret_cast<ComponentManager*>(1);
    EXPECT_EQ(ComponentManager_Create(pool, &m), kResultNoMemory) << bytes;
    EXPECT_EQ(m, nullptr);
    // Asking for nearly the full size shows that the blocks taken before the failure were given
    // back. This runs for each of the three pool sizes.
    EXPECT_NE(Arena_Alloc(pool, static_cast<int32_t>(bytes - kArenaHeaderBytes)), nullptr) << bytes;
  }
  EXPECT_EQ(ComponentManager_Create(nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(ComponentManager_Destroy(nullptr), kResultBadArgument);
}

TEST(VersionFormat, Cases) {
  struct Case {
    const char16_t* text;
    uint32_t bufferChars;
    ResultCode rc;
    std::u16string result;
  };
  for (const Case& c : {
           // The numbers and the dot take 6 characters and the date 11, so 18 units hold all 17
           // and the terminator, while 17 units lose the last digit. With 6 units the dot goes
           // too, as it does when the text is empty. The numbers are never cut: below 6 units the
           // call fails.
           Case{u"Aug  3 2006", 64, kResultOk, u"1.5 0.Aug  3 2006"},
           Case{u"Aug  3 2006", 18, kResultOk, u"1.5 0.Aug  3 2006"},
           Case{u"Aug  3 2006", 17, kResultOk, u"1.5 0.Aug  3 200"},
           Case{u"Aug  3 2006", 10, kResultOk, u"1.5 0.Aug"},
           Case{u"Aug  3 2006", 7, kResultOk, u"1.5 0."},
           Case{u"Aug  3 2006", 6, kResultOk, u"1.5 0"},
           Case{u"", 64, kResultOk, u"1.5 0"},
           Case{u"", 6, kResultOk, u"1.5 0"},
           Case{u"Aug  3 2006", 5, kResultBufferTooSmall, u""},
           Case{u"Aug  3 2006", 2, kResultBufferTooSmall, u""},
           Case{u"Aug  3 2006", 1, kResultBufferTooSmall, u""},
       }) {
    WCHAR buffer[65];  // one beyond the largest bufferChars, to catch overruns
    // The buffer holds no zero at first, so an empty string after kResultBufferTooSmall shows that
    // a terminator was written at the start.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(Version_Format(1, 5, 0, c.text, buffer, c.bufferChars), c.rc) << c.bufferChars;
    EXPECT_EQ(std::u16string(buffer), c.result) << c.bufferChars;
    // Index bufferChars is the first unit beyond the size the function was told, so the marker
    // there must survive.
    EXPECT_EQ(buffer[c.bufferChars], u'#') << "wrote past the buffer at " << c.bufferChars;
  }
  WCHAR buffer[64];
  // The largest 32-bit value must print as unsigned with all ten digits, and the third number
  // follows a space rather than a dot.
  ASSERT_EQ(Version_Format(4294967295u, 0, 1234567890u, u"x", buffer, 64), kResultOk);
  EXPECT_EQ(std::u16string(buffer), u"4294967295.0 1234567890.x");
  // Null text is an error, whereas empty text was accepted above.
  EXPECT_EQ(Version_Format(1, 5, 0, nullptr, buffer, 64), kResultBadArgument);
  EXPECT_EQ(Version_Format(1, 5, 0, u"x", nullptr, 64), kResultBadArgument);
  // A size of 0 counts as a bad argument, while sizes 1 to 5 are reported as too small, because
  // they at least have room for a terminator.
  EXPECT_EQ(Version_Format(1, 5, 0, u"x", buffer, 0), kResultBadArgument);
}

TEST(Noop, AnswersFirstArgumentOrZero) {
  EXPECT_EQ(Noop(7), 7);
  // Extra arguments are ignored, and a negative first argument comes back unchanged.
  EXPECT_EQ(Noop(-3, 1, 2), -3);
  EXPECT_EQ(ImxSession_Succeed(), 0);
  // The answer stays 0 whatever the number and types of the arguments, so a non-zero first
  // argument is not passed through as Noop does.
  EXPECT_EQ(ImxSession_Succeed(1, "x", 3.0), 0);
}

}  // namespace
