// File handles: CreateFileW and the calls on an open file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/files/file_errors.h"
#include "platform/files/file_open.h"
#include "platform/files/file_paths.h"
#include "platform/files/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// CreateFileW refuses share bits outside this set with ERROR_INVALID_PARAMETER instead of ignoring
// them.
constexpr DWORD kKnownShareBits = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr uint64_t kLowWordMask = 0xFFFFFFFFu;

// An open file: owns its descriptor, whose offset is the file pointer.
// Calls hold `lock` shared while they use the descriptor, so that a close
// from another thread never lets a call reach a descriptor number that a
// newer open has been given.
struct FileObject : KernelObject {
  FileObject(int fd, bool canRead, bool canWrite) : fd(fd), canRead(canRead), canWrite(canWrite) {}
  ~FileObject() override {
    // The descriptor is still open here only if OnClose never ran; OnClose leaves -1 behind, which
    // prevents a second close of a number that may be in use again.
    if (fd >= 0) close(fd);
  }
  BOOL OnClose() override {
    // The exclusive lock waits until running calls have let go of their shared locks, so none of
    // them loses the descriptor halfway through.
    std::unique_lock<std::shared_mutex> g(lock);
    const int rc = close(fd);
    // Set even when close reports an error. A call that found the object earlier and gets the lock
    // later sees -1 and fails with ERROR_INVALID_HANDLE.
    fd = -1;
    // After EINTR the descriptor is released all the same.
    if (rc != 0 && errno != EINTR) return Files_Fail(Files_ErrorFromErrno(errno));
    return TRUE;
  }
  std::shared_mutex lock;
  int fd;
  const bool canRead;
  const bool canWrite;
};

// One call's use of an open file; ERROR_INVALID_HANDLE when `h` is not one.
class FileUse {
 public:
  // The shared pointer keeps the object alive for the whole call, even if another thread closes
  // the handle meanwhile. Calls on the same file share the lock with each other and exclude only
  // OnClose.
  explicit FileUse(HANDLE h) : m_file(Handle_Get<FileObject>(h)) {
    if (m_file) {
      m_lock = std::shared_lock<std::shared_mutex>(m_file->lock);
      if (m_file->fd < 0) {  // closed while this call looked it up
        // The mutex lives inside the object, so it must be unlocked before the reset, which may
        // drop the last reference and destroy it.
        m_lock.unlock();
        m_file.reset();
      }
    }
    if (!m_file) SetLastError(ERROR_INVALID_HANDLE);
  }
  explicit operator bool() const { return m_file != nullptr; }
  const FileObject* operator->() const { return m_file.get(); }

 private:
  std::shared_ptr<FileObject> m_file;  // outlives the lock below
  std::shared_lock<std::shared_mutex> m_lock;
};

// Relies on the dispositions being consecutive, from CREATE_NEW (1) to TRUNCATE_EXISTING (5).
bool ValidDisposition(DWORD d) { return d >= CREATE_NEW && d <= TRUNCATE_EXISTING; }

OpenRequest MakeRequest(DWORD access, DWORD shareMode, DWORD disposition, DWORD flags) {
  OpenRequest req;
  // GENERIC_ALL counts as both read and write. With neither right the file can still be opened,
  // but ReadFile and WriteFile on that handle answer ERROR_ACCESS_DENIED.
  req.mode.read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  req.mode.write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  req.mode.shareRead = (shareMode & FILE_SHARE_READ) != 0;
  req.mode.shareWrite = (shareMode & FILE_SHARE_WRITE) != 0;
  req.disposition = disposition;
  req.writeThrough = (flags & FILE_FLAG_WRITE_THROUGH) != 0;
  // Other attribute bits are dropped without an error. The remaining ones matter only if this open
  // creates the file.
  req.newAttributes = flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return req;
}

// Answers the answer of a call whose result is a low word: 0xFFFFFFFF is
// also the failure value, so a success that gives it clears the last error.
DWORD LowWordResult(uint64_t value) {
  const DWORD low = static_cast<DWORD>(value & kLowWordMask);
  // For the value 0x1FFFFFFFF the low word is 0xFFFFFFFF, and the cleared last error is how the
  // caller knows that this is no failure. For other values the last error stays as it was.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

bool FileSize(int fd, int64_t* size) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}

}  // namespace

}  // namespace pl

using pl::Files_ErrorFromErrno;
using pl::Files_Fail;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPVOID /*security*/, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE /*templ*/) {
  if (!name || !pl::ValidDisposition(disposition) || (shareMode & ~pl::kKnownShareBits) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  pl::OpenRequest req = pl::MakeRequest(access, shareMode, disposition, flagsAndAttributes);
  // Truncation needs write access in the request itself. CREATE_ALWAYS has no such check: the file
  // is emptied, yet a handle without write access cannot write to it.
  if (disposition == TRUNCATE_EXISTING && !req.mode.write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  pl::HostPath hp;
  if (!pl::Files_Map(name, &hp)) return INVALID_HANDLE_VALUE;
  // The root and the card's mount point are folders, which this call does not open.
  if (hp.isRoot || pl::CePath_IsCardMount(name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  req.inReadOnlyFolder = hp.readOnly;
  bool existed = false;
  const int fd = pl::Files_OpenHost(hp.path, req, &existed);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // The object gets the rights that were asked for, not those of the descriptor, which may be open
  // for writing just to truncate.
  HANDLE h = pl::Handle_Insert(std::make_shared<pl::FileObject>(fd, req.mode.read, req.mode.write));
  const bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // The last error is set on success too. CREATE_ALWAYS or OPEN_ALWAYS on a file that was already
  // there returns a valid handle together with ERROR_ALREADY_EXISTS; other successful opens clear
  // it.
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPVOID overlapped) {
  // Cleared before any check, so the caller reads 0 after an early failure.
  if (bytesRead) *bytesRead = 0;
  pl::FileUse f(file);
  if (!f) return FALSE;
  // Overlapped calls are not supported. A null buffer is accepted only for a length of 0, which
  // then succeeds without reading.
  if (overlapped || (!buffer && bytesToRead)) return Files_Fail(ERROR_INVALID_PARAMETER);
  if (!f->canRead) return Files_Fail(ERROR_ACCESS_DENIED);
  auto* out = static_cast<char*>(buffer);
  DWORD done = 0;
  // read(2) may return less than asked, so the loop goes on until the request is filled, the file
  // ends or an error occurs. With 10 bytes left, a request for 100 succeeds with a count of 10,
  // and the next one succeeds with 0.
  while (done < bytesToRead) {
    const ssize_t n = read(f->fd, out + done, bytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The bytes read before the error are still reported, as the file pointer has moved past
      // them.
      if (bytesRead) *bytesRead = done;
      return Files_Fail(Files_ErrorFromErrno(errno));
    }
    if (n == 0) break;  // end of file
    done += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPVOID overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  pl::FileUse f(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && bytesToWrite)) return Files_Fail(ERROR_INVALID_PARAMETER);
  if (!f->canWrite) return Files_Fail(ERROR_ACCESS_DENIED);
  const auto* in = static_cast<const char*>(buffer);
  DWORD done = 0;
  // A short write continues with the rest of the buffer. If the medium fills up after 4096 of
  // 10000 bytes, the call fails but reports 4096, and those bytes stay in the file.
  while (done < bytesToWrite) {
    const ssize_t n = write(f->fd, in + done, bytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress means the medium took all it could.
      if (bytesWritten) *bytesWritten = done;
      return Files_Fail(n == 0 ? ERROR_DISK_FULL : Files_ErrorFromErrno(errno));
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  pl::FileUse f(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high word, both halves form one signed 64-bit distance: high -1 and low -16 give
  // 0xFFFFFFFFFFFFFFF0, which is -16. Without it, the low word is sign-extended by itself.
  const int64_t move =
      distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                          static_cast<DWORD>(distance))
                   : static_cast<int64_t>(distance);
  int64_t base = 0;
  if (moveMethod == FILE_CURRENT) {
    base = lseek(f->fd, 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    if (!pl::FileSize(f->fd, &base)) base = -1;
  } else if (moveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = 0;
  // The overflow check comes before the sign check, since a wrapped sum could pass as a valid
  // position. A base of -1 means that the host call failed, and errno still holds its reason.
  if (base < 0 || __builtin_add_overflow(base, move, &target)) {
    SetLastError(base < 0 ? Files_ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // In a file of 100 bytes, moving -120 from the end gives -20 and ends here, with the file
  // pointer unchanged.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // A caller without a high word could not be told such a position: 0xFFFFFFF0 plus 0x20 is
  // 0x100000010. It is refused before the seek, so the pointer stays where it was.
  if (!distanceHigh && static_cast<uint64_t>(target) > pl::kLowWordMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd, target, SEEK_SET) < 0) {
    SetLastError(Files_ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  return pl::LowWordResult(static_cast<uint64_t>(target));
}

BOOL SetEndOfFile(HANDLE file) {
  pl::FileUse f(file);
  if (!f) return FALSE;
  if (!f->canWrite) return Files_Fail(ERROR_ACCESS_DENIED);
  // The file pointer becomes the new size: the file is cut there, or grows with zero bytes if the
  // pointer lies past its end.
  const off_t at = lseek(f->fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(f->fd, at) != 0) return Files_Fail(Files_ErrorFromErrno(errno));
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  pl::FileUse f(file);
  if (!f) return INVALID_FILE_SIZE;
  int64_t size = 0;
  if (!pl::FileSize(f->fd, &size)) {
    SetLastError(Files_ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  // A size of 0x100000005 gives a high word of 1 and a low word of 5. Without `sizeHigh` the
  // caller gets the low word alone.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  return pl::LowWordResult(static_cast<uint64_t>(size));
}

BOOL FlushFileBuffers(HANDLE file) {
  pl::FileUse f(file);
  if (!f) return FALSE;
  if (!f->canWrite) return Files_Fail(ERROR_ACCESS_DENIED);
  if (fsync(f->fd) != 0) return Files_Fail(Files_ErrorFromErrno(errno));
  return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  pl::FileUse f(file);
  if (!f) return FALSE;
  pl::EntryInfo info;
  // Asked by descriptor, so the answer holds even if the file has been renamed since it was
  // opened.
  if (!pl::Files_StatFd(f->fd, &info)) return Files_Fail(Files_ErrorFromErrno(errno));
  if (creation) *creation = info.creation;
  if (lastAccess) *lastAccess = info.lastAccess;
  if (lastWrite) *lastWrite = info.lastWrite;
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation*/, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  pl::FileUse f(file);
  if (!f) return FALSE;
  if (!f->canWrite) return Files_Fail(ERROR_ACCESS_DENIED);
  // A null pointer leaves its time as UTIME_OMIT, which futimens does not change. Both values are
  // converted before the call, so one that is out of range changes neither time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if ((lastAccess && !pl::Files_UnixFromFileTime(*lastAccess, &times[0])) ||
      (lastWrite && !pl::Files_UnixFromFileTime(*lastWrite, &times[1])))
    return Files_Fail(ERROR_INVALID_PARAMETER);
  if (futimens(f->fd, times) != 0) return Files_Fail(Files_ErrorFromErrno(errno));
  return TRUE;
}
