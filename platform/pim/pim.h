// Contacts of the device: the contact chooser and the Pocket Outlook object
// model over the device's contacts store.
//
// The object model's objects live in the COM server PimStore.dll; programs
// create the application object with CoCreateInstance(CLSID_Application),
// log on, and reach a contact by its object id. A contact's picture is a
// stream property: OpenProperty hands out an IStream over a working copy,
// Commit on the stream takes its bytes into the item, and Save on the item
// stores them. The store persists on the device across processes.
//
// The object model of this device has no automation layer: its interfaces
// derive from IUnknown and carry only the methods below, in the order of
// the documented interfaces.
#pragma once

#include "platform/com/com.h"
#include "platform/files/files.h"

typedef DWORD CEOID;
typedef DWORD CEPROPID;

// The application object and its interface.
// {05058F23-20BE-11D2-8F18-0000F87A4335}
inline constexpr CLSID CLSID_Application{0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {AF7D0DC7-3D35-424B-AA60-27A38B8B629E}
inline constexpr IID IID_IPOutlookApp2{0xAF7D0DC7, 0x3D35, 0x424B, {0xAA, 0x60, 0x27, 0xA3, 0x8B, 0x8B, 0x62, 0x9E}};
// A PIM item, as this device's server answers it.
// {4B8E2D57-6A1C-4F0E-B3D2-91C7A5E06F14}
inline constexpr IID IID_IItem{0x4B8E2D57, 0x6A1C, 0x4F0E, {0xB3, 0xD2, 0x91, 0xC7, 0xA5, 0xE0, 0x6F, 0x14}};

// A contact's picture: a stream property (blob).
#define PIMPR_PICTURE 0x00FF0064u

// Stream errors: access the stream was not opened for; a property larger
// than the store takes (kPimMaxPropertyBytes).
#ifndef STG_E_ACCESSDENIED
#define STG_E_ACCESSDENIED static_cast<HRESULT>(0x80030005u)
#endif
#ifndef STG_E_INVALIDPOINTER
#define STG_E_INVALIDPOINTER static_cast<HRESULT>(0x80030009u)
#endif
#ifndef STG_E_MEDIUMFULL
#define STG_E_MEDIUMFULL static_cast<HRESULT>(0x80030070u)
#endif

inline constexpr ULONG kPimMaxPropertyBytes = 16u * 1024u * 1024u;

struct IItem : IUnknown {
  // Stores the committed property changes in the contacts store; E_FAIL
  // when the contact no longer exists or the store cannot be written.
  virtual HRESULT STDMETHODCALLTYPE Save() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Oid(LONG* oid) = 0;
  // Opens the stream property `propId` with GENERIC_READ and/or
  // GENERIC_WRITE. E_INVALIDARG for another property or no access,
  // E_ACCESSDENIED while a stream of the property is open, or for reading
  // only a property that holds no bytes.
  virtual HRESULT STDMETHODCALLTYPE OpenProperty(CEPROPID propId, DWORD mode, IStream** stream) = 0;
};

struct IPOutlookApp2 : IUnknown {
  // `hwnd` is the owner of any window the session shows (0 for none).
  virtual HRESULT STDMETHODCALLTYPE Logon(LONG hwnd) = 0;
  // E_FAIL when not logged on.
  virtual HRESULT STDMETHODCALLTYPE Logoff() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* version) = 0;
  // The item of a contact (ask it for IID_IItem). E_FAIL when not logged
  // on, E_INVALIDARG for an object id the store does not hold.
  virtual HRESULT STDMETHODCALLTYPE GetItemFromOid(CEOID oid, IUnknown** item) = 0;
};

// The contact chooser.
typedef struct tagCHOOSECONTACT {
  UINT cbSize;  // sizeof(CHOOSECONTACT)
  HWND hwndOwner;
  DWORD dwFlags;  // CCF_*
  LPCWSTR lpstrTitle;
  LPCWSTR lpstrChoosePropertyText;
  LPCWSTR lpstrRestrictContacts;
  LPCWSTR lpstrIncrementalFilter;
  UINT cRequiredProperties;
  const CEPROPID* rgpropidRequiredProperties;
  CEOID oidContactID;  // out: the chosen contact
  BSTR bstrContactName;  // out with CCF_RETURNCONTACTNAME (free with SysFreeString)
  CEPROPID propidSelected;
  BSTR bstrPropertyValueSelected;
} CHOOSECONTACT, *LPCHOOSECONTACT;

#define CCF_DEFAULT 0x0000u
#define CCF_HIDENEW 0x0001u
#define CCF_CHOOSECONTACTONLY 0x0002u
#define CCF_CHOOSEPROPERTYONLY 0x0004u
#define CCF_RETURNCONTACTNAME 0x0008u
#define CCF_RETURNPROPERTYVALUE 0x0010u

// Lets the user pick a contact. S_OK with oidContactID set (and the name
// with CCF_RETURNCONTACTNAME); E_ABORT when the user leaves the chooser
// without a choice; E_INVALIDARG for a bad record. Property choice
// (CCF_CHOOSEPROPERTYONLY) is not offered: E_NOTIMPL.
HRESULT ChooseContact(LPCHOOSECONTACT choose);
