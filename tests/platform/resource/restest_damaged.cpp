// A module whose resource table is damaged as the test asks, to show that
// the loader checks a table before it reads through it.
#include <cstring>
#include <vector>

#include "platform/resource/resource_format.h"
#include "tests/platform/resource/restest_ids.h"

namespace {

constexpr WORD kTextBlock = 1;
constexpr WORD kMenu = 1;

struct Table {
  std::vector<DWORD> storage;  // the data block, DWORD-aligned
  std::vector<pl::ResourceEntry> entries;
  pl::ResourceDirectory dir{};
  int damage = restest::kIntact;
};

Table& TheTable() {
  static Table t;
  return t;
}

void Build(Table& t) {
  // String block 1: text 0 is "A"; text 1 claims 500 units, 2 follow.
  const WORD block[] = {1, u'A', 500, u'x', u'y'};
  // A menu template that ends after its header.
  const WORD menu[] = {0, 0};
  const DWORD blockBytes = sizeof block;
  const DWORD menuOffset = (blockBytes + 3) / 4 * 4;
  t.storage.assign((menuOffset + sizeof menu + 3) / 4, 0);
  BYTE* data = reinterpret_cast<BYTE*>(t.storage.data());
  std::memcpy(data, block, sizeof block);
  std::memcpy(data + menuOffset, menu, sizeof menu);
  t.entries = {{pl::kResString, kTextBlock, 0, blockBytes}, {pl::kResMenu, kMenu, menuOffset, sizeof menu}};
  t.dir = {pl::kResourceMagic,
           pl::kResourceVersion,
           static_cast<DWORD>(t.entries.size()),
           static_cast<DWORD>(t.storage.size() * sizeof(DWORD)),
           t.entries.data(),
           data};
}

void Damage(Table& t, int damage) {
  pl::ResourceEntry& last = t.entries.back();
  switch (damage) {
    case restest::kBadMagic:
      t.dir.magic ^= 1;
      break;
    case restest::kNewerVersion:
      t.dir.version += 1;
      break;
    case restest::kTooManyEntries:
      t.dir.entryCount = 0x7FFFFFFF;
      break;
    case restest::kEntriesMissing:
      t.dir.entries = nullptr;
      break;
    case restest::kDataMissing:
      t.dir.data = nullptr;
      break;
    case restest::kEntryPastData:
      last.offset = t.dir.dataSize + 4;
      break;
    case restest::kEntrySizeWraps:
      last.size = 0xFFFFFFFFu - last.offset + 8;
      break;
    case restest::kEntryMisaligned:
      last.offset += 2;
      last.size -= 2;
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" void RestestDamaged_Use(int damage) {
  Table& t = TheTable();
  Build(t);
  Damage(t, damage);
  t.damage = damage;
}

extern "C" const pl::ResourceDirectory* PlResourceDirectory() {
  Table& t = TheTable();
  if (t.entries.empty()) Build(t);
  return t.damage == restest::kNoTable ? nullptr : &t.dir;
}
