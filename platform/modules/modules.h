// Modules and processes of the device.
//
// Device modules are shared libraries named NAME.dll and device programs
// executables named NAME.exe. "\Windows\" is the folder they are built into;
// a copy elsewhere in the device loads or runs from its device path.
//
// Names: a bare file name ("Pixolet.dll") is looked for in "\Windows\"; a
// name with a separator is a path from the device root ("\Program
// Files\x.dll"). Components match without case. When the file name has no
// extension the default one (".dll", ".exe") is added; a trailing '.' means
// "no extension" and is dropped.
//
// Module file names (GetModuleFileNameW): a module or program inside the
// device answers its device path ("\Windows\Pixolet.dll", "\Program
// Files\x.dll"). One that lives outside the device (a host test executable)
// has no device path; it answers its host path unchanged, with '/'
// separators, so that it is never mistaken for a file of the device.
//
// Command line: a program started by CreateProcessW receives the whole
// command line as its one argument (argv[1]). GetCommandLineW answers the
// arguments after the program name joined by single spaces, which for such
// a program is exactly the text CreateProcessW was given.
//
// Exit codes: the host keeps 8 bits of a program's exit code. A program
// ended by a signal answers 128 + the signal number, except that a
// TerminateProcess'd one answers the code TerminateProcess was given.
#pragma once

#include "platform/base/types.h"

typedef INT_PTR (*FARPROC)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#define ERROR_DLL_INIT_FAILED 1114L

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Loads a module, or counts one more reference to it when this process has
// it loaded already (same HMODULE). At its first load the module's own
// export `extern "C" BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)`, when
// it has one, is called with DLL_PROCESS_ATTACH; FALSE from it calls it
// again with DLL_PROCESS_DETACH, unloads the module and fails with
// ERROR_DLL_INIT_FAILED. A module that the host loaded on its own, as a
// dependency of the program or of another module, gets no DllMain calls.
// Errors: ERROR_MOD_NOT_FOUND (no such file, or a module it needs is
// missing), ERROR_BAD_EXE_FORMAT (not a loadable module),
// ERROR_PROC_NOT_FOUND (a function it imports is missing),
// ERROR_ACCESS_DENIED (a refused path or a folder), ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryW(LPCWSTR name);
// Drops one LoadLibraryW reference; at the last one calls DllMain with
// DLL_PROCESS_DETACH and unloads the module. ERROR_INVALID_HANDLE for a
// module that is not loaded.
BOOL FreeLibrary(HMODULE module);

// The address of an export of the module itself (not of the modules it
// depends on), by its plain name. Ordinals are not supported: a name below
// 0x10000 fails. NULL with ERROR_PROC_NOT_FOUND, or ERROR_MOD_NOT_FOUND for
// a module that is not loaded. Device modules export extern "C" functions;
// the platform's own API has C++ linkage and so the host's mangled names.
// Convert a FARPROC to the export's own type through void (*)(), which the
// compiler accepts as a generic function type (-Wcast-function-type).
FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// The file name of a module (NULL: the program of this process) into `buf`
// of `size` characters; answers its length. When it does not fit, `buf`
// holds as much as fits, terminated, and the answer is `size` with
// ERROR_INSUFFICIENT_BUFFER. ERROR_MOD_NOT_FOUND for a module that is not
// loaded.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size);
// The program of this process (NULL), or a module this process has loaded,
// by file name or path without case; counts no reference. NULL with
// ERROR_MOD_NOT_FOUND when none is loaded.
HMODULE GetModuleHandleW(LPCWSTR name);

// The command line of this program (see above); never NULL.
LPWSTR GetCommandLineW();

// Starts a device program on this device. `appName` is its name (see
// above); when it is NULL, the first word of `cmdLine` (quoted when it
// holds spaces) names the program and the rest is the command line.
// procAttrs, threadAttrs and inherit are ignored (no handle is inherited);
// flags, env and curDir must be 0 / NULL (ERROR_INVALID_PARAMETER).
// The process handle and the thread handle are signalled when the program
// ends; the ids are its host process id.
// Errors: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (a refused path, or a
// file that may not be run), ERROR_BAD_EXE_FORMAT (not a program).
BOOL CreateProcessW(LPCWSTR appName, LPWSTR cmdLine, LPVOID procAttrs, LPVOID threadAttrs, BOOL inherit,
                    DWORD flags, LPVOID env, LPCWSTR curDir, LPVOID startupInfo, PROCESS_INFORMATION* pi);
// STILL_ACTIVE while the process runs, then its exit code. Both accept
// GetCurrentProcess(); TerminateProcess of it ends this process at once.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process at once; it exits with `exitCode`. ERROR_ACCESS_DENIED
// when it has ended already.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
