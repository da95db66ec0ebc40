// Reading dialog templates: a compiled one, one with creation data, and
// damaged ones that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/resource/dialog_template.h"
#include "platform/window/window.h"
#include "tests/platform/resource/resource_test_support.h"

namespace {

using restest::ResourceModule;

// Template bytes in DWORD-aligned storage, as a module holds them.
struct Template {
  std::vector<DWORD> words;
  size_t size = 0;
  // The word count is rounded up, so 26 bytes take (26 + 3) / 4 = 7 words. `size` keeps the exact
  // byte length, and the parser is never told about the padding.
  explicit Template(const restest::Bytes& b) : words((b.v.size() + 3) / 4), size(b.v.size()) {
    if (size) std::memcpy(words.data(), b.v.data(), size);
  }
  bool Parse(pl::DialogTemplateInfo* out) const { return pl::DialogTemplate_Parse(words.data(), size, out); }
};

// A dialog with one control whose creation data holds `extraWord` (the
// size word) and then `following` bytes.
restest::Bytes OneControl(WORD extraWord, size_t following, WORD cdit = 1) {
  // `cdit` is only the count claimed in the header. One control is written whatever it says, so
  // passing 2 makes a template that promises more than it holds.
  restest::Bytes b;
  b.Dword(WS_POPUP);
  b.Dword(0);
  b.Word(cdit);
  for (int i = 0; i < 4; ++i) b.Word(10);
  b.Word(0);   // no menu
  b.Word(0);   // dialog class
  b.Sz(u"T");  // title
  // The header, menu, class and title "T" end at byte 26, and a control must start on a DWORD
  // boundary, here byte 28.
  b.Align(4);
  b.Dword(WS_CHILD);
  b.Dword(0);
  for (int i = 0; i < 4; ++i) b.Word(5);
  b.Word(77);     // id
  b.Sz(u"Spin");  // a class by name
  // 0xFFFF in place of text says that the next word is an ordinal.
  b.Word(0xFFFF);
  b.Word(168);  // title: a resource ordinal
  // This word counts itself: four bytes of data need the value 6. It is written as given, so a
  // test can make it disagree with `following`.
  b.Word(extraWord);
  // Rising values from 0xA0 let a test recognise the first and last byte of the data.
  for (size_t i = 0; i < following; ++i) b.v.push_back(static_cast<BYTE>(0xA0 + i));
  return b;
}

}  // namespace

TEST_F(ResourceModule, CompiledDialogReadsBackWithItsControls) {
  const pl::ResourceBytes bytes = restest::ResourceOf(module_, MAKEINTRESOURCEW(130), RT_DIALOG);
  pl::DialogTemplateInfo d;
  ASSERT_TRUE(pl::DialogTemplate_Parse(bytes.data, bytes.size, &d));
  // DS_SETFONT matters here: only with this style does a template carry the point size and font
  // name checked below.
  EXPECT_EQ(d.style, WS_POPUP | WS_VISIBLE | DS_SETFONT);
  EXPECT_EQ(d.cx, 176);
  EXPECT_EQ(d.cy, 180);
  EXPECT_EQ(d.title, u"Settings");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.font, u"Sans");
  EXPECT_EQ(d.menu.ordinal, 0);
  EXPECT_TRUE(d.cls.text.empty());
  // A class or a title is either an ordinal or a text. The expected row leaves the other one at 0
  // or empty, and both are compared, so a mix-up of the two forms shows.
  struct Want {
    WORD id;
    WORD classOrdinal;
    std::u16string className;
    std::u16string text;
    WORD textOrdinal;
    short x, y, cx, cy;
  } want[] = {
      {1015, 0x0083, u"", u"", 0, 4, 4, 168, 12},        {1018, 0x0082, u"", u"Prefix", 0, 4, 20, 60, 10},
      {1024, 0x0081, u"", u"Image", 0, 68, 20, 104, 12}, {0xFFFF, 0x0082, u"", u"", 168, 4, 40, 16, 16},
      {1040, 0, u"SpinnerBox", u"", 0, 24, 40, 148, 12},
  };
  // Stops the test on a wrong count, because the loop below indexes `d.controls` by the expected
  // rows.
  ASSERT_EQ(d.controls.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].id);
    const pl::DialogControlInfo& c = d.controls[i];
    EXPECT_EQ(c.id, want[i].id);
    EXPECT_EQ(c.cls.ordinal, want[i].classOrdinal);
    EXPECT_EQ(c.cls.text, want[i].className);
    EXPECT_EQ(c.title.text, want[i].text);
    EXPECT_EQ(c.title.ordinal, want[i].textOrdinal);
    EXPECT_EQ(c.x, want[i].x);
    EXPECT_EQ(c.y, want[i].y);
    EXPECT_EQ(c.cx, want[i].cx);
    EXPECT_EQ(c.cy, want[i].cy);
    EXPECT_EQ(c.creationSize, 0u);
  }
  // The lookup answers a pointer into `d.controls` itself, hence the comparison of addresses. It
  // is valid only as long as that vector is unchanged.
  EXPECT_EQ(pl::DialogTemplate_Control(d, 1024), &d.controls[2]);
  EXPECT_EQ(pl::DialogTemplate_Control(d, 1025), nullptr);
}

TEST(DialogTemplate, CreationDataCountsItsSizeWord) {
  const Template t(OneControl(6, 4));
  pl::DialogTemplateInfo d;
  ASSERT_TRUE(t.Parse(&d));
  ASSERT_EQ(d.controls.size(), 1u);
  const pl::DialogControlInfo& c = d.controls[0];
  EXPECT_EQ(c.cls.text, u"Spin");
  EXPECT_EQ(c.title.ordinal, 168);
  // The size word 6 less its own two bytes leaves 4, and the data starts after that word, at 0xA0.
  ASSERT_EQ(c.creationSize, 4u);
  EXPECT_EQ(c.creationData[0], 0xA0);
  EXPECT_EQ(c.creationData[3], 0xA3);
}

TEST(DialogTemplate, DamagedTemplatesAreRefused) {
  restest::Bytes extended;
  extended.Word(1);
  extended.Word(0xFFFF);  // DLGTEMPLATEEX: version 1, signature
  // Enough zero words follow to make 44 bytes, more than a plain header needs, so length alone is
  // no reason to refuse it.
  for (int i = 0; i < 20; ++i) extended.Word(0);
  restest::Bytes unterminated = OneControl(0, 0);
  // The last eight bytes are the name's terminator, the two title words and the creation size
  // word. Without them the data ends right after the "n".
  unterminated.v.resize(unterminated.v.size() - 8);  // inside the class name "Spin"
  // Two cases turn on the creation size word: 10 promises eight bytes where four follow, and 1 is
  // less than the two bytes the word itself takes.
  struct Case {
    const char* what;
    restest::Bytes bytes;
  } cases[] = {
      {"shorter than its header",
       [] {
         restest::Bytes b;
         b.Dword(WS_POPUP);
         return b;
       }()},
      {"fewer controls than counted", OneControl(0, 0, 2)},
      {"creation data cut short", OneControl(10, 4)},
      {"creation size below its own word", OneControl(1, 0)},
      {"class name not terminated", unterminated},
      {"extended template", extended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pl::DialogTemplateInfo d;
    EXPECT_FALSE(Template(c.bytes).Parse(&d));
  }
  // A template must start on a DWORD boundary.
  const Template good(OneControl(0, 0));
  pl::DialogTemplateInfo d;
  ASSERT_TRUE(good.Parse(&d));
  // The same bytes were accepted just above, so the start address, two bytes off a DWORD boundary,
  // is the only thing that differs.
  std::vector<BYTE> shifted(good.size + 2);
  std::memcpy(shifted.data() + 2, good.words.data(), good.size);
  EXPECT_FALSE(pl::DialogTemplate_Parse(shifted.data() + 2, good.size, &d));
}
