// The progress meter of the main dialog: its messages, its painting on the
// screen, and when it takes the place of the status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "driver.h"
#include "startup_support.h"  // the parameter block, patched with its CRC made right
#include "ui_support.h"

using namespace driver;
using namespace ui;

namespace {

std::string SmallSfx(const std::string& folder) {
  const std::string exe = FreshFolder(folder) + "\\meter.exe";
  BuildSfx(FixturePath("ui/small.zip"), exe);
  return exe;
}

// The texts put into the status line, in order.
std::vector<std::string> StatusTexts(const std::vector<std::string>& trace) {
  const std::string prefix = "settext " + std::to_string(kStatus) + " ";
  std::vector<std::string> texts;
  for (const std::string& line : trace) {
    if (line.compare(0, prefix.size(), prefix) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

// Position of a trace line, or -1.
long Find(const std::vector<std::string>& trace, const std::string& line) {
  const auto it = std::find(trace.begin(), trace.end(), line);
  return it == trace.end() ? -1 : static_cast<long>(it - trace.begin());
}

// True when the lines follow each other somewhere in the trace.
bool HasRun(const std::vector<std::string>& trace, const std::vector<std::string>& run) {
  return std::search(trace.begin(), trace.end(), run.begin(), run.end()) != trace.end();
}

// The texts of the status line that name a file being unzipped, in order.
std::vector<std::string> NamesShown(const std::vector<std::string>& texts) {
  std::vector<std::string> names;
  for (const std::string& text : texts) {
    if (text.rfind("Unzipping ", 0) == 0) names.push_back(text);
  }
  return names;
}

// True when each of shown is "Unzipping <name>" for a name of files, in the
// order of files, none twice: the status line follows the unzip forwards,
// skipping names at times.
bool FollowsInOrder(const std::vector<std::string>& shown, const std::vector<std::string>& files) {
  size_t next = 0;
  for (const std::string& text : shown) {
    while (next < files.size() && "Unzipping " + files[next] != text) ++next;
    if (next == files.size()) return false;
    ++next;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

constexpr char kMeterShown[] = "show 201 1";

// The data of pad.bin: a text of the size given.
std::string PadData(size_t size) {
  std::string data;
  while (data.size() < size) data += "0123456789abcdef";
  data.resize(size);
  return data;
}

// Unzips a self-extractor of pad.bin into a fresh folder with its dialog
// traced: one file, whole; then closes the dialog. Returns the trace.
std::vector<std::string> UnzipPadTraced(const std::string& exe, const std::string& data) {
  Session session;
  SessionOptions options;
  options.trace = true;
  if (!Open(session, exe, options)) return {};
  const std::string target = FreshFolder("ui_meter_pad_target");
  SetControlText(session.dialog, kFolder, target);
  PressButton(session.dialog, kUnzip);
  EXPECT_EQ(AnswerBox(session.process, IDOK).text, "1 file(s) unzipped successfully");
  EXPECT_EQ(ReadBytes(target + "\\pad.bin"), data);
  PressButton(session.dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitDone);
  return session.Trace();
}
constexpr char kStatusHidden[] = "show 109 0";

// ---- Painting ---------------------------------------------------------------

std::string Hex(COLORREF colour) {
  std::ostringstream text;
  text << std::hex << colour;
  return text.str();
}

// The bar as it must look: COLOR_HIGHLIGHT left of the boundary and
// COLOR_HIGHLIGHTTEXT right of it, over the full height. The text, centred,
// stays inside the middle half of the meter, and its top lies a quarter of
// the spare height down, so it never reaches the bottom row: there, and
// outside the middle half, the bar is checked pixel by pixel; inside, only
// for the presence of text. Returns what differs, empty when nothing.
std::string BarMismatch(const ScreenArea& area, int boundary) {
  const COLORREF filled = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF empty = GetSysColor(COLOR_HIGHLIGHTTEXT);
  if (area.width == 0) return "nothing captured";
  const int textFrom = area.width / 4;
  const int textTo = area.width - area.width / 4;
  int textPixels = 0;
  for (int x = 0; x < area.width; ++x) {
    const COLORREF expected = x < boundary ? filled : empty;
    const COLORREF other = x < boundary ? empty : filled;
    for (int y = 0; y < area.height; ++y) {
      const COLORREF shown = area.At(x, y);
      if (x >= textFrom && x < textTo && y < area.height - 1) {
        textPixels += shown != expected;
      } else if (shown != expected) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of " + std::to_string(area.width) +
               "x" + std::to_string(area.height) + " is " + Hex(shown) + ", not " + Hex(expected) +
               (shown == other ? " (the other colour)" : "") + "; boundary " + std::to_string(boundary);
      }
    }
  }
  if (textPixels == 0) return "no text in the middle of the meter";
  return "";
}

// Captures the meter's client area until it shows the bar (painting reaches
// the screen a moment after the message that caused it).
void ExpectBar(HWND meter, int boundary) {
  std::string mismatch;
  Eventually(
      [&] {
        mismatch = BarMismatch(CaptureScreen(ClientRectOnScreen(meter)), boundary);
        return mismatch.empty();
      },
      3000);
  EXPECT_EQ(mismatch, "");
}

int ExpectedBoundary(HWND meter, int range, int position) {
  RECT client = {};
  GetClientRect(meter, &client);
  if (range == 0) return 0;
  return std::min<int>(client.right, client.right * position / range);
}

}  // namespace

// ---- Messages ---------------------------------------------------------------

TEST(MeterMessages, UnconfiguredMeterHoldsFiftyOfHundred) {
  Session session;
  ASSERT_TRUE(Open(session, SmallSfx("ui_meter_fresh")));
  HWND meter = Control(session.dialog, kMeter);
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(ClassName(meter), "Meter");
  EXPECT_EQ(Send(meter, kMeterGetRange), 100);
  EXPECT_EQ(Send(meter, kMeterGetPos), 50);
  EXPECT_FALSE(IsWindowVisible(meter));
  // Range and position live in the window's 4 extra bytes.
  EXPECT_EQ(GetClassLongA(meter, GCL_CBWNDEXTRA), 4u);
  EXPECT_EQ(GetClassLongA(meter, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(GetWindowWord(meter, 0), 100);
  EXPECT_EQ(GetWindowWord(meter, 2), 50);
  // The dialog manager treats it like a static control.
  EXPECT_EQ(Send(meter, WM_GETDLGCODE), DLGC_STATIC);
  PressButton(session.dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
}

TEST(MeterMessages, SetAndGetKeepTheLow16Bits) {
  Session session;
  ASSERT_TRUE(Open(session, SmallSfx("ui_meter_messages")));
  HWND meter = Control(session.dialog, kMeter);
  static const struct {
    UINT set;
    WPARAM value;
    UINT get;
    LRESULT stored;
  } kCases[] = {
      {kMeterSetRange, 250, kMeterGetRange, 250},
      {kMeterSetPos, 7, kMeterGetPos, 7},
      {kMeterSetRange, 0x10064, kMeterGetRange, 100},
      {kMeterSetPos, 0x1FFFF, kMeterGetPos, 0xFFFF},
      {kMeterSetRange, 0, kMeterGetRange, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Send(meter, c.set, c.value, 12345), 0);
    EXPECT_EQ(Send(meter, c.get, 0, 0), c.stored);
  }
  EXPECT_EQ(Send(meter, kMeterGetPos), 0xFFFF) << "setting the range keeps the position";
  PressButton(session.dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
}

// ---- Painting ---------------------------------------------------------------

// The meter is hidden while the dialog is idle; shown here from outside, with
// the status line hidden as the program itself does, it paints what it holds.
TEST(MeterPainting, BarSplitsAtWidthTimesPositionOverRange) {
  Session session;
  ASSERT_TRUE(Open(session, SmallSfx("ui_meter_paint")));
  HWND meter = Control(session.dialog, kMeter);
  ShowWindow(Control(session.dialog, kStatus), SW_HIDE);
  ShowWindow(meter, SW_SHOWNA);
  ASSERT_TRUE(Eventually([&] { return IsWindowVisible(meter) != FALSE; }));

  {
    SCOPED_TRACE("never configured: 50 of 100");
    ExpectBar(meter, ExpectedBoundary(meter, 100, 50));
  }
  static const struct {
    int range;
    int position;
  } kCases[] = {
      {100, 0}, {100, 100}, {100, 20}, {100, 85}, {8, 1}, {100, 150}, {0, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.range));
    Send(meter, kMeterSetRange, c.range);
    Send(meter, kMeterSetPos, c.position);
    ExpectBar(meter, ExpectedBoundary(meter, c.range, c.position));
  }
  PressButton(session.dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
}

// ---- When the meter replaces the status line ----------------------------------

TEST(MeterVisibility, SmallArchiveKeepsTheStatusLine) {
  Session session;
  SessionOptions options;
  options.trace = true;
  ASSERT_TRUE(Open(session, SmallSfx("ui_meter_small"), options));
  SetControlText(session.dialog, kFolder, FreshFolder("ui_meter_small_target"));
  PressButton(session.dialog, kUnzip);
  HWND box = WaitForMessageBox(session.process);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsControlVisible(session.dialog, kStatus));
  EXPECT_FALSE(IsControlVisible(session.dialog, kMeter));
  EXPECT_EQ(ControlText(session.dialog, kStatus), "3 file(s) unzipped successfully");
  const std::vector<std::string> trace = session.Trace();
  // Cleared, the files named (the first at once, the others as their time
  // comes), cleared, the count.
  const std::vector<std::string> texts = StatusTexts(trace);
  ASSERT_GE(texts.size(), 4u) << Joined(trace);
  EXPECT_EQ(texts.front(), "") << Joined(trace);
  EXPECT_EQ(texts[1], "Unzipping readme.txt") << Joined(trace);
  const std::vector<std::string> named(texts.begin() + 1, texts.end() - 2);
  EXPECT_EQ(NamesShown(named), named) << Joined(trace);
  EXPECT_TRUE(FollowsInOrder(named, {"readme.txt", "guide.txt", "list.txt"})) << Joined(trace);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
            (std::vector<std::string>{"", "3 file(s) unzipped successfully"}))
      << Joined(trace);
  EXPECT_EQ(Find(trace, kMeterShown), -1) << Joined(trace);
  // The end of every extraction sets the hidden meter full.
  EXPECT_EQ(Send(Control(session.dialog, kMeter), kMeterGetPos), 100);
  PressButton(box, IDOK);
  WaitUntilGone(box);
  PressButton(session.dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitDone);
}

// Under Wine each change of the status line costs more than writing a small
// file: it follows the unzip at a rate the eye can take in, naming the file
// of the moment at most every 30 ms. The first file is named at once, the
// names shown come in the archive's order, and the end is as always. The
// head file is more than a third of the whole: the meter never comes.
TEST(MeterVisibility, StatusLineNamesTheCurrentFileAtMostEvery30Ms) {
  const std::string exe = FreshFolder("ui_status_rate") + "\\status.exe";
  ASSERT_TRUE(BuildSfx(FixturePath("ui/status.zip"), exe));
  std::vector<std::string> files = {"head.txt"};
  for (int n = 0; n < 1000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.txt", n);
    files.push_back(name);
  }
  Session session;
  SessionOptions options;
  options.trace = true;
  ASSERT_TRUE(Open(session, exe, options));
  SetControlText(session.dialog, kFolder, FreshFolder("ui_status_rate_target"));
  const ULONGLONG started = GetTickCount64();
  PressButton(session.dialog, kUnzip);
  EXPECT_EQ(AnswerBox(session.process, IDOK).text, "1001 file(s) unzipped successfully");
  const ULONGLONG elapsed = GetTickCount64() - started;
  const std::vector<std::string> trace = session.Trace();
  EXPECT_EQ(Find(trace, kMeterShown), -1) << Joined(trace);
  const std::vector<std::string> names = NamesShown(StatusTexts(trace));
  ASSERT_FALSE(names.empty()) << Joined(trace);
  EXPECT_EQ(names.front(), "Unzipping head.txt") << Joined(trace);
  EXPECT_TRUE(FollowsInOrder(names, files)) << Joined(trace);
  // Changes at least 30 ms apart, within the time from Unzip to the box; and
  // more than one: writing 1000 files takes longer than that under Wine.
  EXPECT_LE(names.size(), elapsed / 30 + 1) << elapsed << " ms:" << Joined(trace);
  EXPECT_GE(names.size(), 2u) << Joined(trace);
  EXPECT_EQ(StatusTexts(trace).back(), "1001 file(s) unzipped successfully") << Joined(trace);
  PressButton(session.dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitDone);
}

// The end record at 0x80000 shows the meter before anything is written; one
// byte earlier the status line names the file first and the timer decides.
TEST(MeterVisibility, EndRecordFrom512KiBShowsTheMeterAtOnce) {
  const std::string folder = FreshFolder("ui_meter_eocd");
  const std::string zip = folder + "\\pad.zip";
  const std::string exe = folder + "\\pad.exe";
  // Where the archive starts depends on the stub; a first build tells.
  ASSERT_TRUE(WriteBytes(zip, StoredZip("pad.bin", "p")));
  ASSERT_TRUE(BuildSfx(zip, exe));
  const std::uint32_t archiveOffset = DumpedNumber(exe, "archiveOffset");
  constexpr std::uint32_t kHeaders = (30 + 7) + (46 + 7);  // local and central header with "pad.bin"

  static const struct {
    std::uint32_t eocdOffset;
    bool meterAtOnce;
  } kCases[] = {{0x7FFFF, false}, {0x80000, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.eocdOffset);
    const std::string data = PadData(c.eocdOffset - archiveOffset - kHeaders);
    ASSERT_TRUE(WriteBytes(zip, StoredZip("pad.bin", data)));
    ASSERT_TRUE(BuildSfx(zip, exe));
    ASSERT_EQ(DumpedNumber(exe, "eocdOffset"), c.eocdOffset);

    const std::vector<std::string> trace = UnzipPadTraced(exe, data);
    const long named = Find(trace, "settext 109 Unzipping pad.bin");
    const long shown = Find(trace, kMeterShown);
    if (c.meterAtOnce) {
      EXPECT_EQ(named, -1) << Joined(trace);
      EXPECT_NE(Find(trace, kStatusHidden), -1) << Joined(trace);
      EXPECT_NE(shown, -1) << Joined(trace);
    } else {
      EXPECT_NE(named, -1) << Joined(trace);
      EXPECT_TRUE(shown == -1 || shown > named) << Joined(trace);
    }
  }
}

// The meter never passes full, whatever the total in the parameter block
// says: here 1000 bytes, while 1 MiB is written, with the CRC made right so
// that the program runs. The trace holds every position the meter was set to.
TEST(MeterVisibility, PositionStaysWithinTheRangeWhenTheTotalIsTooSmall) {
  const std::string folder = FreshFolder("ui_meter_small_total");
  const std::string zip = folder + "\\pad.zip";
  const std::string exe = folder + "\\pad.exe";
  const std::string data = PadData(1 << 20);
  ASSERT_TRUE(WriteBytes(zip, StoredZip("pad.bin", data)));  // over 512 KiB: the meter shows at once
  ASSERT_TRUE(BuildSfx(zip, exe));
  startup_test::Bytes file = startup_test::ReadBytes(exe);
  startup_test::WriteParam(file, startup_test::kTotalSizeField, 1000);
  startup_test::RestampCrc(file);
  startup_test::WriteBytes(exe, file);

  std::vector<std::string> positions;
  for (const std::string& line : UnzipPadTraced(exe, data)) {
    if (line.rfind("setpos 201 ", 0) == 0) positions.push_back(line.substr(11));
  }
  // Set to 0 at the start, then once per 64 KiB written, then 100 at the end.
  EXPECT_GE(positions.size(), 3u) << Joined(positions);
  for (const std::string& position : positions) EXPECT_LE(std::stoul(position), 100u) << Joined(positions);
}

// Many small files take long to write only on a slow machine: there the
// program runs a twentieth of the time, however fast the machine is.
constexpr DWORD kSlowRunMs = 1, kSlowPauseMs = 19;

// A small archive that takes long to write (many files): the first timer
// tick finds less than a third written and brings the meter in place of the
// status line.
TEST(MeterVisibility, SlowExtractionShowsTheMeterAtTheFirstTick) {
  const std::string exe = FreshFolder("ui_meter_many") + "\\many.exe";
  ASSERT_TRUE(BuildSfx(FixturePath("ui/many.zip"), exe));
  Session session;
  SessionOptions options;
  options.trace = true;
  ASSERT_TRUE(Open(session, exe, options));
  SetControlText(session.dialog, kFolder, FreshFolder("ui_meter_many_target"));
  Throttle slow(session.process, kSlowRunMs, kSlowPauseMs);
  PressButton(session.dialog, kUnzip);
  ASSERT_TRUE(Eventually([&] { return IsControlVisible(session.dialog, kMeter); }));
  EXPECT_FALSE(IsControlVisible(session.dialog, kStatus));
  const std::vector<std::string> trace = session.Trace();
  const long named = Find(trace, "settext 109 Unzipping first.txt");
  EXPECT_NE(named, -1) << Joined(trace);
  EXPECT_GT(Find(trace, kMeterShown), named) << Joined(trace);

  PostMessageA(Control(session.dialog, kMeter), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(AnswerBox(session.process, IDYES).text, "Abort unzip operation?");
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
}

// While a box is open the ticks are passed over; the first tick after it
// has gone decides.
TEST(MeterVisibility, TimerWaitsWhileABoxIsOpen) {
  const std::string exe = FreshFolder("ui_meter_wait") + "\\many.exe";
  ASSERT_TRUE(BuildSfx(FixturePath("ui/many.zip"), exe));
  const std::string target = FreshFolder("ui_meter_wait_target");
  ASSERT_TRUE(WriteBytes(target + "\\first.txt", "old"));
  Session session;
  ASSERT_TRUE(Open(session, exe));
  SetControlText(session.dialog, kFolder, target);
  Throttle slow(session.process, kSlowRunMs, kSlowPauseMs);
  PressButton(session.dialog, kUnzip);
  HWND box = WaitForMessageBox(session.process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ReadMessageBox(box).text, "File " + target + "\\first.txt already exists.  Overwrite file?");
  Sleep(1500);  // three ticks
  EXPECT_FALSE(IsControlVisible(session.dialog, kMeter));
  EXPECT_TRUE(IsControlVisible(session.dialog, kStatus));
  PressButton(box, IDYES);
  EXPECT_TRUE(Eventually([&] { return IsControlVisible(session.dialog, kMeter); }));

  PostMessageA(session.dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(AnswerBox(session.process, IDYES).text, "Abort unzip operation?");
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
}

// A large archive: the meter is there from the start, moves while data is
// written, and paints its bar at the position it reports.
TEST(MeterVisibility, LargeArchiveShowsAMovingMeterAtOnce) {
  const std::string& exe = LongSfx();
  ASSERT_FALSE(exe.empty());
  Session session;
  SessionOptions options;
  options.trace = true;
  ASSERT_TRUE(Open(session, exe, options));
  HWND dialog = session.dialog;
  HWND meter = Control(dialog, kMeter);
  // Unzip sets range and position afresh, whatever they were.
  Send(meter, kMeterSetRange, 250);
  Send(meter, kMeterSetPos, 200);
  const std::string target = FreshFolder("ui_meter_big_target");
  SetControlText(dialog, kFolder, target);
  PressButton(dialog, kUnzip);

  ASSERT_TRUE(Eventually([&] { return IsWindowVisible(meter) != FALSE; }));
  EXPECT_FALSE(IsControlVisible(dialog, kStatus));
  EXPECT_FALSE(IsControlEnabled(dialog, kUnzip));
  EXPECT_TRUE(Eventually([&] { return Send(meter, kMeterGetPos) >= 2; }, 60000)) << "the meter does not move";
  const std::vector<std::string> trace = session.Trace();
  EXPECT_EQ(StatusTexts(trace), std::vector<std::string>{""}) << Joined(trace);
  EXPECT_NE(Find(trace, kStatusHidden), -1) << Joined(trace);
  EXPECT_NE(Find(trace, kMeterShown), -1) << Joined(trace);

  // The abort question holds the extraction still; moved aside, it leaves
  // the meter in view at a position that no longer changes.
  PostMessageA(meter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  HWND box = WaitForMessageBox(session.process);
  ASSERT_NE(box, nullptr);
  SetWindowPos(box, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(Eventually([&] { return WindowRect(box).left == 0; })) << "the question did not move aside";
  EXPECT_EQ(Send(meter, kMeterGetRange), 100);
  const int position = static_cast<int>(Send(meter, kMeterGetPos));
  // The bytes counted so far are those of long.txt on disk; the meter was
  // last told within the last 64 KiB of them.
  constexpr unsigned long long kTotalSize = kLongSize;
  const unsigned long long written = FileSize(target + "\\long.txt");
  EXPECT_GE(position, (written - std::min(written, 65535ull)) * 100 / kTotalSize) << written;
  EXPECT_LE(position, written * 100 / kTotalSize) << written;
  EXPECT_GE(position, 2);
  ExpectBar(meter, ExpectedBoundary(meter, 100, position));

  PressButton(box, IDYES);
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
  const std::vector<std::string> end = session.Trace();
  EXPECT_TRUE(HasRun(end, {"show 201 0", "settext 109 ", "settext 109 Unzip Aborted"})) << Joined(end);
  EXPECT_EQ(StatusTexts(end).back(), "Unzip Aborted");
}
