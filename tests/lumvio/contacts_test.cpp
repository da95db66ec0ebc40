// Contact pictures through the device's object model: the chooser's
// answers come from device control, the pictures are read back from the
// device's contacts store.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lumvio/contacts.h"
#include "platform/devctl/contacts.h"
#include "platform/platform.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/test_device.h"

namespace {

// Sets up contacts and chooser answers by hand, runs the picture code against them, and compares
// the bytes the contacts store then holds. The base fixture makes two contacts and a photo file;
// the derived one also logs on to the object model and keeps an item of the first contact open for
// work on its picture stream. A chooser answer has to be queued before AssignToContact runs. Bytes
// written to a stream reach the store only once they are committed and the item is saved, so the
// checks read the store and not the stream.
constexpr char16_t kPhoto[] = u"\\My Documents\\My Pictures\\Image_00001.jpg";

// Asks for the size with a null buffer first, then fetches that many bytes. The marker text keeps
// a contact that is gone apart from one without a picture, which gives an empty string.
std::string PictureOf(DWORD oid) {
  DWORD size = 0;
  if (!DevCtl_GetContactPicture(oid, nullptr, 0, &size)) return "<no contact>";
  std::string bytes(size, '\0');
  DevCtl_GetContactPicture(oid, bytes.data(), size, &size);
  return bytes;
}

void WriteDeviceFile(const std::u16string& path, const std::string& bytes) {
  testdev::WriteHostFile(lumtest::HostPath(path), bytes);
}

class ContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_ClearContacts();
    ASSERT_TRUE(DevCtl_AddContact(u"Alice", &m_alice));
    ASSERT_TRUE(DevCtl_AddContact(u"Bob", &m_bob));
    // With equal ids the checks that Bob's picture stays empty would say nothing about Alice's.
    ASSERT_NE(m_alice, m_bob);
    // Bytes that are not all alike, with a zero among them.
    m_photo = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1, '\0') + std::string(3000, 'p') + "\xFF\xD9";
    WriteDeviceFile(kPhoto, m_photo);
  }
  void TearDown() override { DevCtl_ClearContacts(); }

  DWORD m_alice = 0;
  DWORD m_bob = 0;
  // 4 + 1 + 3000 + 2 = 3007 bytes. A copy that stopped at the zero would keep 4 of them and fail
  // the comparison.
  std::string m_photo;
};

TEST_F(ContactsTest, AssignsThePictureToTheChosenContactOnly) {
  // The values index answers[] in the loop, so both must keep the same order: kDeleted is 3 and
  // picks `gone`.
  enum Choice { kAlice, kCancel, kNone, kDeleted };
  struct Case {
    const char* name;
    Choice choice;
    const char16_t* path;
    // TRUE does not mean that a picture was assigned: leaving the chooser gives TRUE as well,
    // which is why each row also looks at the pictures.
    BOOL result;
    bool aliceGetsPhoto;
  } cases[] = {
      {"chosen", kAlice, kPhoto, TRUE, true},
      {"left the chooser", kCancel, kPhoto, TRUE, false},
      {"nobody answers", kNone, kPhoto, TRUE, false},
      {"contact gone", kDeleted, kPhoto, FALSE, false},
      {"missing file", kAlice, u"\\My Documents\\missing.jpg", FALSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs new contacts; otherwise the photo from the first row would still be on Alice
    // when the next row expects none.
    DevCtl_ClearContacts();
    ASSERT_TRUE(DevCtl_AddContact(u"Alice", &m_alice));
    ASSERT_TRUE(DevCtl_AddContact(u"Bob", &m_bob));
    DWORD gone = 0;
    ASSERT_TRUE(DevCtl_AddContact(u"Gone", &gone));
    // Deleting a contact that was really added gives an id that was once valid, for a choice whose
    // contact has since vanished.
    ASSERT_TRUE(DevCtl_DeleteContact(gone));
    const DWORD answers[] = {m_alice, 0, 0, gone};  // by Choice; kNone queues nothing
    if (c.choice != kNone) {
      ASSERT_TRUE(DevCtl_QueueContactChoice(answers[c.choice]));
    }
    EXPECT_EQ(AssignToContact(c.path), c.result);
    EXPECT_EQ(PictureOf(m_alice), c.aliceGetsPhoto ? m_photo : "");
    EXPECT_EQ(PictureOf(m_bob), "");
    // This holds for the missing file too: the answer is used up although the call fails, so the
    // chooser is asked before the failure is returned.
    EXPECT_EQ(DevCtl_PendingContactChoices(), 0u);
  }
}

TEST_F(ContactsTest, NullPathRunsNoChooser) {
  // This answer is the probe: had the chooser run, it would have been taken and the count below
  // would be 0.
  ASSERT_TRUE(DevCtl_QueueContactChoice(m_alice));
  EXPECT_FALSE(AssignToContact(nullptr));
  EXPECT_EQ(DevCtl_PendingContactChoices(), 1u);
  EXPECT_EQ(PictureOf(m_alice), "");
}

TEST_F(ContactsTest, ANewPictureReplacesALongerOneWhole) {
  ASSERT_TRUE(DevCtl_QueueContactChoice(m_alice));
  ASSERT_TRUE(AssignToContact(kPhoto));
  ASSERT_EQ(PictureOf(m_alice), m_photo);
  const std::u16string small = u"\\My Documents\\small.jpg";
  WriteDeviceFile(small, "tiny");
  ASSERT_TRUE(DevCtl_QueueContactChoice(m_alice));
  ASSERT_TRUE(AssignToContact(small.c_str()));
  // Overwriting without cutting the size would leave 3003 bytes of the first photo after these
  // four.
  EXPECT_EQ(PictureOf(m_alice), "tiny");
}

// The helpers on the object model's own streams.
class PictureStreamTest : public ContactsTest {
 protected:
  void SetUp() override {
    // The base has to run first, because the item is looked up by the id it stores in m_alice.
    ContactsTest::SetUp();
    ASSERT_EQ(PoomLogon(&m_app), S_OK);
    IUnknown* found = nullptr;
    ASSERT_EQ(m_app->GetItemFromOid(m_alice, &found), S_OK);
    ASSERT_EQ(found->QueryInterface(IID_IItem, reinterpret_cast<void**>(&m_item)), S_OK);
    // QueryInterface took a reference of its own, so m_item stays valid after this one is given
    // back.
    found->Release();
  }
  // Runs even when an assertion stopped SetUp halfway, hence the null checks. The item is released
  // before the logoff, and the store is emptied last.
  void TearDown() override {
    if (m_item) m_item->Release();
    if (m_app) {
      EXPECT_EQ(PoomLogoff(m_app), S_OK);
    }
    ContactsTest::TearDown();
  }
  // Writes `path` through a stream opened with `mode`, saves, and answers
  // WriteFileToStream's result.
  HRESULT WriteThrough(DWORD mode, const char16_t* path, BOOL setSize) {
    IStream* stream = nullptr;
    HRESULT hr = m_item->OpenProperty(PIMPR_PICTURE, mode, &stream);
    if (FAILED(hr)) return hr;
    hr = WriteFileToStream(path, stream, setSize);
    // Released on failure as well: the property takes one open stream at a time, so a stream left
    // open would make the next call's OpenProperty fail.
    stream->Release();
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(m_item->Save(), S_OK);
    }
    return hr;
  }

  IPOutlookApp2* m_app = nullptr;
  IItem* m_item = nullptr;
};

// The rows build on each other and cannot be reordered: eight x become "abcxxxxx", then "abc", and
// the two failing rows expect that "abc" to be still there.
TEST_F(PictureStreamTest, WritesTheWholeFileOrNothing) {
  const std::u16string old = u"\\My Documents\\old.bin";
  const std::u16string fresh = u"\\My Documents\\new.bin";
  WriteDeviceFile(old, "xxxxxxxx");
  WriteDeviceFile(fresh, "abc");
  ASSERT_EQ(WriteThrough(kContactPictureAccess, old.c_str(), TRUE), S_OK);
  struct Case {
    const char* name;
    DWORD mode;
    const char16_t* path;
    BOOL setSize;
    HRESULT result;
    std::string picture;
  } cases[] = {
      // Without setting the size the old picture's tail stays behind it.
      {"no set size", kContactPictureAccess, fresh.c_str(), FALSE, S_OK, "abcxxxxx"},
      {"set size", kContactPictureAccess, fresh.c_str(), TRUE, S_OK, "abc"},
      {"missing file", kContactPictureAccess, u"\\My Documents\\none.bin", TRUE, E_INVALIDARG, "abc"},
      {"read-only stream", GENERIC_READ, old.c_str(), FALSE, STG_E_ACCESSDENIED, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteThrough(c.mode, c.path, c.setSize), c.result);
    EXPECT_EQ(PictureOf(m_alice), c.picture);
  }
}

TEST_F(PictureStreamTest, AnOpenFileIsNotShared) {
  // The file is opened without sharing: a file held open elsewhere fails.
  HANDLE held = CreateFileW(kPhoto, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteThrough(kContactPictureAccess, kPhoto, TRUE), E_INVALIDARG);
  CloseHandle(held);
  // The same call now works, so the open handle was the cause, and the failed try left nothing
  // open that blocks a new one.
  EXPECT_EQ(WriteThrough(kContactPictureAccess, kPhoto, TRUE), S_OK);
  EXPECT_EQ(PictureOf(m_alice), m_photo);
}

TEST_F(PictureStreamTest, StreamPositionsStayInsideTheProperty) {
  IStream* stream = nullptr;
  ASSERT_EQ(m_item->OpenProperty(PIMPR_PICTURE, kContactPictureAccess, &stream), S_OK);
  ULONG done = 0;
  // Size and position are now both 10, which the rows below start from: -1 from the end gives 9,
  // and -10 from there would be -1 and is refused.
  ASSERT_EQ(stream->Write("0123456789", 10, &done), S_OK);
  constexpr LONGLONG kLimit = kPimMaxPropertyBytes;
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;  // after a successful seek
  } cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3},
      {-1, STREAM_SEEK_END, S_OK, 9},
      {-10, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},  // before the start
      {kLimit - 10, STREAM_SEEK_END, S_OK, static_cast<ULONGLONG>(kLimit)},
      {1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},  // past the limit
      {LLONG_MIN, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},
      {0, 7, STG_E_INVALIDFUNCTION, 0},  // no such origin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " from " << c.origin);
    LARGE_INTEGER move{};
    move.QuadPart = c.move;
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(move, c.origin, &position), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(position.QuadPart, c.position);
    }
  }
  // Writing at the limit does not fit; reading there finds nothing.
  EXPECT_EQ(stream->Write("x", 1, &done), STG_E_MEDIUMFULL);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1, &done), S_FALSE);
  EXPECT_EQ(done, 0u);
  LARGE_INTEGER start{};
  char back[4] = {};
  // The position pointer may be null. The first bytes must have outlived the refused write.
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream->Read(back, 3, &done), S_OK);
  EXPECT_EQ(std::string(back, done), "012");
  stream->Release();
}

TEST_F(PictureStreamTest, AStreamReleasedWithoutCommitChangesNothing) {
  IStream* stream = nullptr;
  ASSERT_EQ(m_item->OpenProperty(PIMPR_PICTURE, kContactPictureAccess, &stream), S_OK);
  // A second stream of the property while the first is open is refused.
  IStream* second = nullptr;
  EXPECT_EQ(m_item->OpenProperty(PIMPR_PICTURE, kContactPictureAccess, &second), E_ACCESSDENIED);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("zz", 2, &written), S_OK);
  stream->Release();
  EXPECT_EQ(m_item->Save(), S_OK);
  EXPECT_EQ(PictureOf(m_alice), "");
}

}  // namespace
