// Assigning a picture to a contact through the Pocket Outlook object
// model: log on, let the user choose a contact, write the file into the
// contact's picture property, save, log off.
#pragma once

#include "platform/com/com.h"
#include "platform/pim/pim.h"

// The contact's picture property and the access it is opened with
// (GENERIC_READ | GENERIC_WRITE).
inline constexpr CEPROPID kContactPictureProperty = PIMPR_PICTURE;
inline constexpr DWORD kContactPictureAccess = 0xC0000000u;

// Assigns the picture file to the contact the user chooses. FALSE for a
// NULL path, when the object model cannot be reached, when the chooser or
// the contact fails, when the picture cannot be written or saved, or when
// the log-off fails; TRUE when it was assigned and also when the user left
// the chooser without a choice.
BOOL AssignToContact(LPCWSTR path);

// Initialises COM for this thread (multithreaded), creates the application
// object and logs on without a window. On success *app holds the logged-on
// application; on failure nothing is left to undo.
HRESULT PoomLogon(IPOutlookApp2** app);
// Logs off, releases the application and undoes PoomLogon's COM
// initialisation. The log-off's result.
HRESULT PoomLogoff(IPOutlookApp2* app);
// Runs the contact chooser and gets the chosen contact's item. E_ABORT
// when the user left the chooser without a choice; E_FAIL when the chosen
// contact has no item.
HRESULT ChooseContactItem(IPOutlookApp2* app, IItem** item);
// Writes the file into the item's picture property and saves the item.
HRESULT SetContactPicture(IPOutlookApp2* app, IItem* item, LPCWSTR path);
// Writes the whole file into the stream (setting the stream's size to the
// file's first when `setSize` is set) and commits it. E_INVALIDARG when
// the file cannot be opened, E_OUTOFMEMORY when no buffer for it can be
// had, E_FAIL when it cannot be read or not all of it was written.
HRESULT WriteFileToStream(LPCWSTR path, IStream* stream, BOOL setSize);
