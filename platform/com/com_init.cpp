// COM initialisation: a count per thread, and the threads of the process
// that hold each concurrency model.
#include <atomic>

#include "platform/com/com.h"
#include "platform/com/com_runtime.h"

namespace pl {

namespace {

constexpr DWORD kKnownInitFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

struct ThreadCom {
  int count = 0;           // successful CoInitializeEx not yet undone
  bool apartment = false;  // the model of the first one
};

thread_local ThreadCom t_com;
std::atomic<int> g_initialisedThreads{0};
std::atomic<int> g_multithreadedThreads{0};

}  // namespace

bool Com_ThreadMayCall() { return t_com.count > 0 || g_multithreadedThreads.load() > 0; }

}  // namespace pl

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved || (coInit & ~pl::kKnownInitFlags) != 0) return E_INVALIDARG;
  const bool apartment = (coInit & COINIT_APARTMENTTHREADED) != 0;
  pl::ThreadCom& t = pl::t_com;
  if (t.count > 0) {
    if (t.apartment != apartment) return RPC_E_CHANGED_MODE;
    ++t.count;
    return S_FALSE;
  }
  t.count = 1;
  t.apartment = apartment;
  ++pl::g_initialisedThreads;
  if (!apartment) ++pl::g_multithreadedThreads;
  return S_OK;
}

void CoUninitialize() {
  pl::ThreadCom& t = pl::t_com;
  if (t.count == 0) return;
  if (--t.count > 0) return;
  if (!t.apartment) --pl::g_multithreadedThreads;
  if (--pl::g_initialisedThreads == 0) pl::ComServers_FreeUnused();
}
