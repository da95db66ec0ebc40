// What the test modules hold, for the tests that read them.
#pragma once

#include "platform/base/types.h"

namespace restest {

constexpr char16_t kModule[] = u"restest.dll";
constexpr char16_t kDamagedModule[] = u"restest_damaged.dll";

// Colours of the icon pictures of restest.dll.
constexpr DWORD kClear = 0x00000000;
constexpr DWORD kInk = 0xFF202830;
constexpr DWORD kPaper = 0xFFC0C8D0;
constexpr DWORD kRed = 0xFFE02020;

}  // namespace restest

namespace restest {

// How restest_damaged.dll damages its table (RestestDamaged_Use). Intact,
// it holds string block 1 (text 0 "A", text 1 cut short) and a menu 1
// whose template ends after its header.
enum Damage : int {
  kIntact,
  kNoTable,
  kBadMagic,
  kNewerVersion,
  kTooManyEntries,
  kEntriesMissing,
  kDataMissing,
  kEntryPastData,
  kEntrySizeWraps,
  kEntryMisaligned,
};

typedef void (*UseDamageFn)(int damage);

}  // namespace restest
