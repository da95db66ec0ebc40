// Sending by MMS and e-mail: the MMS user agent's settings as the registry
// holds them, and the messages as they land in the device's outbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumvio/messaging.h"
#include "platform/devctl/devctl.h"
#include "platform/devctl/messaging.h"
#include "platform/messaging/messaging.h"
#include "platform/platform.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/test_device.h"

namespace {

// Both values the tests write, MMSAccountName and MMSClassName, sit in this one key under
// HKEY_LOCAL_MACHINE, so deleting the key takes away the account and the class together.
constexpr char16_t kUiKey[] = u"\\SOFTWARE\\MorVane\\MorVane MMS UA\\Config\\UI";
constexpr char16_t kClip[] = u"\\My Documents\\My Videos\\Video_00001.3gp";

// The result is dropped on purpose: a test often deletes a key that was not there, and that
// failure leaves the same state.
void DeleteUiKey() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUiKey); }

std::string AttachmentOf(UINT index) {
  ULONGLONG size = 0;
  if (!DevCtl_OutboxAttachment(index, nullptr, 0, &size)) return "<none>";
  std::string bytes(static_cast<size_t>(size), '\0');
  DevCtl_OutboxAttachment(index, bytes.data(), size, &size);
  return bytes;
}

// The outbox, the compose answer, the registry key and the clip file belong to the test device and
// not to the fixture object, so one test's leavings would reach the next. The fixture therefore
// resets the first three on both sides of each test and writes the clip anew before it.
class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_ClearOutbox();
    DevCtl_SetComposeAnswer(DEVCTL_COMPOSE_SEND);
    DeleteUiKey();
    // The length 12 must be given, since the leading zero bytes would otherwise end the string at
    // once. The literal is split after \x18 because the "f" of "ftyp" is a hex digit and would be
    // read into the escape. The clip is thus 12 + 5000 = 5012 bytes, the size the limits below are
    // measured against.
    m_clip = std::string("\0\0\0\x18" "ftyp3gp4", 12) + std::string(5000, 'v');
    testdev::WriteHostFile(lumtest::HostPath(kClip), m_clip);
  }
  void TearDown() override {
    DevCtl_ClearOutbox();
    DevCtl_SetComposeAnswer(DEVCTL_COMPOSE_SEND);
    DeleteUiKey();
  }
  // Writing a value also creates the key, so a test that wants "no user agent" simply leaves this
  // call out after DeleteUiKey.
  void SetUserAgent(const std::u16string& account, const std::u16string& messageClass) {
    lumtest::SetText(u"MMSAccountName", account, HKEY_LOCAL_MACHINE, kUiKey);
    lumtest::SetText(u"MMSClassName", messageClass, HKEY_LOCAL_MACHINE, kUiKey);
  }

  std::string m_clip;
};

// The result tells only whether the key is there, not whether a name was read: an absent value, a
// number and a text too long all give TRUE and leave the buffer as it was. Callers must therefore
// fill the buffer with a usable default first; here "before" plays that part and shows any stray
// write.
TEST_F(MessagingTest, UserAgentNamesAreReadWhenTheyFit) {
  // MAX_PATH is 260, so 259 characters and the terminator just fill that many, while 260
  // characters leave no room for the terminator and are not copied, not even cut short.
  const std::u16string fits(MAX_PATH - 1, u'n');
  const std::u16string tooLong(MAX_PATH, u'n');
  const DWORD number = 7;
  enum Value { kNoKey, kNoValue, kText, kDword };
  struct Case {
    const char* name;
    Value value;
    std::u16string text;
    BOOL result;
    std::u16string out;
  } cases[] = {
      {"no key", kNoKey, u"", FALSE, u"before"},
      {"no value", kNoValue, u"", TRUE, u"before"},
      {"text", kText, u"MMS Account", TRUE, u"MMS Account"},
      {"259 characters", kText, fits, TRUE, fits},
      {"260 characters", kText, tooLong, TRUE, u"before"},
      {"a number", kDword, u"", TRUE, u"before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char16_t* name : {u"MMSAccountName", u"MMSClassName"}) {
      DeleteUiKey();
      // A value of another name brings the key into being while the one asked for stays absent,
      // which separates this case from "no key".
      if (c.value == kNoValue) lumtest::SetText(u"Other", u"x", HKEY_LOCAL_MACHINE, kUiKey);
      if (c.value == kText) lumtest::SetText(name, c.text, HKEY_LOCAL_MACHINE, kUiKey);
      if (c.value == kDword) lumtest::SetValue(HKEY_LOCAL_MACHINE, kUiKey, name, REG_DWORD, &number, sizeof number);
      WCHAR out[kMmsNameChars] = u"before";
      // The getter called is the one for the value just written; the other value is absent in this
      // round.
      const bool account = std::u16string(name) == u"MMSAccountName";
      EXPECT_EQ(account ? GetMmsAccountName(out) : GetMmsClassName(out), c.result);
      EXPECT_EQ(std::u16string(out), c.out);
    }
  }
}

// The result and the arrival of a message are checked apart, because closing the form counts as
// success: CANCEL gives TRUE with an empty outbox, whereas a form that fails gives FALSE.
TEST_F(MessagingTest, MmsIsComposedWithTheUserAgentsAccountAndClass) {
  struct Case {
    const char* name;
    const char16_t* path;
    bool userAgent;
    UINT answer;
    BOOL result;
    bool lands;
  } cases[] = {
      {"sent", kClip, true, DEVCTL_COMPOSE_SEND, TRUE, true},
      {"user closes the form", kClip, true, DEVCTL_COMPOSE_CANCEL, TRUE, false},
      {"form fails", kClip, true, DEVCTL_COMPOSE_FAIL, FALSE, false},
      {"no user agent", kClip, false, DEVCTL_COMPOSE_SEND, FALSE, false},
      {"missing file", u"\\My Documents\\My Videos\\none.3gp", true, DEVCTL_COMPOSE_SEND, FALSE, false},
      {"no path", nullptr, true, DEVCTL_COMPOSE_SEND, FALSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevCtl_ClearOutbox();
    DeleteUiKey();
    if (c.userAgent) SetUserAgent(u"MMS", u"IPM.MMS");
    ASSERT_TRUE(DevCtl_SetComposeAnswer(c.answer));
    EXPECT_EQ(ComposeMms(c.path), c.result);
    ASSERT_EQ(DevCtl_OutboxCount(), c.lands ? 1u : 0u);
    // With an empty outbox there is no message 0 to look at.
    if (!c.lands) continue;
    DEVCTL_MAIL_MESSAGE m{};
    ASSERT_TRUE(DevCtl_OutboxMessage(0, &m));
    EXPECT_EQ(m.flags, MCF_ACCOUNT_IS_NAME);
    EXPECT_EQ(std::u16string(m.account), u"MMS");
    EXPECT_EQ(std::u16string(m.messageClass), u"IPM.MMS");
    EXPECT_EQ(m.attachmentCount, 1u);
    EXPECT_EQ(std::u16string(m.attachment), kClip);
    EXPECT_EQ(m.attachmentBytes, m_clip.size());
    // The size alone would not show altered content, so the bytes are compared as well.
    EXPECT_EQ(AttachmentOf(0), m_clip);
    EXPECT_EQ(std::u16string(m.to), u"");
  }
}

// SetUp has removed the user agent's key and nothing here writes it, so "sent" also shows that
// e-mail does not depend on the MMS settings. The message class is expected to stay empty.
TEST_F(MessagingTest, EmailIsComposedWithTheActiveSyncAccount) {
  struct Case {
    const char* name;
    const char16_t* path;
    UINT answer;
    BOOL result;
    bool lands;
  } cases[] = {
      {"sent", kClip, DEVCTL_COMPOSE_SEND, TRUE, true},
      {"form fails", kClip, DEVCTL_COMPOSE_FAIL, FALSE, false},
      {"missing file", u"\\My Documents\\none.jpg", DEVCTL_COMPOSE_SEND, FALSE, false},
      {"no path", nullptr, DEVCTL_COMPOSE_SEND, FALSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevCtl_ClearOutbox();
    ASSERT_TRUE(DevCtl_SetComposeAnswer(c.answer));
    EXPECT_EQ(ComposeEmail(c.path), c.result);
    ASSERT_EQ(DevCtl_OutboxCount(), c.lands ? 1u : 0u);
    if (!c.lands) continue;
    DEVCTL_MAIL_MESSAGE m{};
    ASSERT_TRUE(DevCtl_OutboxMessage(0, &m));
    EXPECT_EQ(std::u16string(m.account), u"ActiveSync");
    EXPECT_EQ(std::u16string(m.messageClass), u"");
    EXPECT_EQ(std::u16string(m.attachment), kClip);
    EXPECT_EQ(AttachmentOf(0), m_clip);
  }
}

TEST_F(MessagingTest, MessagesKeepTheirOrderAndTheFileAsComposed) {
  SetUserAgent(u"MMS", u"IPM.MMS");
  ASSERT_TRUE(ComposeMms(kClip));
  // Rewriting the file between the two messages shows that the outbox holds the bytes as they were
  // when composed: message 0 keeps its 5012 bytes, message 1 has the new text.
  testdev::WriteHostFile(lumtest::HostPath(kClip), "changed later");
  ASSERT_TRUE(ComposeEmail(kClip));
  ASSERT_EQ(DevCtl_OutboxCount(), 2u);
  DEVCTL_MAIL_MESSAGE first{}, second{};
  ASSERT_TRUE(DevCtl_OutboxMessage(0, &first));
  ASSERT_TRUE(DevCtl_OutboxMessage(1, &second));
  EXPECT_EQ(std::u16string(first.account), u"MMS");
  EXPECT_EQ(std::u16string(second.account), u"ActiveSync");
  EXPECT_EQ(AttachmentOf(0), m_clip);
  EXPECT_EQ(AttachmentOf(1), "changed later");
  // Indexes run from 0 in order of composing, so with two messages 2 is the first one refused.
  EXPECT_FALSE(DevCtl_OutboxMessage(2, &first));
}

// The journal can hold other kinds of shell entries, so counting it whole would not count the
// boxes. Their order is kept.
std::vector<DEVCTL_SHELL_ENTRY> MessageBoxes() {
  std::vector<DEVCTL_SHELL_ENTRY> boxes;
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    if (DevCtl_ShellJournalEntry(i, &entry) && entry.kind == DEVCTL_SHELL_MESSAGE_BOX) boxes.push_back(entry);
  }
  return boxes;
}

// The limit applies only in video mode and is inclusive: 5012 bytes pass at a limit of 5012 and
// are refused at 5011. A limit of 0 therefore refuses this clip, yet it is ignored with video mode
// off, which lets the last two cases get past it to their own errors. Each refusal shows a box of
// its own text and icon.
TEST_F(MessagingTest, MmsCommandRefusesOnlyClipsAboveTheLimit) {
  const DWORD clipBytes = static_cast<DWORD>(m_clip.size());
  struct Case {
    const char* name;
    const char16_t* path;
    BOOL videoMode;
    DWORD limit;
    bool userAgent;
    BOOL result;
    const char16_t* text;  // the box shown, or NULL for none
    DWORD icon;
  } cases[] = {
      {"photo above the limit", kClip, FALSE, 10, true, TRUE, nullptr, 0},
      {"clip at the limit", kClip, TRUE, clipBytes, true, TRUE, nullptr, 0},
      {"clip above the limit", kClip, TRUE, clipBytes - 1, true, FALSE, u"The clip is too large for an MMS.",
       MB_ICONINFORMATION},
      {"no MMS centre", kClip, TRUE, 0, true, FALSE, u"The clip is too large for an MMS.", MB_ICONINFORMATION},
      {"missing file", u"\\My Documents\\none.3gp", FALSE, 0, true, FALSE, u"The file cannot be found.",
       MB_ICONWARNING},
      {"no user agent", kClip, FALSE, 0, false, FALSE, u"The MMS could not be started.", MB_ICONERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevCtl_ClearOutbox();
    DevCtl_ClearShellJournal();
    DeleteUiKey();
    if (c.userAgent) SetUserAgent(u"MMS", u"IPM.MMS");
    // An answer is queued even where no box is expected, so that an unexpected one is answered and
    // then caught by the count below.
    ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
    EXPECT_EQ(SendFileByMms(GetModuleHandleW(nullptr), nullptr, c.path, c.videoMode, c.limit), c.result);
    EXPECT_EQ(DevCtl_OutboxCount(), c.result ? 1u : 0u);
    const std::vector<DEVCTL_SHELL_ENTRY> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), c.text ? 1u : 0u);
    if (c.text) {
      // In a message box entry, text holds the caption and text2 the message itself.
      EXPECT_EQ(std::u16string(boxes[0].text), u"MMS");
      EXPECT_EQ(std::u16string(boxes[0].text2), c.text);
      // The mask keeps the icon bits of the box type, so the buttons are not compared.
      EXPECT_EQ(boxes[0].value & 0xF0u, c.icon);
    }
    // Cases without a box leave their answer in the queue; it must not be carried into the next
    // case.
    DevCtl_ClearMessageBoxAnswers();
  }
}

// The compose form's own checks of what it is handed.
TEST_F(MessagingTest, ComposeFormRefusesBadRecords) {
  // Two names parted by a zero character. Appending it as a character keeps it in the string, and
  // the variable must outlive the table, which holds only a pointer into it. Both names are the
  // existing clip, so it is the count of 2 that is refused, not an absent file.
  const std::u16string two = std::u16string(kClip) + u'\0' + std::u16string(kClip);
  struct Case {
    const char* name;
    DWORD size;
    DWORD flags;
    LPCWSTR attachments;
    UINT count;
    HRESULT result;
  } cases[] = {
      {"good", sizeof(MAILCOMPOSEFIELDS), MCF_ACCOUNT_IS_NAME, kClip, 1, S_OK},
      {"no attachment", sizeof(MAILCOMPOSEFIELDS), MCF_ACCOUNT_IS_TRANSPORT, nullptr, 0, S_OK},
      {"wrong size", 44, MCF_ACCOUNT_IS_NAME, kClip, 1, E_INVALIDARG},
      {"both account kinds", sizeof(MAILCOMPOSEFIELDS), MCF_ACCOUNT_IS_NAME | MCF_ACCOUNT_IS_TRANSPORT, kClip, 1,
       E_INVALIDARG},
      {"unknown flag", sizeof(MAILCOMPOSEFIELDS), 0x100, kClip, 1, E_INVALIDARG},
      {"two attachments", sizeof(MAILCOMPOSEFIELDS), MCF_ACCOUNT_IS_NAME, two.c_str(), 2, E_INVALIDARG},
      {"count without names", sizeof(MAILCOMPOSEFIELDS), MCF_ACCOUNT_IS_NAME, nullptr, 1, E_INVALIDARG},
      {"missing attachment", sizeof(MAILCOMPOSEFIELDS), MCF_ACCOUNT_IS_NAME, u"\\none.jpg", 1,
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevCtl_ClearOutbox();
    // Fields not set below stay zero or null, so each case differs from "good" only by what its
    // row says.
    MAILCOMPOSEFIELDS f{};
    f.cbSize = c.size;
    f.dwFlags = c.flags;
    f.pszAttachments = c.attachments;
    f.cAttachments = c.count;
    f.pszAccount = u"Acc";
    f.pszTo = u"a@b";
    // The form is called directly, without ComposeMms in front, so it is its own checks that
    // answer. SetUp's SEND answer makes an accepted record land at once, and a refused one must
    // leave no trace in the outbox.
    EXPECT_EQ(MailComposeMessage(&f), c.result);
    EXPECT_EQ(DevCtl_OutboxCount(), c.result == S_OK ? 1u : 0u);
  }
}

}  // namespace
