// CMediaType and the AM_MEDIA_TYPE helpers: deep copies, comparison,
// partial matching and running out of memory.
#include <gtest/gtest.h>

#include "platform/com/com_devctl.h"
#include "platform/dshow/baseclasses/media_type.h"
#include "tests/platform/dshow/dshow_test_support.h"

namespace {

using dstest::VideoType;

// Checks that CMediaType and CreateMediaType copy the format block instead of sharing it, that a
// partial type matches on just the fields it sets, and that a failed allocation leaves a copy
// without a format.
TEST(MediaType, CopiesOwnTheirFormat) {
  const CMediaType original = VideoType(MEDIASUBTYPE_RGB565, 2, 2);
  CMediaType copy(original);
  ASSERT_EQ(copy.FormatLength(), sizeof(VIDEOINFOHEADER));
  EXPECT_NE(copy.Format(), original.Format());
  EXPECT_TRUE(copy == original);
  // Writes into the copy's block alone; the inequality that follows shows that comparison looks at
  // the format bytes too.
  reinterpret_cast<VIDEOINFOHEADER*>(copy.Format())->bmiHeader.biWidth = 4;
  EXPECT_TRUE(copy != original);

  AM_MEDIA_TYPE* plain = CreateMediaType(&original);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain->pbFormat, original.pbFormat);
  EXPECT_TRUE(CMediaType(*plain) == original);
  DeleteMediaType(plain);  // record and format freed, or ASan reports leaks
}

TEST(MediaType, PartialTypesMatchOnWhatTheySpecify) {
  const CMediaType full = VideoType(MEDIASUBTYPE_RGB565, 2, 2);
  CMediaType anyVideo(&MEDIATYPE_Video);
  CMediaType otherSubtype(&MEDIATYPE_Video);
  otherSubtype.SetSubtype(&MEDIASUBTYPE_UYVY);
  const CMediaType otherFormat = VideoType(MEDIASUBTYPE_RGB565, 4, 2);
  const CMediaType nothing;
  EXPECT_TRUE(full.MatchesPartial(&anyVideo));
  EXPECT_TRUE(full.MatchesPartial(&nothing));
  EXPECT_FALSE(full.MatchesPartial(&otherSubtype));
  // Major type and subtype agree, but the format blocks differ in width, 2 against 4.
  EXPECT_FALSE(full.MatchesPartial(&otherFormat));
  EXPECT_TRUE(anyVideo.IsPartiallySpecified());
  EXPECT_FALSE(full.IsPartiallySpecified());
}

TEST(MediaType, CopyWithoutMemoryHasNoFormatAndSaysSo) {
  const CMediaType original = VideoType(MEDIASUBTYPE_RGB565, 2, 2);
  // Makes one allocation fail, here the one for the copy's format block. That uses up the failure,
  // so it is armed again before CreateMediaType.
  DevCtl_FailTaskMemAllocs(1);
  HRESULT hr = S_OK;
  const CMediaType copy(original, &hr);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(copy.Format(), nullptr);
  EXPECT_EQ(copy.FormatLength(), 0u);
  // A copy that lost its format must not pass as equal to its source.
  EXPECT_TRUE(copy != original);
  DevCtl_FailTaskMemAllocs(1);
  EXPECT_EQ(CreateMediaType(&original), nullptr);
}

}  // namespace
