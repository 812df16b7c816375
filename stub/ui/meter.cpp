// The "Meter" control: a bar filled from the left up to position / range,
// with the current "Unzipping" text drawn across it in inverted colours.
#include <windows.h>

#include "extract/entry.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum { METER_TEXT_ROOM = PATH_ROOM + 64, METER_REPORT_STEP = 0x10000 };

void RegisterMeterClass(HINSTANCE instance) {
  WNDCLASSA meterClass;
  FillBytes(&meterClass, 0, sizeof meterClass);
  meterClass.style = CS_HREDRAW | CS_VREDRAW;
  meterClass.lpfnWndProc = MeterWndProc;
  meterClass.cbWndExtra = 4;
  meterClass.hInstance = instance;
  meterClass.hCursor = LoadCursorA(0, (LPCSTR)IDC_ARROW);
  meterClass.lpszClassName = "Meter";
  RegisterClassA(&meterClass);
}

// Create: selects a 6-point font into dc and returns the font it replaced,
// or 0 when none could be made. Remove: puts previous back and deletes ours.
static HFONT SelectMeterFont(HDC dc, HFONT previous, bool create) {
  if (!create) {
    if (previous) DeleteObject(SelectObject(dc, previous));
    return 0;
  }
  HDC display = CreateDCA("DISPLAY", 0, 0, 0);
  LOGFONTA font;
  FillBytes(&font, 0, sizeof font);
  CopyText(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
  font.lfHeight = -6 * GetDeviceCaps(display, LOGPIXELSY) / 72;
  font.lfCharSet = SHIFTJIS_CHARSET;
  HFONT made = CreateFontIndirectA(&font);
  DeleteDC(display);
  return made ? (HFONT)SelectObject(dc, made) : 0;
}

static void SwapColours(HDC dc) {
  COLORREF text = GetTextColor(dc);
  SetTextColor(dc, GetBkColor(dc));
  SetBkColor(dc, text);
}

static void PaintMeter(HWND meter) {
  int range = (int)(u16)SendMessageA(meter, METER_GETRANGE, 0, 0);
  int position = (int)(u16)SendMessageA(meter, METER_GETPOS, 0, 0);
  if (range == 0) {
    range = 1;
    position = 0;
  }
  char text[METER_TEXT_ROOM];
  FormatUnzipping(text, METER_TEXT_ROOM);
  int length = (int)TextLength(text);

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(meter, &paint);
  HFONT previous = SelectMeterFont(dc, 0, true);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER);
  SwapColours(dc);

  RECT client;
  GetClientRect(meter, &client);
  int width = client.right, height = client.bottom;
  if (width > 0x7FFF) width = 0x7FFF;  // keeps width * position within 32 bits
  int boundary = width * position / range;
  RECT filled = {0, 0, boundary, height};
  RECT rest = {boundary, 0, width, height};
  SIZE size;
  int y = 0;
  if (GetTextExtentPoint32A(dc, "X", 1, &size)) {
    y = (height - size.cy) / 4;
    ExtTextOutA(dc, width / 2, y, ETO_CLIPPED | ETO_OPAQUE, &filled, text, (UINT)length, 0);
  }
  SwapColours(dc);
  ExtTextOutA(dc, width / 2, y, ETO_CLIPPED | ETO_OPAQUE, &rest, text, (UINT)length, 0);
  SelectMeterFont(dc, previous, false);
  EndPaint(meter, &paint);
}

static void RepaintNow(HWND window) {
  InvalidateRect(window, 0, FALSE);
  UpdateWindow(window);
}

LRESULT CALLBACK MeterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SendMessageA(meter, METER_SETRANGE, 100, 0);
      SendMessageA(meter, METER_SETPOS, 50, 0);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      PaintMeter(meter);
      return 0;
    case METER_SETRANGE:
    case METER_SETPOS:
      SetWindowWord(meter, message == METER_SETRANGE ? 0 : 2, (WORD)wParam);
      RepaintNow(meter);
      return 0;
    case METER_GETRANGE:
    case METER_GETPOS:
      return (u16)GetWindowWord(meter, message == METER_GETRANGE ? 0 : 2);
  }
  return DefWindowProcA(meter, message, wParam, lParam);
}

// rest * 100 / total for rest below total, exactly and within 32 bits: the
// stub carries no 64-bit division helpers. Shift-and-add over the bits of 100,
// keeping quotient and remainder (remainder always below total).
static u32 HundredthsOf(u32 rest, u32 total) {
  u32 quotient = 0, remainder = 0;
  for (int bit = 6; bit >= 0; bit--) {
    quotient <<= 1;
    if (remainder >= total - remainder) {
      remainder -= total - remainder;
      quotient++;
    } else {
      remainder += remainder;
    }
    if ((100u >> bit) & 1) {
      if (remainder >= total - rest) {
        remainder -= total - rest;
        quotient++;
      } else {
        remainder += rest;
      }
    }
  }
  return quotient;
}

// An empty total (only from inconsistent parameters) counts as finished.
static WPARAM Percentage() {
  u32 total = SfxParams.totalSize;
  if (total == 0) return 100;
  u32 done = ProgressState.BytesDone;
  return (WPARAM)(done / total * 100 + HundredthsOf(done % total, total));
}

static void ReportToMeter() {
  HWND dialog = (HWND)MainWindow;
  HWND meter = GetDlgItem(dialog, CTL_METER);
  if (ProgressState.MeterShown) SendMessageA(meter, METER_SETPOS, Percentage(), 0);
  InvalidateRect(meter, 0, FALSE);
  RedrawWindow(dialog, 0, 0, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void AdvanceProgress(u32 count) {
  ProgressState.BytesDone += count;
  if (ProgressState.BytesDone - ProgressState.BytesReported < METER_REPORT_STEP) return;
  ProgressState.BytesReported = ProgressState.BytesDone;
  ReportToMeter();
}

void RefreshMeter() {
  if (ProgressState.MeterShown) ReportToMeter();
}
