// The resources that the shell and controls tests' programs carry.
#include "platform/controls/controls.h"
#include "platform/resource/resource_script.h"
#include "tests/platform/shell/shelltest_ids.h"

using namespace pl::res;
using namespace shtest;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// A colour of 0 has zero alpha, so '.' leaves the corners around the dot transparent. The square
// fills all its pixels and needs no such entry.
constexpr Palette kDotInk = {{'.', 0x00000000}, {'r', kDotColour}};
constexpr Palette kSquareInk = {{'b', kSquareColour}};

// Eight rows of eight characters, each a key of kDotInk.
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
constexpr std::string_view kSquare[] = {"bbbb", "bbbb", "bbbb", "bbbb"};

}  // namespace

// The tests rely on the order of the items, not only on their ids. Soft key 1 is Capture and soft
// key 2 opens Menu; in there digit 3 means Exit, as the separator is not counted, and the Size
// popup is recognised by its first item, Large. kMenuTooWide has one item more than there are soft
// keys, so a bar made from it is refused. In the dialogs the wide controls start at 4 and take 102
// of 110 units, which leaves 4 on each side.
PL_MODULE_RESOURCES(
    Menu(kMenuMain, {Item(u"Capture", kCmdCapture),
                     Popup(u"Menu", {Popup(u"Size", {Item(u"Large", kCmdLarge), Item(u"Medium", kCmdMedium),
                                                     Item(u"Small", kCmdSmall)}),
                                     Item(u"Settings", kCmdSettings, MF_GRAYED), Separator(), Item(u"Exit", kCmdExit)})}),
    Menu(kMenuDialog, {Item(u"Done", kCmdDone), Item(u"Cancel", kCmdCancel)}),
    Menu(kMenuTooWide, {Item(u"One", 1), Item(u"Two", 2), Item(u"Three", 3)}),
    Dialog(kDialogForm,
           {.style = WS_POPUP, .cx = 110, .cy = 120, .title = u"Form", .pointSize = 8, .font = u"Sans"},
           {
               {.id = kCtlMode, .cls = u"LISTBOX", .style = kChild | WS_TABSTOP | WS_BORDER | LBS_NOTIFY, .x = 4,
                .y = 4, .cx = 102, .cy = 12},
               {.id = kCtlLabel, .cls = u"STATIC", .text = u"Name", .style = kChild, .x = 4, .y = 20, .cx = 102,
                .cy = 10},
               {.id = kCtlPrefix, .cls = u"EDIT", .style = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, .x = 4,
                .y = 31, .cx = 102, .cy = 12},
               {.id = kCtlSound, .cls = u"BUTTON", .text = u"Sound", .style = kChild | WS_TABSTOP | BS_AUTOCHECKBOX,
                .x = 4, .y = 48, .cx = 102, .cy = 12},
               {.id = kCtlIcon, .cls = u"STATIC", .textId = kIconDot, .style = kChild | SS_ICON, .x = 4, .y = 64,
                .cx = 16, .cy = 16},
           }),
    Dialog(kDialogList, {.style = WS_POPUP, .cx = 110, .cy = 120, .title = u"Devices", .pointSize = 8, .font = u"Sans"},
           {{.id = kCtlDevices, .cls = u"SysListView32",
             .style = kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, .x = 4, .y = 4, .cx = 102,
             .cy = 100}}),
    Icon(kIconDot, kDotInk, {Image(kDot), Image(kDot, 2)}), Icon(kIconSquare, kSquareInk, {Image(kSquare)}))
