// The device's cursor, the main window's busy indicator: the system
// cursors are shared handles, SetCursor answers the previous one, and a
// handle that is no cursor is refused.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/window/cursor.h"

TEST(Cursor, SystemCursorsAreSharedAndSetCursorAnswersThePrevious) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(arrow, nullptr);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(GetCursor(), nullptr);  // the phone shows none at first
  EXPECT_EQ(SetCursor(wait), nullptr);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(SetCursor(arrow), wait);
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(GetCursor(), nullptr);
}

TEST(Cursor, OtherCursorsAndHandlesAreRefused) {
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), IDC_WAIT), nullptr);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  SetCursor(wait);
  int notACursor = 0;
  SetLastError(0);
  EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(&notACursor)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetCursor(), wait);
  SetCursor(nullptr);
}
