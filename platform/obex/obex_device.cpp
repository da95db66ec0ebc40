// A bound device: a session with it and objects pushed to it through a
// stream, as the device in range (the radio's state) lets them through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/utf.h"
#include "platform/obex/obex_objects.h"

namespace obx {

namespace {

// How often a held write looks whether it may go on.
constexpr auto kHoldPoll = std::chrono::milliseconds(5);

// A name the receiver can keep as it is: no folders, nothing hidden.
bool IsPlainName(const std::u16string& name) {
  // The leading dot rules out "." and ".." as well as hidden files, and keeps a received name from
  // looking like a ".part-" temporary file. The length is counted in UTF-16 units.
  if (name.empty() || name[0] == u'.' || name.size() > 255) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20) return false;
  return true;
}

// The process id keeps processes apart and the atomic counter keeps threads apart, giving names
// such as ".part-812-0" and then ".part-812-1".
std::string UniqueTempPath(const std::string& dir) {
  static std::atomic<unsigned> counter{0};
  return dir + "/.part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The name itself, or the first of "name-2", "name-3"... that is free, so a
// second object of the same name never replaces the first.
std::string FreeTarget(const std::string& dir, const std::string& name) {
  std::string target = dir + "/" + name;
  // The number goes after the whole name: if "a.vcf" exists the next try is "a.vcf-2". The answer
  // holds only for the moment of the check; the link() in Commit settles who gets the name.
  for (int n = 2; ::access(target.c_str(), F_OK) == 0; ++n) target = dir + "/" + name + "-" + std::to_string(n);
  return target;
}

// Reads the radio's state anew on each call, so the answer follows a device that comes or goes
// between calls. The entry is copied out because the state read here ends with the function; pass
// null when only presence matters.
bool InRange(const std::string& address, pl::RemoteDevice* device) {
  const pl::RadioState radio = pl::Radio_Read();
  const pl::RemoteDevice* found = pl::Radio_Find(radio, address);
  if (found && device) *device = *found;
  return found != nullptr;
}

}  // namespace

STDMETHODIMP CObexDevice::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IObexDevice)) return GetInterface(static_cast<IObexDevice*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// The password, capabilities and headers are ignored; only the radio's state decides. A refusal is
// journaled, a device out of range is not.
STDMETHODIMP CObexDevice::Connect(LPCWSTR, DWORD, IHeaderCollection*) {
  pl::RemoteDevice device;
  if (!InRange(m_address, &device)) return E_FAIL;
  if (device.refuseConnect) {
    pl::Radio_Journal(m_address, "refused");
    return E_FAIL;
  }
  pl::Radio_Journal(m_address, "connect");
  m_connected = true;
  return S_OK;
}

STDMETHODIMP CObexDevice::Disconnect(IHeaderCollection*) {
  // Range is not checked, so a session can still be ended after the device has gone. Streams
  // handed out by Put do not look at m_connected and are unaffected.
  if (!m_connected) return E_FAIL;
  m_connected = false;
  pl::Radio_Journal(m_address, "disconnect");
  return S_OK;
}

STDMETHODIMP CObexDevice::Put(IHeaderCollection* headers, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!headers) return E_INVALIDARG;
  if (!m_connected || !InRange(m_address, nullptr)) return E_FAIL;
  LPCWSTR name = nullptr;
  // The name becomes part of a file path below, so it is checked before anything is created.
  if (FAILED(headers->GetName(&name)) || !name || !IsPlainName(name)) return E_INVALIDARG;
  const std::string dir = pl::Radio_InboxDir(m_address);
  if (dir.empty()) return E_FAIL;
  const std::string temp = UniqueTempPath(dir);
  // O_EXCL fails on an existing file instead of writing into it, so two streams can't share a
  // temporary file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return E_FAIL;
  const std::string utf8 = pl::Utf16ToUtf8(name);
  pl::Radio_Journal(m_address, "put " + utf8);
  // From here the stream owns the descriptor and the temporary file. It starts with no references,
  // and GetInterface adds the one the caller gets.
  auto* object = new CPushStream(m_address, utf8, temp, fd);
  return GetInterface(static_cast<IStream*>(object), reinterpret_cast<void**>(stream));
}

CPushStream::CPushStream(std::string address, std::string name, std::string tempPath, int fd)
    : CUnknown(u"OBEX put", nullptr),
      m_address(std::move(address)),
      m_name(std::move(name)),
      m_tempPath(std::move(tempPath)),
      m_fd(fd) {}

// An object never committed does not arrive.
CPushStream::~CPushStream() {
  // The descriptor is still open here unless Commit got as far as closing it. A Commit that failed
  // after that point leaves m_committed false, so the temporary file is removed in that case too.
  if (m_fd >= 0) ::close(m_fd);
  if (!m_committed) {
    ::unlink(m_tempPath.c_str());
    pl::Radio_Journal(m_address, "abort");
  }
}

STDMETHODIMP CPushStream::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream))
    return GetInterface(static_cast<IStream*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CPushStream::Write(const void* buffer, ULONG bytes, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && bytes) return E_POINTER;
  if (m_committed || m_fd < 0) return E_FAIL;
  while (pl::Radio_Read().writesHeld) std::this_thread::sleep_for(kHoldPoll);
  pl::RemoteDevice device;
  // Looked up after the hold, not before it, because the device may have left while the write was
  // waiting.
  if (!InRange(m_address, &device)) return E_FAIL;
  // The limit covers the whole object, not one call. With a limit of 100 and 80 bytes written, a
  // call with 50 bytes stores 20, reports 20 in written and returns E_FAIL. The comparison keeps
  // the unsigned subtraction from wrapping when the limit is now below m_written.
  const uint64_t room = device.writeLimit > m_written ? device.writeLimit - m_written : 0;
  const ULONG take = static_cast<ULONG>(std::min<uint64_t>(bytes, room));
  const auto* p = static_cast<const char*>(buffer);
  ULONG done = 0;
  // write() may take fewer bytes than asked, so the rest is offered again. On an error the loop
  // ends and the bytes stored so far still count.
  while (done < take) {
    const ssize_t n = ::write(m_fd, p + done, take - done);
    if (n <= 0) break;
    done += static_cast<ULONG>(n);
  }
  m_written += done;
  if (written) *written = done;
  pl::Radio_Journal(m_address, "write " + std::to_string(done));
  return done == bytes ? S_OK : E_FAIL;
}

STDMETHODIMP CPushStream::Commit(DWORD) {
  if (m_committed || m_fd < 0) return E_FAIL;
  if (!InRange(m_address, nullptr)) return E_FAIL;
  // The data is flushed before the file gets its final name, so a visible object has its full
  // contents on storage. If the flush fails the descriptor stays open, and Commit can be called
  // again.
  if (::fsync(m_fd) != 0) return E_FAIL;
  ::close(m_fd);
  // Marks the stream as closed: every later Write or Commit fails on this value.
  m_fd = -1;
  const std::string dir = pl::Radio_InboxDir(m_address);
  const std::string target = FreeTarget(dir, m_name);
  // link() refuses an existing target, so two senders can't take one name.
  if (::link(m_tempPath.c_str(), target.c_str()) != 0) return E_FAIL;
  ::unlink(m_tempPath.c_str());
  m_committed = true;
  // Journals the name the object really got. With dir "/in" and target "/in/a.vcf-2", the cut at 3
  // + 1 leaves "a.vcf-2".
  pl::Radio_Journal(m_address, "commit " + target.substr(dir.size() + 1));
  return S_OK;
}

STDMETHODIMP CPushStream::Read(void*, ULONG, ULONG* read) {
  if (read) *read = 0;
  return E_NOTIMPL;
}
STDMETHODIMP CPushStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_NOTIMPL; }
STDMETHODIMP CPushStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
STDMETHODIMP CPushStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
// Not needed to give up an object: releasing the stream without a successful Commit discards it.
STDMETHODIMP CPushStream::Revert() { return E_NOTIMPL; }
STDMETHODIMP CPushStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CPushStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CPushStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CPushStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}

}  // namespace obx
