/*
 * The tests drive loading, freeing, lookup and naming of modules through the public calls, mainly
 * against one small plugin. They check each step from several sides: the returned handle or error,
 * the lines the plugin's DllMain appends to a log in the device root, its call counter, and
 * whether the host still has the object mapped. Log counts are totals since the log was created,
 * so a test presumes that it starts without a log and with the plugin unloaded. For the same
 * reason a test frees as many references as it took.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "platform/base/utf.h"
#include "platform/modules/loader.h"
#include "tests/platform/modules/module_test_support.h"
#include "tests/support/test_device.h"

namespace fs = std::filesystem;
using modtest::CountLines;
using modtest::FileName;
using modtest::Resident;

namespace {

constexpr char16_t kPlugin[] = u"modtest_plugin.dll";
constexpr char kPluginFile[] = "modtest_plugin.dll";
// Compared as whole lines. The path is what GetModuleFileNameW answers inside DllMain, so it has
// the spelling of the file on the device, however the caller spelled the name.
constexpr char kAttachInWindows[] = "attach \\Windows\\modtest_plugin.dll";
constexpr char kDetachInWindows[] = "detach \\Windows\\modtest_plugin.dll";

typedef int (*AddFn)(int, int);
typedef int (*NextCallFn)();

std::string PluginLog() { return testdev::ReadHostFile(testdev::Root() + "/modtest_plugin.log"); }

std::string PluginHostPath() { return modtest::BuiltFile(kPluginFile); }

// The counter behind this export lives in the module's own data, so its value tells a fresh load
// from one that was already there. The pointer is usable only while `h` stays loaded.
NextCallFn NextCall(HMODULE h) { return modtest::ProcAs<NextCallFn>(GetProcAddressW(h, u"ModTest_NextCall")); }

}  // namespace

TEST(ModuleLoad, FindsModuleByNameOrDevicePath) {
  modtest::PlaceCopy(kPluginFile, "Program Files/p.dll");
  // `fileName` is the answer expected for the spelling in `name`: asking for "P.DLL" must answer
  // "p.dll", the case in which the copy was created.
  struct Case {
    const char16_t* name;
    const char16_t* fileName;
  } cases[] = {
      {u"modtest_plugin.dll", u"\\Windows\\modtest_plugin.dll"},
      {u"MODTEST_PLUGIN", u"\\Windows\\modtest_plugin.dll"},  // ".dll" by default
      {u"\\windows\\ModTest_Plugin.DLL", u"\\Windows\\modtest_plugin.dll"},
      {u"/Windows/modtest_plugin.dll", u"\\Windows\\modtest_plugin.dll"},
      {u"\\program files\\P.DLL", u"\\Program Files\\p.dll"},
      {u"Program Files\\p", u"\\Program Files\\p.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.name));
    HMODULE h = LoadLibraryW(c.name);
    ASSERT_NE(h, nullptr) << GetLastError() << " " << pl::Module_LastLoadError();
    auto add = modtest::ProcAs<AddFn>(GetProcAddressW(h, u"ModTest_Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(FileName(h), c.fileName);
    // Freeing inside the loop makes the next case a first load again. Without it the later
    // spellings would only add references, and the log would show one attach for each file.
    EXPECT_TRUE(FreeLibrary(h));
  }
  // Every load was a first load; DllMain could ask for its own file name.
  const std::string log = PluginLog();
  // Four of the six cases resolve to the file in \Windows and two to the copy, which gives the
  // totals 4 and 2.
  EXPECT_EQ(CountLines(log, kAttachInWindows), 4);
  EXPECT_EQ(CountLines(log, kDetachInWindows), 4);
  EXPECT_EQ(CountLines(log, "attach \\Program Files\\p.dll"), 2);
  EXPECT_EQ(CountLines(log, "detach \\Program Files\\p.dll"), 2);
}

TEST(ModuleLoad, SameModuleTwiceIsOneModuleUnloadedAtTheLastFree) {
  HMODULE a = LoadLibraryW(kPlugin);
  // Another spelling of the same file: it must add a second reference to the loaded module, not
  // map it again.
  HMODULE b = LoadLibraryW(u"\\WINDOWS\\MODTEST_PLUGIN.DLL");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  NextCallFn next = NextCall(a);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next(), 1);

  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(Resident(PluginHostPath()));
  EXPECT_EQ(GetModuleHandleW(kPlugin), b);
  // The counter goes on from 1 to 2, so the first free left the same instance in place with its
  // data.
  EXPECT_EQ(next(), 2);
  EXPECT_EQ(CountLines(PluginLog(), kDetachInWindows), 0);

  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_FALSE(Resident(PluginHostPath()));
  EXPECT_EQ(CountLines(PluginLog(), kAttachInWindows), 1);
  EXPECT_EQ(CountLines(PluginLog(), kDetachInWindows), 1);
  SetLastError(0);
  // `b` is now a stale handle. A free too many must be refused with an error, not taken as
  // success.
  EXPECT_FALSE(FreeLibrary(b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Loaded afresh, the module starts over.
  HMODULE c = LoadLibraryW(kPlugin);
  ASSERT_NE(c, nullptr);
  // 1 and not 3: the last free really dropped the module's data, and this load began with a new
  // counter.
  EXPECT_EQ(NextCall(c)(), 1);
  EXPECT_TRUE(FreeLibrary(c));
}

TEST(ModuleLoad, CopyElsewhereInTheDeviceIsAnotherModule) {
  modtest::PlaceCopy(kPluginFile, "Program Files/p.dll");
  HMODULE original = LoadLibraryW(kPlugin);
  HMODULE copy = LoadLibraryW(u"\\Program Files\\p.dll");
  ASSERT_NE(original, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(original, copy);
  EXPECT_EQ(NextCall(original)(), 1);
  // Both files hold the same bytes, yet the copy also counts from 1. Modules are told apart by
  // their path, and each has its own data.
  EXPECT_EQ(NextCall(copy)(), 1);
  // A bare name also finds a module that was loaded by its full path from outside \Windows.
  EXPECT_EQ(GetModuleHandleW(u"P.dll"), copy);
  EXPECT_EQ(GetModuleHandleW(u"\\windows\\modtest_plugin"), original);
  EXPECT_TRUE(FreeLibrary(copy));
  EXPECT_TRUE(FreeLibrary(original));
}

TEST(ModuleLoad, FailuresSetDocumentedErrors) {
  const std::string files = testdev::Root() + "/Program Files/";
  // Both files exist, so the expected error is about their format and not about a failed search.
  testdev::WriteHostFile(files + "junk.dll", "not a module at all");
  testdev::WriteHostFile(files + "empty.dll", "");
  // A working program under a module's name: the ending alone does not make it loadable.
  modtest::PlaceCopy("modtest_child.exe", "Program Files/program.dll");
  fs::create_directories(files + "folder.dll");
  // The link leads to a plugin that loads well by its own path, so the refusal is due to the link
  // itself.
  fs::create_symlink(PluginHostPath(), testdev::Root() + "/link.dll");
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {
      {u"nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Program Files\\nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"\\No Folder\\x.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Program Files\\junk.dll", ERROR_BAD_EXE_FORMAT},
      {u"\\Program Files\\empty.dll", ERROR_BAD_EXE_FORMAT},
      {u"\\Program Files\\program.dll", ERROR_BAD_EXE_FORMAT},
      {u"\\..\\x.dll", ERROR_ACCESS_DENIED},
      {u"\\.platform\\x.dll", ERROR_ACCESS_DENIED},
      {u"\\link.dll", ERROR_ACCESS_DENIED},
      {u"\\Program Files\\folder.dll", ERROR_ACCESS_DENIED},
      {u"", ERROR_INVALID_PARAMETER},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? pl::Utf16ToUtf8(c.name) : "(null)");
    // Cleared for each case, so that an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_NE(pl::Module_LastLoadError(), "");  // the host's reason stays available
}

TEST(ModuleLoad, RefusedAttachUnloadsTheModule) {
  // DllMain looks only at whether this file exists, so it can be empty.
  testdev::WriteHostFile(testdev::Root() + "/modtest_plugin.refuse", "");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(kPlugin), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_FALSE(Resident(PluginHostPath()));
  EXPECT_EQ(GetModuleHandleW(kPlugin), nullptr);
  // The plugin logs its attach before it refuses. The detach line shows that DllMain is called
  // once more for a refused module before it is unmapped.
  EXPECT_EQ(CountLines(PluginLog(), kAttachInWindows), 1);
  EXPECT_EQ(CountLines(PluginLog(), kDetachInWindows), 1);

  fs::remove(testdev::Root() + "/modtest_plugin.refuse");
  // With the marker gone the same name loads, so the refused attempt left nothing behind that
  // blocks a later one.
  HMODULE h = LoadLibraryW(kPlugin);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(FreeLibrary(h));
}

TEST(ModuleLoad, ConcurrentLoadsAttachOnce) {
  constexpr int kThreads = 8;
  // Sized before the threads start: each one writes only its own element, so the vector needs no
  // lock.
  std::vector<HMODULE> handles(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop goes on changing its own while the threads run.
    threads.emplace_back([&, i] {
      // No thread passes until the eighth has arrived, which makes the loads overlap instead of
      // running one after another.
      start.arrive_and_wait();
      handles[i] = LoadLibraryW(kPlugin);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(handles[0], nullptr);
  for (HMODULE h : handles) EXPECT_EQ(h, handles[0]);
  EXPECT_EQ(CountLines(PluginLog(), kAttachInWindows), 1);

  // The joined threads have to go first, since joining them a second time in the loop below would
  // throw.
  threads.clear();
  // Eight frees match the eight loads. Whichever thread comes last triggers the single detach.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { FreeLibrary(handles[i]); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(CountLines(PluginLog(), kDetachInWindows), 1);
  EXPECT_FALSE(Resident(PluginHostPath()));
}

TEST(ModuleExports, AnswersOnlyTheModulesOwnExports) {
  HMODULE h = LoadLibraryW(kPlugin);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"ModTest_Add", true},
      {"DllMain", true},
      {"ModTest_Missing", false},
      {"modtest_add", false},   // export names keep their case
      {"malloc", false},        // an export of the C library, which the module uses
      {"", false},
  };
  // A plain dlsym on a library's handle also searches the libraries it depends on and would find
  // malloc. The lookup has to rule out such hits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    FARPROC narrow = GetProcAddress(h, c.name);
    EXPECT_EQ(narrow != nullptr, c.found);
    // A successful lookup leaves the last error as it was, here 0.
    EXPECT_EQ(GetLastError(), c.found ? 0u : static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddressW(h, pl::Utf8ToUtf16(c.name).c_str()), narrow);
  }
  // Ordinals are not supported, and never read as a name.
  EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddressW(h, reinterpret_cast<LPCWSTR>(uintptr_t{1})), nullptr);

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetProcAddressW(h, u"ModTest_Add"), nullptr);  // no longer loaded
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleName, TruncatesToTheBuffer) {
  HMODULE h = LoadLibraryW(kPlugin);
  ASSERT_NE(h, nullptr);
  const std::u16string full = u"\\Windows\\modtest_plugin.dll";
  const DWORD n = static_cast<DWORD>(full.size());
  // `full` has 27 characters, so a buffer of 28 takes it with its terminator. With 27, only 26
  // characters and the terminator fit, and the answer is the buffer size, 27. With 1 there is room
  // for the terminator alone.
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
  } cases[] = {
      {MAX_PATH, n, 0},
      {n + 1, n, 0},
      {n, n, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
      {0, 0, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The filler shows whether the call wrote anything.
    std::u16string buf(MAX_PATH, u'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(h, buf.data(), c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    // A buffer of size 0 must stay untouched, even by a terminator. It needs its own branch
    // because `c.size - 1` would wrap around for the unsigned 0.
    if (c.size == 0) {
      EXPECT_EQ(buf[0], u'#');
    } else {
      EXPECT_EQ(std::u16string(buf.c_str()), full.substr(0, std::min(n, c.size - 1)));
    }
  }
  EXPECT_TRUE(FreeLibrary(h));
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(h, std::u16string(MAX_PATH, 0).data(), MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleName, ProgramOutsideTheDeviceAnswersItsHostPath) {
  // The link is resolved to the real path of the test program. That file lies outside the device
  // root, so there is no device path to answer.
  const std::u16string self = pl::Utf8ToUtf16(fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(FileName(nullptr), self);
  EXPECT_EQ(FileName(GetModuleHandleW(nullptr)), self);
}

TEST(ModuleHandle, FindsLoadedModulesWithoutCountingThem) {
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(kPlugin), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE h = LoadLibraryW(kPlugin);
  ASSERT_NE(h, nullptr);
  for (const char16_t* name : {u"MODTEST_PLUGIN.DLL", u"modtest_plugin", u"\\windows\\modtest_plugin.dll",
                               u"/WINDOWS/MODTEST_PLUGIN"}) {
    SCOPED_TRACE(pl::Utf16ToUtf8(name));
    EXPECT_EQ(GetModuleHandleW(name), h);
  }
  EXPECT_TRUE(FreeLibrary(h));  // the lookups counted nothing: this was the last reference
  EXPECT_FALSE(Resident(PluginHostPath()));
  EXPECT_EQ(GetModuleHandleW(kPlugin), nullptr);
}

TEST(ModuleHandle, FindsTheProgramAndTheModulesItWasLinkedWith) {
  // Nothing in this test has loaded the platform yet: it is found because the program is linked
  // with it.
  HMODULE platform = GetModuleHandleW(u"PLATFORM.DLL");
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(FileName(platform), u"\\Windows\\platform.dll");
  // The platform's API has C++ linkage: its exports go by their host names.
  Dl_info info{};
  // dladdr supplies the mangled name of the function, so the test need not spell out a name that
  // depends on the compiler.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetModuleHandleW), &info), 0);
  auto getHandle = modtest::ProcAs<HMODULE (*)(LPCWSTR)>(GetProcAddress(platform, info.dli_sname));
  ASSERT_NE(getHandle, nullptr);
  // Calling through the pointer proves that the lookup led to the real function and not just to
  // some address.
  EXPECT_EQ(getHandle(nullptr), GetModuleHandleW(nullptr));
  EXPECT_NE(GetModuleHandleW(nullptr), platform);

  // Loading and freeing it counts, but never unloads what the program needs.
  HMODULE loaded = LoadLibraryW(u"\\Windows\\platform.dll");
  EXPECT_EQ(loaded, platform);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_EQ(GetModuleHandleW(u"platform.dll"), platform);
}
