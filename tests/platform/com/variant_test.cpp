// BSTR and VARIANT: lengths, copies that own what they hold, and the types
// this device does not keep in a VARIANT.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"
#include "platform/com/com_devctl.h"

namespace {

// Counts references; lives on the stack.
struct CountingUnknown : IUnknown {
  // One stands for the test's own reference, so a balanced copy and clear must bring the count
  // back to one.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release only counts down and deletes nothing, because a stack object must not be freed.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// Takes the length from the BSTR itself; building the string from the bare pointer would stop at
// the first NUL, turning "a\0b" into "a".
std::u16string Text(BSTR s) { return std::u16string(s, SysStringLen(s)); }

TEST(Bstr, KnowsItsLengthIncludingEmbeddedNuls) {
  BSTR plain = SysAllocString(u"abc");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(SysStringLen(plain), 3u);
  EXPECT_EQ(SysStringByteLen(plain), 6u);
  // The terminator lies past the counted length: index 3 of a 3-character string.
  EXPECT_EQ(plain[3], 0);
  BSTR withNul = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(Text(withNul), std::u16string(u"a\0b", 3));
  BSTR zeroed = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(Text(zeroed), std::u16string(2, u'\0'));
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(plain);
  SysFreeString(withNul);
  SysFreeString(zeroed);
  SysFreeString(nullptr);
}

TEST(Variant, CopyDuplicatesAStringAndClearsTheTarget) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocStringLen(u"x\0y", 3);
  VARIANT dest;
  VariantInit(&dest);
  dest.vt = VT_BSTR;
  dest.bstrVal = SysAllocString(u"old");  // freed by the copy, or ASan reports a leak
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_BSTR);
  // Two separate pointers are needed because each variant frees its own string; a shared one would
  // be freed twice.
  EXPECT_NE(dest.bstrVal, src.bstrVal);
  EXPECT_EQ(Text(dest.bstrVal), Text(src.bstrVal));
  EXPECT_EQ(VariantClear(&src), S_OK);
  EXPECT_EQ(src.vt, VT_EMPTY);
  EXPECT_EQ(Text(dest.bstrVal), std::u16string(u"x\0y", 3));  // still its own
  EXPECT_EQ(VariantClear(&dest), S_OK);
}

TEST(Variant, CopyAndClearCountReferencesOnInterfaces) {
  CountingUnknown object;
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_UNKNOWN;
  // The pointer is stored without AddRef, so src is not cleared in this test: that would drop a
  // reference nobody took. The count runs 1, then 2 after the copy, then 1 after clearing dest.
  src.punkVal = &object;
  VARIANT dest;
  VariantInit(&dest);
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(VariantClear(&dest), S_OK);
  EXPECT_EQ(object.refs, 1u);
  // What a VT_BYREF variant points to is not its own.
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_UNKNOWN;
  byRef.byref = &src.punkVal;
  // With VT_BYREF the copy takes over the address alone, so neither it nor the later clear touches
  // the object's count.
  ASSERT_EQ(VariantCopy(&dest, &byRef), S_OK);
  EXPECT_EQ(dest.byref, &src.punkVal);
  EXPECT_EQ(VariantClear(&dest), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST(Variant, CopyOutOfMemoryLeavesTheTargetEmpty) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(u"text");
  VARIANT dest;
  VariantInit(&dest);
  dest.vt = VT_I4;
  dest.lVal = 7;
  // Set after both variants are filled, since SysAllocString for the source could otherwise use up
  // the one failure. The copy gives up the old value 7 even though it then fails, so a caller
  // cannot count on the target surviving E_OUTOFMEMORY.
  DevCtl_FailTaskMemAllocs(1);
  EXPECT_EQ(VariantCopy(&dest, &src), E_OUTOFMEMORY);
  EXPECT_EQ(dest.vt, VT_EMPTY);
  VariantClear(&src);
}

TEST(Variant, RefusesTypesItCannotHold) {
  const VARTYPE refused[] = {static_cast<VARTYPE>(VT_ARRAY | VT_I4), VT_DECIMAL, VT_VARIANT, 0x0FFF};
  for (VARTYPE vt : refused) {
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = vt;
    VARIANT dest;
    VariantInit(&dest);
    dest.vt = VT_I4;
    dest.lVal = 5;
    // A refused type leaves the target as it was, unlike the out-of-memory case, so the type must
    // be checked before the target is cleared. Clearing is refused too and keeps the odd type in
    // place.
    EXPECT_EQ(VariantCopy(&dest, &odd), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(dest.vt, VT_I4) << vt;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(odd.vt, vt) << vt;
  }
}

}  // namespace
