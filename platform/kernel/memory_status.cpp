// GlobalMemoryStatus: the host's memory figures, clamped to the record's
// 32-bit words, or the physical memory that device control set.
//
// The device's memory condition is a small file in the private folder, so
// that it holds for every process of the device, also for those started
// after the one that set it ended. It is written whole and renamed into
// place, so a reader never sees half of it.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "platform/devctl/kernel.h"
#include "platform/device/device.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr const char* kConditionFile = "memory.cond";
constexpr uint64_t kBytesPerKb = 1024;
constexpr DWORD kPercent = 100;

struct HostMemory {
  uint64_t totalPhys = 0;
  uint64_t availPhys = 0;
  uint64_t totalSwap = 0;
  uint64_t availSwap = 0;
  uint64_t totalVirtual = 0;
  uint64_t availVirtual = 0;
};

DWORD Clamp32(uint64_t v) { return static_cast<DWORD>(std::min<uint64_t>(v, UINT32_MAX)); }

std::string ConditionPath() { return pl::Device_PrivateDir() + "/" + kConditionFile; }

// Reads "Name:   <n> kB" lines of a /proc file into the matching fields.
void ReadKbFields(const char* path, const char* const* names, uint64_t* const* fields, size_t count) {
  FILE* f = fopen(path, "re");
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    for (size_t i = 0; i < count; ++i) {
      const size_t n = strlen(names[i]);
      uint64_t kb;
      if (strncmp(line, names[i], n) == 0 && line[n] == ':' && sscanf(line + n + 1, "%" SCNu64, &kb) == 1)
        *fields[i] = kb * kBytesPerKb;
    }
  }
  fclose(f);
}

HostMemory ReadHostMemory() {
  HostMemory m;
  static const char* const kMemNames[] = {"MemTotal", "MemAvailable", "SwapTotal", "SwapFree"};
  uint64_t* const memFields[] = {&m.totalPhys, &m.availPhys, &m.totalSwap, &m.availSwap};
  ReadKbFields("/proc/meminfo", kMemNames, memFields, 4);
  if (m.totalPhys == 0) {
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
      m.totalPhys = static_cast<uint64_t>(si.totalram) * si.mem_unit;
      m.availPhys = static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
      m.totalSwap = static_cast<uint64_t>(si.totalswap) * si.mem_unit;
      m.availSwap = static_cast<uint64_t>(si.freeswap) * si.mem_unit;
    }
  }
  // A 64-bit process's address space is far past 32 bits unless limited.
  struct rlimit as {};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    uint64_t used = 0;
    static const char* const kStatusNames[] = {"VmSize"};
    uint64_t* const statusFields[] = {&used};
    ReadKbFields("/proc/self/status", kStatusNames, statusFields, 1);
    m.totalVirtual = as.rlim_cur;
    m.availVirtual = as.rlim_cur - std::min<uint64_t>(used, as.rlim_cur);
  } else {
    m.totalVirtual = m.availVirtual = UINT64_MAX;
  }
  m.availPhys = std::min(m.availPhys, m.totalPhys);
  return m;
}

// The condition device control set, if any.
bool ReadCondition(uint64_t* total, uint64_t* avail) {
  FILE* f = fopen(ConditionPath().c_str(), "re");
  if (!f) return false;
  const bool ok = fscanf(f, "%" SCNu64 " %" SCNu64, total, avail) == 2 && *total <= UINT32_MAX && *avail <= *total;
  fclose(f);
  return ok;
}

}  // namespace

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  HostMemory m = ReadHostMemory();
  uint64_t total, avail;
  if (ReadCondition(&total, &avail)) {
    m.totalPhys = total;
    m.availPhys = avail;
  }
  *status = MEMORYSTATUS{};
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = m.totalPhys ? static_cast<DWORD>((m.totalPhys - m.availPhys) * kPercent / m.totalPhys) : 0;
  status->dwTotalPhys = Clamp32(m.totalPhys);
  status->dwAvailPhys = Clamp32(m.availPhys);
  status->dwTotalPageFile = Clamp32(m.totalSwap);
  status->dwAvailPageFile = Clamp32(m.availSwap);
  status->dwTotalVirtual = Clamp32(m.totalVirtual);
  status->dwAvailVirtual = Clamp32(m.availVirtual);
}

void DevCtl_SetMemoryStatus(DWORD totalPhys, DWORD availPhys) {
  const std::string path = ConditionPath();
  const std::string temp = path + "." + std::to_string(getpid()) + "-" + std::to_string(gettid()) + ".tmp";
  FILE* f = fopen(temp.c_str(), "we");
  if (!f) return;
  const bool written = fprintf(f, "%u %u\n", totalPhys, std::min(availPhys, totalPhys)) > 0;
  if (fclose(f) == 0 && written) {
    rename(temp.c_str(), path.c_str());
  } else {
    unlink(temp.c_str());
  }
}

void DevCtl_ClearMemoryStatus() { unlink(ConditionPath().c_str()); }
