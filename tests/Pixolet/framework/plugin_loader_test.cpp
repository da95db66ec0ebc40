// The plug-in loader against a real plug-in module and the device registry.
#include "Pixolet/framework/plugin_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/dyn_array.h"
#include "platform/base/utf.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "tests/Pixolet/framework/test_plugin.h"
#include "tests/support/test_device.h"

namespace {

using namespace test_plugin;

// One plug-in component's description in the registry.
struct Description {
  std::u16string keyName;
  // A member left empty means that the value is not written at all, which is how the tests
  // describe incomplete keys.
  std::optional<std::u16string> path;
  std::optional<uint32_t> mainType, subType, priority;
};

void SetWord(HKEY key, const WCHAR* name, std::optional<uint32_t> value) {
  if (!value) return;
  const uint32_t v = *value;
  // A fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
}

void Describe(const std::u16string& root, const Description& d) {
  HKEY key = nullptr;
  const std::u16string path = root + u"\\" + d.keyName;
  // Opens the key if it exists already, so describing the same key name again overwrites its
  // values. The path length test relies on this.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (d.path) {
    // A REG_SZ size is in bytes and includes the terminator.
    const DWORD bytes = static_cast<DWORD>((d.path->size() + 1) * sizeof(WCHAR));
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(d.path->c_str()), bytes),
              ERROR_SUCCESS);
  }
  SetWord(key, u"MAIN_TYPE", d.mainType);
  SetWord(key, u"SUB_TYPE", d.subType);
  SetWord(key, u"PRIORITY", d.priority);
  RegCloseKey(key);
}

void Describe(const Description& d) { Describe(kPluginRootDefault, d); }

// The test plug-in's encoder, described as its module registers it.
Description EncoderAt(std::u16string path) {
  return {u"82002002", std::move(path), kMainTypeEncoder, kSubTypeJpeg, kEncoderPriority};
}

// GetModuleHandleW adds no reference, so asking does not keep the module loaded.
bool IsLoaded(const WCHAR* path) { return GetModuleHandleW(path) != nullptr; }

// The loader's table begins with the common component slots and continues with its own, such as
// BeginEnum, Load and QueryInfo. The cast is valid only for an object made by PluginLoader_Create.
const PluginLoaderInterface* Slots(ComponentObject* loader) {
  return reinterpret_cast<const PluginLoaderInterface*>(loader->table);
}

class PluginLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ComponentManager_Create(nullptr, &m_), kResultOk); }
  void TearDown() override {
    // Null when the test has already called DestroyManager.
    if (m_) {
      EXPECT_EQ(ComponentManager_Destroy(m_), kResultOk);
    }
  }
  void DestroyManager() {
    ASSERT_EQ(ComponentManager_Destroy(m_), kResultOk);
    // Keeps TearDown from destroying the manager a second time.
    m_ = nullptr;
  }

  // Every id an enumeration hands out, and its final result.
  std::vector<uint32_t> Enumerate(ResultCode* end, std::vector<ComponentInfo>* infos = nullptr) {
    ComponentIterator* it = nullptr;
    EXPECT_EQ(ComponentManager_BeginEnum(m_, &it), kResultOk);
    std::vector<uint32_t> ids;
    ComponentInfo info{};
    // Any result but kResultOk ends the loop and is handed back through end. The same info is
    // filled again on each pass, so entries are copied out.
    while ((*end = ComponentManager_Next(m_, it, &info)) == kResultOk) {
      ids.push_back(info.id);
      if (infos) infos->push_back(info);
    }
    ComponentManager_EndEnum(m_, it);
    return ids;
  }

  // A loader of its own, opened on the default root.
  ComponentObject* OpenLoader() {
    ComponentObject* loader = nullptr;
    EXPECT_EQ(PluginLoader_Create(m_, &loader), kResultOk);
    // The caller must release this loader. It is separate from the one in m_->pluginLoader, so its
    // modules come and go independently of the manager's.
    EXPECT_EQ(loader->table->Open(loader, nullptr), kResultOk);
    return loader;
  }

  ComponentManager* m_ = nullptr;
};

TEST_F(PluginLoaderTest, EnumerationSkipsAKeyWithoutPriority) {
  Describe({u"82000001", u"\\x.dll", kMainTypeDecoder, kSubTypeGif, 2});
  Describe({u"82000002", u"\\y.dll", kMainTypeDecoder, kSubTypeGif, std::nullopt});
  Describe({u"82000003", u"\\z.dll", kMainTypeEncoder, kSubTypeGif, 1});
  ResultCode end = kResultOk;
  std::vector<ComponentInfo> infos;
  const std::vector<uint32_t> ids = Enumerate(&end, &infos);
  // The loader itself is in the manager's table and comes first. The key without a priority is
  // passed over, and the one after it is still found.
  EXPECT_EQ(ids, (std::vector<uint32_t>{kComponentPluginLoader, 0x82000001, 0x82000003}));
  EXPECT_EQ(end, kResultFailed);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[2].mainType, kMainTypeEncoder);
  EXPECT_EQ(infos[2].subType, kSubTypeGif);
  EXPECT_EQ(infos[2].priority, 1u);
}

TEST_F(PluginLoaderTest, EnumerationSkipsIdsInTheTableAndLoadsNothing) {
  Describe(EncoderAt(kModulePath));
  Describe({u"81001102", u"\\dup.dll", kMainTypeDecoder, kSubTypeJpeg, 9});
  // PluginLoader_Create only fills the creator argument here, since the test creates no component.
  // The registered id equals the key 81001102, so it is listed once, from the table.
  ASSERT_EQ(ComponentManager_Register(m_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, PluginLoader_Create),
            kResultOk);
  ResultCode end = kResultOk;
  // Table entries come before those from the registry.
  EXPECT_EQ(Enumerate(&end), (std::vector<uint32_t>{kComponentPluginLoader, kComponentJpegDecoder, kEncoderId}));
  EXPECT_FALSE(IsLoaded(kModulePath));
}

TEST_F(PluginLoaderTest, LowerCaseKeyNameDescribesTheSameId) {
  Describe({u"82002abc", u"\\x.dll", kMainTypeDecoder, kSubTypeWbmp, 6});
  ResultCode end = kResultOk;
  std::vector<ComponentInfo> infos;
  EXPECT_EQ(Enumerate(&end, &infos), (std::vector<uint32_t>{kComponentPluginLoader, 0x82002ABCu}));
  EXPECT_EQ(infos.back().priority, 6u);
  ComponentObject* loader = OpenLoader();
  ComponentInfo info{};
  // The lookup starts from the number, not from the key's spelling, and must still find the key
  // written in lower case.
  EXPECT_EQ(Slots(loader)->QueryInfo(loader, 0x82002ABCu, &info), kResultOk);
  EXPECT_EQ(info.subType, kSubTypeWbmp);
  loader->table->Release(loader);
}

TEST_F(PluginLoaderTest, KeyNamesOfThirtyTwoCharactersEndTheEnumeration) {
  // 31 zeros and a 5 make 32 characters. This key comes before the other both by creation and by
  // name, so the valid key 00000006 is not reached. The result is the same kResultFailed as at a
  // normal end.
  Describe({std::u16string(31, u'0') + u"5", u"\\x.dll", kMainTypeDecoder, 1, 1});
  Describe({u"00000006", u"\\x.dll", kMainTypeDecoder, 1, 1});
  ResultCode end = kResultOk;
  EXPECT_EQ(Enumerate(&end), (std::vector<uint32_t>{kComponentPluginLoader}));
  EXPECT_EQ(end, kResultFailed);
}

TEST_F(PluginLoaderTest, CreateByIdLoadsThePluginUntilTheManagerGoes) {
  Describe(EncoderAt(kModulePath));
  ComponentObject* object = nullptr;
  ASSERT_EQ(ComponentManager_CreateComponent(m_, kEncoderId, &object), kResultOk);
  uint32_t id = 0;
  EXPECT_EQ(object->table->GetComponentId(object, &id), kResultOk);
  EXPECT_EQ(id, kEncoderId);
  EXPECT_EQ(object->table->Release(object), kResultOk);
  // Releasing the component does not unload its module. The manager's loader holds the reference
  // until the manager is destroyed.
  EXPECT_TRUE(IsLoaded(kModulePath));
  // The module registered both its components; the second needs no load.
  ASSERT_EQ(ComponentManager_CreateComponent(m_, kDecoderId, &object), kResultOk);
  object->table->Release(object);
  const auto* modules = reinterpret_cast<PluginLoader*>(m_->pluginLoader)->modules;
  // One entry for two created components: the second was already in the manager's table.
  EXPECT_EQ(modules->lastIndex, 0);
  DestroyManager();
  EXPECT_FALSE(IsLoaded(kModulePath));
}

TEST_F(PluginLoaderTest, PluginWithHigherPriorityComesFirstInLookups) {
  // The two encoders share priority 3 and must keep their order of registration. The decoder has
  // the same subtype and checks that the main type filters.
  for (auto [id, type] : {std::pair{kComponentJpegEncoder, kMainTypeEncoder}, std::pair{kComponentIjgEncoder, kMainTypeEncoder},
                          std::pair{kComponentJpegDecoder, kMainTypeDecoder}})
    ASSERT_EQ(ComponentManager_Register(m_, id, type, kSubTypeJpeg, 3, PluginLoader_Create), kResultOk);
  Describe(EncoderAt(kModulePath));
  uint32_t ids[5] = {};
  EXPECT_EQ(ComponentLookup_FindByType(m_, kMainTypeEncoder | kSubTypeJpeg, ids, 5), kResultOk);
  // Three encoders match, so the fourth place is still zero. The plug-in is sorted in by its
  // registry priority alone, without being loaded.
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + 4),
            (std::vector<uint32_t>{kEncoderId, kComponentJpegEncoder, kComponentIjgEncoder, 0}));
  EXPECT_FALSE(IsLoaded(kModulePath));
}

// Copies the built plug-in to "\<folder>\plug.dll" and answers that path.
std::u16string CopyPluginInto(const std::string& folder) {
  const std::string target = testdev::Root() + "/" + folder;
  std::filesystem::create_directories(target);
  // Overwriting lets the copy succeed when the target is already there.
  std::filesystem::copy_file(testdev::WindowsDir() + "/" + kModuleFile, target + "/plug.dll",
                             std::filesystem::copy_options::overwrite_existing);
  // The copy is made through a host path, but the loader needs the device path with backslashes.
  return u"\\" + pl::Utf8ToUtf16(folder) + u"\\plug.dll";
}

TEST_F(PluginLoaderTest, PathOf127CharactersLoadsAnd128DoNot) {
  struct Case {
    size_t folderChars;
    ResultCode rc;
  };
  constexpr size_t kFixedChars = 1 + 9;  // "\" and "\plug.dll"
  // Folder names of 117 and 118 characters give paths of 127 and 128. With its terminator the
  // shorter one takes 128 characters, or 256 bytes.
  for (const Case& c : {Case{127 - kFixedChars, kResultOk}, Case{128 - kFixedChars, kResultFailed}}) {
    // A different letter for each case keeps the two copies in separate folders.
    const std::u16string path = CopyPluginInto(std::string(c.folderChars, c.rc == kResultOk ? 'a' : 'b'));
    ASSERT_EQ(path.size(), c.folderChars + kFixedChars);
    Describe(EncoderAt(path));
    ComponentObject* loader = OpenLoader();
    EXPECT_EQ(Slots(loader)->Load(loader, kEncoderId), c.rc) << path.size();
    EXPECT_EQ(IsLoaded(path.c_str()), c.rc == kResultOk) << path.size();
    loader->table->Release(loader);
    EXPECT_FALSE(IsLoaded(path.c_str()));
  }
}

TEST_F(PluginLoaderTest, FailedRegistrationKeepsTheModuleLoaded) {
  Describe(EncoderAt(kModulePath));
  const int32_t three = 3;
  // The test plug-in reads this property and returns its value from registration, so a distinct 3
  // shows that Load passes the plug-in's own result on.
  ASSERT_EQ(ComponentManager_SetProperty(m_, kForcedResultProperty, &three, sizeof three), kResultOk);
  ComponentObject* loader = OpenLoader();
  EXPECT_EQ(Slots(loader)->Load(loader, kEncoderId), 3);
  // The module stays in the loader's list although registration failed, and is unloaded only with
  // the loader.
  EXPECT_TRUE(IsLoaded(kModulePath));
  loader->table->Release(loader);
  EXPECT_FALSE(IsLoaded(kModulePath));

  ComponentObject* object = nullptr;
  // Through the manager the 3 is not passed on: the caller sees kResultFailed and a null object.
  // The manager's loader now holds the module until DestroyManager.
  EXPECT_EQ(ComponentManager_CreateComponent(m_, kEncoderId, &object), kResultFailed);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(IsLoaded(kModulePath));
  DestroyManager();
  EXPECT_FALSE(IsLoaded(kModulePath));
}

TEST_F(PluginLoaderTest, LoadsAndUnloadsBalance) {
  Describe(EncoderAt(kModulePath));
  ComponentObject* loader = OpenLoader();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Slots(loader)->Load(loader, kEncoderId), kResultOk);
  // Repeated loads of one id are not merged. Each adds an entry and a module reference, so three
  // loads give lastIndex 2.
  EXPECT_EQ(reinterpret_cast<PluginLoader*>(loader)->modules->lastIndex, 2);
  // A reference of our own outlives the loader's three.
  HMODULE own = LoadLibraryW(kModulePath);
  ASSERT_NE(own, nullptr);
  loader->table->Release(loader);
  // Had Release dropped more than its three references, the module would be gone here. Had it
  // dropped fewer, it would still be loaded after our own FreeLibrary.
  EXPECT_TRUE(IsLoaded(kModulePath));
  ASSERT_TRUE(FreeLibrary(own));
  EXPECT_FALSE(IsLoaded(kModulePath));
}

TEST_F(PluginLoaderTest, LoadFailures) {
  Describe({u"82000010", std::nullopt, kMainTypeDecoder, 1, 1});
  Describe({u"82000011", u"\\missing.dll", kMainTypeDecoder, 1, 1});
  Describe({u"82000012", kNoExportModulePath, kMainTypeDecoder, 1, 1});
  struct Case {
    uint32_t id;
    ResultCode rc;
  };
  ComponentObject* loader = OpenLoader();
  // In order: no key for the id, a key without a path, a path to no file, and a module without the
  // expected export. Only the missing key gives kResultDuplicate.
  for (const Case& c : {Case{0x82000009, kResultDuplicate}, Case{0x82000010, kResultFailed},
                        Case{0x82000011, kResultFailed}, Case{0x82000012, kResultFailed}}) {
    EXPECT_EQ(Slots(loader)->Load(loader, c.id), c.rc) << std::hex << c.id;
  }
  // This module could be loaded but lacks the export, so Load has to unload it again and leave no
  // entry in the list.
  EXPECT_FALSE(IsLoaded(kNoExportModulePath));
  EXPECT_EQ(reinterpret_cast<PluginLoader*>(loader)->modules->lastIndex, -1);
  loader->table->Release(loader);
}

TEST_F(PluginLoaderTest, RootPathPropertyReplacesTheDefault) {
  const std::u16string other = u"SOFTWARE\\Elsewhere\\plugins";
  Describe(other, {u"82000020", u"\\x.dll", kMainTypeDecoder, 1, 1});
  Describe({u"82000021", u"\\x.dll", kMainTypeDecoder, 1, 1});
  ASSERT_EQ(ComponentManager_SetProperty(m_, kPropertyPluginRoot, other.c_str(),
                                         static_cast<int32_t>((other.size() + 1) * sizeof(WCHAR))),
            kResultOk);
  ResultCode end = kResultOk;
  // Only the key under the new root appears; the two roots are not combined.
  EXPECT_EQ(Enumerate(&end), (std::vector<uint32_t>{kComponentPluginLoader, 0x82000020}));
}

// A root path property of more than 256 bytes is not taken: the default
// root is used. One of exactly 256 bytes without a terminator still works.
TEST_F(PluginLoaderTest, OverlongRootPathPropertyFallsBackToTheDefault) {
  struct Case {
    size_t chars;
    uint32_t found;
  };
  for (const Case& c : {Case{129, 0x82000031}, Case{128, 0x82000030}}) {
    // Each case has a manager of its own, so the root set for one does not carry over to the
    // other.
    ComponentManager* m = nullptr;
    ASSERT_EQ(ComponentManager_Create(nullptr, &m), kResultOk);
    // The prefix has 14 characters. 129 characters take 258 bytes and fall back to the default
    // root, while 128 take exactly 256 and are used.
    std::u16string root = u"SOFTWARE\\Long\\" + std::u16string(c.chars - 14, u'k');
    ASSERT_EQ(root.size(), c.chars);
    Describe(root, {u"82000030", u"\\x.dll", kMainTypeDecoder, 1, 1});
    Describe({u"82000031", u"\\x.dll", kMainTypeDecoder, 1, 1});
    // Stored without terminator: exactly chars * 2 bytes.
    ASSERT_EQ(ComponentManager_SetProperty(m, kPropertyPluginRoot, root.data(), static_cast<int32_t>(root.size() * 2)),
              kResultOk);
    ComponentIterator* it = nullptr;
    ASSERT_EQ(ComponentManager_BeginEnum(m, &it), kResultOk);
    ComponentInfo info{};
    ASSERT_EQ(ComponentManager_Next(m, it, &info), kResultOk);  // the loader itself
    ASSERT_EQ(ComponentManager_Next(m, it, &info), kResultOk);
    EXPECT_EQ(info.id, c.found) << c.chars;
    ComponentManager_EndEnum(m, it);
    ComponentManager_Destroy(m);
  }
}

TEST_F(PluginLoaderTest, SlotsOfAnUnopenedLoader) {
  ComponentObject* loader = nullptr;
  ASSERT_EQ(PluginLoader_Create(m_, &loader), kResultOk);
  const PluginLoaderInterface* s = Slots(loader);
  // Open fails because the root does not exist, yet the loader stays usable and can still be
  // released.
  EXPECT_EQ(loader->table->Open(loader, const_cast<WCHAR*>(u"SOFTWARE\\Nothing\\Here")), kResultFailed);
  PluginEnum* e = nullptr;
  ASSERT_EQ(s->BeginEnum(loader, &e), kResultOk);
  ComponentInfo info{};
  // An enumeration can begin without an open root; it just yields nothing. Load answers as it does
  // for an id without a key.
  EXPECT_EQ(s->Next(loader, e, &info), kResultFailed);
  EXPECT_EQ(s->EndEnum(loader, e), kResultOk);
  EXPECT_EQ(s->QueryInfo(loader, kEncoderId, &info), kResultFailed);
  EXPECT_EQ(s->Load(loader, kEncoderId), kResultDuplicate);

  uint32_t id = 0;
  EXPECT_EQ(loader->table->GetComponentId(loader, &id), kResultOk);
  EXPECT_EQ(id, kComponentPluginLoader);
  EXPECT_EQ(loader->table->GetComponentId(loader, nullptr), kResultBadArgument);
  uint32_t major = 9, minor = 9, build = 9;
  WCHAR text[16] = u"untouched";
  // The text needs 8 characters and a terminator. With room for 8 it is left untouched, but the
  // numbers are filled in and the call succeeds; 9 is enough.
  EXPECT_EQ(loader->table->GetVersion(loader, &major, &minor, &build, text, 8), kResultOk);
  EXPECT_EQ(std::u16string(text), u"untouched");
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(build, 0u);
  // Null number pointers are accepted, so a caller can ask for the text alone.
  EXPECT_EQ(loader->table->GetVersion(loader, nullptr, nullptr, nullptr, text, 9), kResultOk);
  EXPECT_EQ(std::u16string(text), u"05072006");
  EXPECT_EQ(s->BeginEnum(loader, nullptr), kResultBadArgument);
  // The refused call must leave loader as it was, because the next line releases the object it
  // still points to.
  EXPECT_EQ(PluginLoader_Create(nullptr, &loader), kResultBadArgument);
  EXPECT_EQ(loader->table->Release(loader), kResultOk);
}

}  // namespace
