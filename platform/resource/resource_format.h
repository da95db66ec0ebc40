// How a module carries its resources on this host: one table, answered by
// the module's export `extern "C" const pl::ResourceDirectory*
// PlResourceDirectory()`, that names every resource by type and number and
// points into one block of data inside the module. resource_script.h makes
// the table at compile time; the loader checks it before any use.
#pragma once

#include "platform/base/types.h"

namespace pl {

constexpr DWORD kResourceMagic = 0x53524C50;  // "PLRS" in memory
constexpr DWORD kResourceVersion = 1;
constexpr char kResourceDirectorySymbol[] = "PlResourceDirectory";
// Every resource starts at a multiple of this inside the data block, and
// the data block itself is aligned to it.
constexpr DWORD kResourceAlign = 4;

// Numbers of the resource types the format carries.
constexpr WORD kResMenu = 4;
constexpr WORD kResDialog = 5;
constexpr WORD kResString = 6;
constexpr WORD kResGroupIcon = 14;

// Menus nest at most this many levels, the menu bar counting as one.
constexpr int kMaxMenuLevels = 16;

// The documented string-block layout: block n holds texts 16 (n - 1) ...
constexpr UINT kTextsPerBlock = 16;

// Icon layout (RT_GROUP_ICON): an IconGroupHeader, then per image an
// IconImageHeader and width x height DWORD pixels 0xAARRGGBB, top row first.
struct IconGroupHeader {
  WORD reserved;
  WORD imageCount;
};
struct IconImageHeader {
  WORD width;
  WORD height;
};
constexpr WORD kMaxIconSide = 256;

struct ResourceEntry {
  WORD type;
  WORD id;
  DWORD offset;  // bytes from the start of the data block
  DWORD size;    // bytes
};

struct ResourceDirectory {
  DWORD magic;    // kResourceMagic
  DWORD version;  // kResourceVersion
  DWORD entryCount;
  DWORD dataSize;
  const ResourceEntry* entries;  // entryCount entries, at most one per type and id
  const BYTE* data;              // dataSize bytes
};

typedef const ResourceDirectory* (*ResourceDirectoryFn)();

}  // namespace pl
