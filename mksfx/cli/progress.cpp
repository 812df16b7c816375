/*
 * Keeps one file-level ProgressState that BeginProgress resets, ShowProgress updates, and Draw
 * shows as a single line on standard error that overwrites itself; the -v entry lines go to
 * standard output. Drawing is throttled: nothing appears during the first half second, and after
 * that the bar is redrawn at most every 100 ms. ShowEntryLine erases the bar before it prints and
 * draws it again afterwards, so that entry lines and the bar never share a screen line.
 * EndProgress erases the bar and clears the settings, so nothing is shown until the next Begin.
 */
#include "cli/progress.h"

#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "zipfile/entry_names.h"

namespace {

using Clock = std::chrono::steady_clock;

enum { BAR_WIDTH = 20, LINE_ROOM = 160 };
const Clock::duration MOMENT = std::chrono::milliseconds(500);
const Clock::duration REDRAW_EVERY = std::chrono::milliseconds(100);

struct ProgressState {
  ProgressSettings settings;
  std::uint64_t totalFiles = 0, totalBytes = 0, filesDone = 0, bytesDone = 0;
  Clock::time_point start, lastDrawn;
  bool drawn = false;  // the bar is on the screen
} Progress;

double Megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

void Draw() {
  const ProgressState& p = Progress;
  double seconds = std::chrono::duration<double>(Clock::now() - p.start).count();
  // Byte totals are preferred, then file counts, and 1.0 when both are zero. For example, 250 of
  // 1000 bytes gives 0.25, so 5 of 20 cells are filled and the bar reads "25%".
  double fraction = p.totalBytes ? static_cast<double>(p.bytesDone) / static_cast<double>(p.totalBytes)
                    : p.totalFiles ? static_cast<double>(p.filesDone) / static_cast<double>(p.totalFiles)
                                   : 1.0;
  // The counts done can pass the totals given to Begin, so the fraction is clamped to keep the bar
  // within its width.
  if (fraction > 1) fraction = 1;
  char bar[BAR_WIDTH + 1];
  int filled = static_cast<int>(fraction * BAR_WIDTH);
  for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
  bar[BAR_WIDTH] = 0;
  char line[LINE_ROOM];
  // "\r" returns to the start of the line and "\033[K" clears the rest of it, so a shorter line
  // leaves no old characters behind; a line too long for LINE_ROOM is cut off by snprintf.
  std::snprintf(line, sizeof line, "\r%3d%% [%s] %llu/%llu files  %.1f/%.1f MB  %.1f MB/s\033[K",
                static_cast<int>(fraction * 100), bar, static_cast<unsigned long long>(p.filesDone),
                static_cast<unsigned long long>(p.totalFiles), Megabytes(p.bytesDone), Megabytes(p.totalBytes),
                seconds > 0 ? Megabytes(p.bytesDone) / seconds : 0.0);
  std::fputs(line, stderr);
  std::fflush(stderr);
  Progress.drawn = true;
  Progress.lastDrawn = Clock::now();
}

void Erase() {
  if (!Progress.drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  Progress.drawn = false;
}

}  // namespace

// The bar moves with "\r" and clears with "\033[K"; a Windows console takes
// the latter only once asked to, and one that cannot gets no bar.
bool StandardErrorIsTerminal() {
#ifdef _WIN32
  if (!_isatty(_fileno(stderr))) return false;
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  // Escape sequences work only after virtual terminal processing is turned on; a console that
  // refuses it gets no bar.
  return GetConsoleMode(console, &mode) && SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

void BeginProgress(const ProgressSettings& settings, std::uint64_t totalFiles, std::uint64_t totalBytes) {
  Progress = ProgressState{};
  Progress.settings = settings;
  Progress.totalFiles = totalFiles;
  Progress.totalBytes = totalBytes;
  Progress.start = Clock::now();
}

void ShowProgress(std::uint64_t filesDone, std::uint64_t bytesDone) {
  Progress.filesDone = filesDone;
  Progress.bytesDone = bytesDone;
  // The counts are stored even when no bar is shown, so a later Draw, for example from
  // ShowEntryLine, shows current figures.
  if (!Progress.settings.bar) return;
  Clock::time_point now = Clock::now();
  if (now - Progress.start < MOMENT || (Progress.drawn && now - Progress.lastDrawn < REDRAW_EVERY)) return;
  Draw();
}

void ShowEntryLine(const std::string& line) {
  if (!Progress.settings.verbose) return;
  // Erase clears drawn, so the earlier state is saved first to know whether to redraw the bar
  // after the line.
  bool wasDrawn = Progress.drawn;
  Erase();
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (wasDrawn) Draw();
}

void EndProgress() {
  Erase();
  Progress.settings = ProgressSettings{};
}

std::string EntryLine(const char* verb, const std::string& name, bool deflated, std::uint64_t size,
                      std::uint64_t packed, bool encrypted) {
  // Rounded to the nearest percent, as zip shows it; nothing saved shows 0%.
  std::uint64_t saved = size > packed && size ? ((size - packed) * 200 + size) / (2 * size) : 0;
  return std::string("  ") + verb + ": " + PrintableName(name) + " (" + (deflated ? "deflated " : "stored ") +
         std::to_string(saved) + "%" + (encrypted ? ", encrypted" : "") + ")";
}
