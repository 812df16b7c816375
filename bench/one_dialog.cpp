// What Wine costs any program with a window: one dialog made from a template
// in memory, shown, and closed as soon as it is up. The one-file
// self-extractor's start-up is measured against a run of this program.
#include <windows.h>

namespace {

INT_PTR CALLBACK CloseAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // A template of the main dialog's size with no controls: DLGTEMPLATE, then
  // empty menu, class and title.
  alignas(4) WORD data[16] = {};
  auto* dialog = reinterpret_cast<DLGTEMPLATE*>(data);
  dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_CENTER;
  dialog->cx = 240;
  dialog->cy = 120;
  return static_cast<int>(DialogBoxIndirectParamA(instance, dialog, nullptr, CloseAtOnce, 0));
}
