// ui: the "Meter" control: a bar filled from the left up to position /
// range, with the current "Unzipping" text drawn across it in inverted
// colours. Includes ui/ (and what it includes) and zip/.
#include "ui/ui_int.h"
#include "zip/sfx_params.h"

enum { METER_TEXT_ROOM = PATH_ROOM + 64, UNZIPPING_FORMAT_ROOM = 32 };

void FormatUnzipping(wchar_t* dest, u32 room) {
  // The longest name is a whole path; the room given always holds it.
  if (room < PATH_ROOM + 32) {
    dest[0] = 0;
    return;
  }
  wchar_t format[UNZIPPING_FORMAT_ROOM];
  WidenText(format, GetMessageText(MSG_UNZIPPING), UNZIPPING_FORMAT_ROOM);
  wsprintfW(dest, format, FileNamePart(Entry.shownPath));
}

// What the meter shows: where the filled part ends, and the text. The last
// painted look is kept so that a set message repaints only when it changes:
// under Wine every paint is a round trip to the display.
struct MeterLook {
  int boundary;
  wchar_t text[METER_TEXT_ROOM];
};

struct MeterPaintState {
  MeterLook painted;
  HFONT font;  // made for the running extraction; 0 outside one
};
static MeterPaintState MeterPaint;

static HFONT MakeMeterFont() {
  HDC display = CreateDCA("DISPLAY", 0, 0, 0);
  LOGFONTA font;
  FillBytes(&font, 0, sizeof font);
  CopyText(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
  font.lfHeight = -6 * GetDeviceCaps(display, LOGPIXELSY) / 72;
  font.lfCharSet = SHIFTJIS_CHARSET;
  HFONT made = CreateFontIndirectA(&font);
  DeleteDC(display);
  return made;
}

// The font (and the display context that sizes it) is made once for an
// extraction, which repaints the meter many times, and freed at its end.
void OpenMeterFont() { MeterPaint.font = MakeMeterFont(); }

void CloseMeterFont() {
  if (MeterPaint.font) DeleteObject(MeterPaint.font);
  MeterPaint.font = 0;
}

// Create: selects the 6-point font into dc and returns the font it replaced,
// or 0 when none could be made. Remove: puts previous back and deletes the
// font of this paint, one made for it outside an extraction.
static HFONT SelectMeterFont(HDC dc, HFONT previous, bool create) {
  if (!create) {
    if (previous) {
      HGDIOBJ ours = SelectObject(dc, previous);
      if (ours != MeterPaint.font) DeleteObject(ours);
    }
    return 0;
  }
  HFONT font = MeterPaint.font ? MeterPaint.font : MakeMeterFont();
  return font ? (HFONT)SelectObject(dc, font) : 0;
}

static void SwapColours(HDC dc) {
  COLORREF text = GetTextColor(dc);
  SetTextColor(dc, GetBkColor(dc));
  SetBkColor(dc, text);
}

// The look from the range and position the meter holds; client gets its
// client rectangle.
static void LookOf(HWND meter, MeterLook* look, RECT* client) {
  int range = (int)(u16)SendMessageA(meter, METER_GETRANGE, 0, 0);
  int position = (int)(u16)SendMessageA(meter, METER_GETPOS, 0, 0);
  if (range == 0) {
    range = 1;
    position = 0;
  }
  GetClientRect(meter, client);
  if (client->right > 0x7FFF) client->right = 0x7FFF;  // keeps width * position within 32 bits
  look->boundary = client->right * position / range;
  FormatUnzipping(look->text, METER_TEXT_ROOM);
}

static void PaintMeter(HWND meter) {
  RECT client;
  MeterLook& look = MeterPaint.painted;
  LookOf(meter, &look, &client);
  const wchar_t* text = look.text;
  int length = (int)TextLength(text);

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(meter, &paint);
  HFONT previous = SelectMeterFont(dc, 0, true);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER);
  SwapColours(dc);

  int width = client.right, height = client.bottom;
  RECT filled = {0, 0, look.boundary, height};
  RECT rest = {look.boundary, 0, width, height};
  SIZE size;
  int y = 0;
  if (GetTextExtentPoint32A(dc, "X", 1, &size)) {
    y = (height - size.cy) / 4;
    ExtTextOutW(dc, width / 2, y, ETO_CLIPPED | ETO_OPAQUE, &filled, text, (UINT)length, 0);
  }
  SwapColours(dc);
  ExtTextOutW(dc, width / 2, y, ETO_CLIPPED | ETO_OPAQUE, &rest, text, (UINT)length, 0);
  SelectMeterFont(dc, previous, false);
  EndPaint(meter, &paint);
}

// True when the meter would look other than it was last painted.
static bool LookChanged(HWND meter) {
  RECT client;
  MeterLook now;
  LookOf(meter, &now, &client);
  const MeterLook& painted = MeterPaint.painted;
  u32 size = (TextLength(now.text) + 1) * sizeof(wchar_t);
  return now.boundary != painted.boundary || CompareBytes(now.text, painted.text, size);
}

static void RepaintNow(HWND window) {
  InvalidateRect(window, 0, FALSE);
  UpdateWindow(window);
}

// MeterWndProc
//   WM_CREATE       range 100, position 50
//   WM_GETDLGCODE   a static control: the dialog gives it no keys
//   WM_PAINT        the bar and the text
//   METER_SETRANGE, METER_SETPOS (wParam)   store it; repaint if the look changed
//   METER_GETRANGE, METER_GETPOS            the stored value
// Everything else goes to DefWindowProc.
static LRESULT CALLBACK MeterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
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
      if (LookChanged(meter)) RepaintNow(meter);
      return 0;
    case METER_GETRANGE:
    case METER_GETPOS:
      return (u16)GetWindowWord(meter, message == METER_GETRANGE ? 0 : 2);
  }
  return DefWindowProcA(meter, message, wParam, lParam);
}

void RegisterMeterClass() {
  WNDCLASSA meterClass;
  FillBytes(&meterClass, 0, sizeof meterClass);
  meterClass.style = CS_HREDRAW | CS_VREDRAW;
  meterClass.lpfnWndProc = MeterWndProc;
  meterClass.cbWndExtra = 4;
  meterClass.hInstance = Ui.instance;
  meterClass.hCursor = LoadCursorA(0, (LPCSTR)IDC_ARROW);
  meterClass.lpszClassName = "Meter";
  RegisterClassA(&meterClass);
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

// More written than the total says (only from inconsistent parameters, an
// empty total among them) counts as finished: the meter never passes 100.
// Totals beyond 4 GiB are scaled down together, halving both, to 32 bits:
// the percentage stays as it was, and no 64-bit division is needed.
static WPARAM Percentage() {
  u64 total64 = SfxTotalSize();
  u64 done64 = Progress.bytesDone;
  if (done64 >= total64) return 100;
  while (total64 >> 32) {
    total64 >>= 1;
    done64 >>= 1;
  }
  u32 total = (u32)total64, done = (u32)done64;
  return (WPARAM)(done / total * 100 + HundredthsOf(done % total, total));
}

// The set message repaints the meter, once and only if its look changes; the
// status line, while it shows instead, is painted by the poll's dispatching.
void RefreshMeter() {
  if (Progress.meterShown) SendMessageA(Ui.meterWindow, METER_SETPOS, Percentage(), 0);
}
