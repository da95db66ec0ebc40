// Share modes of open files, enforced between every handle of the device.
//
// Each open handle marks its file with open-file-description locks on
// bytes far past any real end of file: one byte per kind of access it has
// and per kind of access it denies to others, and one for being open at
// all. The marks are seen by every process, cost nothing to I/O, and go
// away with the descriptor, also when its process is killed. A gate (an
// exclusive flock of the file, held for a few system calls) makes the
// check of the marks and the setting of new ones one step for every opener,
// deleter and renamer.
//
// Internal to the platform library.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace pl {

struct ShareMode {
  bool read = false;  // access of the handle
  bool write = false;
  bool shareRead = false;  // access the handle grants to others
  bool shareWrite = false;
};

class FileGate {
 public:
  explicit FileGate(int fd);
  ~FileGate();
  FileGate(const FileGate&) = delete;
  FileGate& operator=(const FileGate&) = delete;

 private:
  int m_fd;
};

// Under the gate: whether an open with `mode` conflicts with the handles
// open on the file. A handle without read or write access never does.
bool Share_Conflicts(int fd, const ShareMode& mode);
// Under the gate: marks `fd` as an open handle with `mode` until `fd` is
// closed. False with errno on failure.
bool Share_Mark(int fd, const ShareMode& mode);
// Under the gate: whether any handle has the file open.
bool Share_InUse(int fd);

// Holds the gates of a few files for a delete, rename or replace, and
// tells whether any of them is open. Gates are taken in inode order, so two
// renames of the same pair never wait for each other. A file that cannot
// be opened (gone, or a folder) is left out.
class GatedFiles {
 public:
  GatedFiles() = default;
  ~GatedFiles();
  GatedFiles(const GatedFiles&) = delete;
  GatedFiles& operator=(const GatedFiles&) = delete;

  void Add(const std::string& hostPath);
  // Takes the gates (once) and answers whether a handle has any file open.
  bool AnyInUse();

 private:
  struct Item {
    int fd;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Item> m_items;
  std::vector<std::unique_ptr<FileGate>> m_gates;
};

}  // namespace pl
