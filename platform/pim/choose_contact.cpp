// The contact chooser. The device has no one to pick a contact on screen:
// the user's picks are queued through device control and taken here in
// order.
#include "platform/kernel/kernel.h"
#include "platform/pim/contact_store.h"
#include "platform/pim/pim.h"

HRESULT ChooseContact(LPCHOOSECONTACT choose) {
  if (!choose || choose->cbSize != sizeof(CHOOSECONTACT)) return E_INVALIDARG;
  if (choose->dwFlags & CCF_CHOOSEPROPERTYONLY) return E_NOTIMPL;
  choose->bstrContactName = nullptr;
  const std::optional<DWORD> answer = pl::ContactStore_TakeChoice();
  if (!answer || *answer == 0) return E_ABORT;
  choose->oidContactID = *answer;
  if (choose->dwFlags & CCF_RETURNCONTACTNAME) {
    const std::optional<std::u16string> name = pl::ContactStore_Name(*answer);
    if (name) choose->bstrContactName = SysAllocStringLen(name->data(), static_cast<UINT>(name->size()));
    // A contact was chosen, but its name could not be handed out.
    if (!choose->bstrContactName) return S_FALSE;
  }
  return S_OK;
}
