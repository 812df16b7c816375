#pragma once
#ifdef _WIN32
#include <windows.h>
// Asks for the password when the archive (or the last entry read) is
// encrypted; nonzero to go on with the extraction.
unsigned char AskPassword(HWND owner);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Wipes and frees the password (EndProcess does at the end of the run).
void ForgetPassword();
#endif
