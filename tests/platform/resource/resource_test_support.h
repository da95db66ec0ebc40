// Helpers of the resource tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/resource/resource.h"
#include "platform/resource/resource_dir.h"

namespace restest {

// Little-endian bytes of a hand-made (often damaged) resource.
struct Bytes {
  std::vector<BYTE> v;
  void Word(unsigned w) {
    v.push_back(static_cast<BYTE>(w & 0xFF));
    v.push_back(static_cast<BYTE>((w >> 8) & 0xFF));
  }
  void Dword(DWORD d) {
    Word(d & 0xFFFF);
    Word(d >> 16);
  }
  void Units(std::u16string_view s) {
    for (char16_t c : s) Word(c);
  }
  void Sz(std::u16string_view s) {
    Units(s);
    Word(0);
  }
  void Align(size_t n) {
    while (v.size() % n) v.push_back(0);
  }
};

// A menu as text, for whole-structure comparisons: items joined by ", ",
// a command as "text:id", a separator as "-", a popup as "text{items}",
// followed by " checked", " radio", " grayed", " disabled" as they apply.
std::string Describe(HMENU menu);

// The bytes of a resource of `module`; empty when it is missing.
pl::ResourceBytes ResourceOf(HMODULE module, LPCWSTR name, LPCWSTR type);

// Loads restest.dll for each test and frees it after.
class ResourceModule : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  HMODULE module_ = nullptr;
};

}  // namespace restest
