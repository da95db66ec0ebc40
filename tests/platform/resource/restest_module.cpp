// A resource module as a program would have one: texts in several string
// blocks, soft-key menus with popups, two dialogs and icons of several
// sizes.
#include "platform/resource/resource_script.h"
#include "platform/window/window.h"
#include "tests/platform/resource/restest_ids.h"

using namespace pl::res;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Each character of a picture is looked up here and becomes one ARGB pixel; '.' is fully
// transparent.
constexpr Palette kCameraInk = {{'.', restest::kClear}, {'#', restest::kInk}, {'o', restest::kPaper}};
constexpr Palette kDotInk = {{'.', restest::kClear}, {'r', restest::kRed}};

// Sixteen rows of sixteen characters. The icon test compares row 3 pixel by pixel, so a change
// there must be made in both places.
constexpr std::string_view kCamera[] = {
    "................",  //
    "................",  //
    "....######......",  //
    "...#oooooo#.....",  //
    "################",  //
    "#oooooooooooooo#",  //
    "#ooooo####ooooo#",  //
    "#oooo#....#oooo#",  //
    "#oooo#....#oooo#",  //
    "#oooo#....#oooo#",  //
    "#ooooo####ooooo#",  //
    "#oooooooooooooo#",  //
    "################",  //
    "................",  //
    "................",  //
    "................",  //
};

// At 8 by 8 this is smaller than the 16 that the lookup test asks for, so icon 169 must be
// answered from a smaller picture.
constexpr std::string_view kDot[] = {
    "..rrrr..",  //
    ".rrrrrr.",  //
    "rrrrrrrr",  //
    "rrrrrrrr",  //
    "rrrrrrrr",  //
    "rrrrrrrr",  //
    ".rrrrrr.",  //
    "..rrrr..",  //
};

}  // namespace

// Numbers, texts and order here are repeated as expected values in the tests. Texts 15 and 16 sit
// on either side of a block boundary: 15 / 16 + 1 = 1 and 16 / 16 + 1 = 2. Text 163 holds a
// character outside the basic plane, which takes two UTF-16 units. Image(kCamera, 2) doubles the
// picture to 32 by 32, so icon 168 has two sizes to choose from and icon 193 only the large one.
// The y of -3 in dialog 147 checks that negative positions survive as WORDs.
PL_MODULE_RESOURCES(
    Strings{
        {4, u"Camera"},
        {9, u"Photo"},
        {10, u"Video"},
        {15, u"Last text of the first block"},
        {16, u"First text of the second block"},
        {163, u"Camera \U0001F4F7 ready"},
    },
    Menu(129, {Item(u"Capture", 32779),
               Popup(u"Menu", {Popup(u"Resolution", {Item(u"1280 x 1024", 32784, MF_CHECKED), Item(u"640 x 480", 32785),
                                                     Item(u"320 x 240", 32786), Item(u"160 x 120", 32787)}),
                               Separator(), Item(u"Settings", 32778, MF_GRAYED), Item(u"Exit", 32780)})}),
    Menu(146, {Item(u"Cancel", 2)}),
    Dialog(
        130,
        {.style = WS_POPUP | WS_VISIBLE, .cx = 176, .cy = 180, .title = u"Settings", .pointSize = 8, .font = u"Sans"},
        {
            {.id = 1015, .cls = u"ListBox", .style = kChild | WS_TABSTOP, .x = 4, .y = 4, .cx = 168, .cy = 12},
            {.id = 1018, .cls = u"STATIC", .text = u"Prefix", .style = kChild, .x = 4, .y = 20, .cx = 60, .cy = 10},
            {.id = 1024,
             .cls = u"edit",
             .text = u"Image",
             .style = kChild | WS_TABSTOP | WS_BORDER,
             .x = 68,
             .y = 20,
             .cx = 104,
             .cy = 12},
            {.id = 0xFFFF, .cls = u"Static", .textId = 168, .style = kChild, .x = 4, .y = 40, .cx = 16, .cy = 16},
            {.id = 1040, .cls = u"SpinnerBox", .text = u"", .style = kChild, .x = 24, .y = 40, .cx = 148, .cy = 12},
        }),
    Dialog(147, {.style = WS_POPUP, .x = 2, .y = -3, .cx = 100, .cy = 50, .title = u"Properties"},
           {{.id = 1, .cls = u"BUTTON", .text = u"OK", .style = kChild, .cx = 40, .cy = 12}}),
    Icon(168, kCameraInk, {Image(kCamera), Image(kCamera, 2)}), Icon(169, kDotInk, {Image(kDot)}),
    Icon(193, kCameraInk, {Image(kCamera, 2)}))
