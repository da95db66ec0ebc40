// Files and folders of the device: file handles, attributes, folders,
// renames and copies, searches, free space and storage cards.
//
// Paths are absolute device paths ("\My Documents\My Pictures\x.jpg").
// Names are matched without case. "\Windows\" is read-only: nothing in it
// can be written, created, deleted or renamed (ERROR_ACCESS_DENIED). A
// storage card is mounted at "\Storage Card" while one is inserted; its
// mount point itself cannot be created, removed or renamed.
//
// Every function sets the last error on failure.
#pragma once

#include "platform/base/types.h"

// ---------------------------------------------------------------------------
// Codes of this area.

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u  // on folders: a mounted volume
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// ---------------------------------------------------------------------------
// File handles. Handles live in the process's handle table and are closed
// with CloseHandle. Each handle has its own file pointer.
//
// Share modes are enforced between all handles of the device, in this and
// in other processes: an open fails with ERROR_SHARING_VIOLATION when it
// asks for access that an open handle does not share, or does not share
// the access that an open handle has. A handle opened without read or
// write access takes no part in this. An open file cannot be deleted or
// renamed, and cannot be replaced by a move or copy.
//
// `security` and `templ` are ignored. Of `flagsAndAttributes`, a new file
// takes FILE_ATTRIBUTE_READONLY (the new handle may still write), HIDDEN
// and SYSTEM (where the host can keep them), and
// FILE_FLAG_WRITE_THROUGH makes every write reach the medium before it
// returns. On success the last error is ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the file.
// Folders cannot be opened (ERROR_ACCESS_DENIED).
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPVOID security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templ);

// `overlapped` must be NULL. Reading at or past the end answers TRUE with
// 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPVOID overlapped);
// A write that the medium cannot take in full answers FALSE with
// ERROR_DISK_FULL; `*bytesWritten` tells how much of it was written.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPVOID overlapped);
// Moves the file pointer by a signed 64-bit distance (`*distanceHigh` is
// its high half) or, without `distanceHigh`, by the signed 32-bit
// `distance`; answers the low half of the new position and stores the high
// half. INVALID_SET_FILE_POINTER on failure: ERROR_NEGATIVE_SEEK (the
// pointer stays), or ERROR_INVALID_PARAMETER for an unknown method or,
// without `distanceHigh`, a position past 32 bits. A successful answer of
// 0xFFFFFFFF comes with the last error ERROR_SUCCESS.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
// Truncates or extends (with zeros) the file to the file pointer.
BOOL SetEndOfFile(HANDLE file);
// The low half of the size; the high half in `*sizeHigh`. A successful
// answer of 0xFFFFFFFF comes with the last error ERROR_SUCCESS.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Waits until the file's data has reached the medium.
BOOL FlushFileBuffers(HANDLE file);
// Each out-parameter is optional.
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// NULL leaves a time as it is. The host keeps no settable creation time,
// so `creation` is accepted and not stored.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

// ---------------------------------------------------------------------------
// Attributes and names.

// Files carry ARCHIVE; files in "\Windows\" are READONLY; the storage
// card's mount point is DIRECTORY | TEMPORARY. INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when a folder on the way is
// missing.
DWORD GetFileAttributesW(LPCWSTR name);
// Sets READONLY, HIDDEN and SYSTEM (NORMAL and ARCHIVE are accepted and
// change nothing). FALSE with ERROR_INVALID_PARAMETER for other bits, or
// ERROR_NOT_SUPPORTED when the host cannot keep HIDDEN or SYSTEM. A
// read-only file cannot be opened for writing, deleted or replaced.
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);

// `security` is ignored. ERROR_ALREADY_EXISTS when the name exists,
// ERROR_PATH_NOT_FOUND when its folder does not.
BOOL CreateDirectoryW(LPCWSTR path, LPVOID security);
// ERROR_DIR_NOT_EMPTY; ERROR_DIRECTORY when the path names a file.
BOOL RemoveDirectoryW(LPCWSTR path);
// ERROR_ACCESS_DENIED for folders and read-only files.
BOOL DeleteFileW(LPCWSTR name);

// Renames or moves a file or folder; fails with ERROR_ALREADY_EXISTS when
// the new name exists. Names that differ only in case rename the entry to
// the new spelling. Files move between the device and the card.
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);
// With MOVEFILE_REPLACE_EXISTING an existing file is replaced atomically:
// at every moment the new name holds either the old or the new file.
// Folders are never replaced (ERROR_ACCESS_DENIED). MOVEFILE_WRITE_THROUGH
// returns only when the rename has reached the medium. Other flags:
// MOVEFILE_COPY_ALLOWED changes nothing (moves between volumes always
// copy), MOVEFILE_DELAY_UNTIL_REBOOT is ERROR_NOT_SUPPORTED.
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);
// Copies the data, the read-only, hidden and system attributes and the
// last-write time. With `failIfExists` an existing target gives
// ERROR_FILE_EXISTS. The target appears complete or not at all.
BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists);

// ---------------------------------------------------------------------------
// Searches.

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
static_assert(sizeof(WIN32_FIND_DATAW) == 560);
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAW LPWIN32_FIND_DATA;

// `pattern` is a folder and a last component that may hold the wildcards
// * (any run of characters) and ? (one character), matched without case;
// a final ".*" also matches names without an extension, so "*.*" matches
// every name. "." and ".." are never listed. Entries come in order of
// their names without case. ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the folder does not exist. Close with
// FindClose.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW findData);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW findData);
// Closes a search of FindFirstFileW or FindFirstFlashCard; any other
// handle gives ERROR_INVALID_HANDLE.
BOOL FindClose(HANDLE search);

// The inserted storage cards: cFileName is the card's folder in the root
// ("Storage Card"), the attributes DIRECTORY | TEMPORARY.
// INVALID_HANDLE_VALUE with ERROR_NO_MORE_FILES when no card is inserted.
HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW findData);
BOOL FindNextFlashCard(HANDLE search, LPWIN32_FIND_DATAW findData);

// ---------------------------------------------------------------------------
// Free space of the volume that holds `directory` (the storage card for
// paths under "\Storage Card", else the device; NULL is the root). Each
// out-parameter is optional. The folder must exist (ERROR_PATH_NOT_FOUND;
// ERROR_DIRECTORY for a file).
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
