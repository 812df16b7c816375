// A small program with the kinds of windows the self-extractor shows, for
// testing the window driver itself.
//
//   msgbox_app flow CODE CAPTION TEXT
//     an ownerless error box (CAPTION, TEXT); then the dialog of
//     msgbox_app.rc (edit text "initial", checkbox checked); its "Ask"
//     button opens a Yes/No/Cancel question owned by the dialog, whose
//     answer ends the dialog; so does "Close" (Escape) and the disabled
//     button, were it ever clicked. Exit code: CODE + the id that
//     ended the dialog.
//   msgbox_app icons
//     one OK box ownerless for each icon kind, caption "Icon", text naming it.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "msgbox_app.h"

static const char* gCaption = "";

static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_EDIT, "initial");
      CheckDlgButton(dialog, IDC_CHECK, BST_CHECKED);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_ASK:
          EndDialog(dialog, MessageBoxA(dialog, "Go on?", gCaption,
                                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
          return TRUE;
        case IDC_DISABLED:
        case IDCANCEL:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      break;
  }
  return FALSE;
}

static int Flow(int code, const char* caption, const char* text) {
  gCaption = caption;
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
  const INT_PTR ended = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN),
                                        nullptr, DialogProc, 0);
  return code + static_cast<int>(ended);
}

static int Icons() {
  static const struct {
    UINT style;
    const char* name;
  } kIcons[] = {{0, "none"},
                {MB_ICONERROR, "error"},
                {MB_ICONQUESTION, "question"},
                {MB_ICONWARNING, "warning"},
                {MB_ICONINFORMATION, "information"}};
  for (const auto& icon : kIcons) MessageBoxA(nullptr, icon.name, "Icon", MB_OK | icon.style);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "flow") == 0) return Flow(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc == 2 && std::strcmp(argv[1], "icons") == 0) return Icons();
  MessageBoxA(nullptr, "usage: msgbox_app flow CODE CAPTION TEXT | icons", "msgbox_app", MB_OK);
  return 100;
}
