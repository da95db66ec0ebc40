// Messaging of the device: the compose form, started with the fields it
// is to be filled with. The form runs on its own; once the user sends, the
// message with a copy of its attachment lands in the device's outbox.
#pragma once

#include "platform/base/types.h"

// How pszAccount names the account.
#define MCF_ACCOUNT_IS_NAME 0x01u
#define MCF_ACCOUNT_IS_TRANSPORT 0x02u
#define MCF_MAILTO_FORMAT 0x04u
#define MCF_RUN_IN_BACKGROUND 0x08u

typedef struct tagMAILCOMPOSEFIELDS {
  DWORD cbSize;  // sizeof(MAILCOMPOSEFIELDS)
  DWORD dwFlags;  // MCF_*
  LPCWSTR pszTo;  // addresses separated by ';'
  LPCWSTR pszCc;
  LPCWSTR pszBcc;
  LPCWSTR pszSubject;
  LPCWSTR pszBody;
  LPCWSTR pszAttachments;  // cAttachments names, each after the previous one's terminator
  UINT cAttachments;
  LPCWSTR pszAccount;
  LPCWSTR pszMsgClass;  // NULL: the account's default class
} MAILCOMPOSEFIELDS, *LPMAILCOMPOSEFIELDS;
typedef MAILCOMPOSEFIELDS MAILCOMPOSEMSGINFO;

// Starts the compose form and returns before the user has acted on it.
// S_OK when the form was started (NULL starts an empty form). E_INVALIDARG
// for a record of another size, unknown or conflicting flags, more than
// one attachment (a message carries one), or a missing attachment name;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the attachment does not
// exist; E_FAIL when the form cannot be started.
HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields);
