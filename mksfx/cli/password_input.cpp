/*
 * Gets the password for --encrypt either from the first line of a file (standard input when the
 * name is STANDARD_STREAM) or typed twice at the terminal with echo off, then checks it and
 * converts it from UTF-8 to the target code page. On Windows the typing goes through the console
 * devices CONIN$ and CONOUT$ as UTF-16; elsewhere it goes through /dev/tty, with the saved
 * terminal settings kept in file-level state so that a signal handler can put them back.
 * ObtainPassword is the only entry point, and Typed compares the two typings before anything is
 * converted.
 */
#include "cli/password_input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "common/bytes.h"
#include "common/file_io.h"
#include "crypt/crypt.h"
#include "zipfile/code_page.h"
#include "zipfile/code_page_system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// On Windows this is the size of the wide-character read buffer; elsewhere it is the number of
// bytes kept, and anything typed beyond it is read and dropped.
enum { TYPED_PASSWORD_ROOM = 4096 };  // more than any password the extractor takes

const char NO_TERMINAL[] = "no terminal to type the password at; give it with --password-file FILE";

// std::getline has already taken the '\n', so only a '\r' can be left; a file saved with CRLF line
// ends gives the same password as one with LF, for example "abc\r" becomes "abc".
std::string StripLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first line, without its line end, and without the byte order mark
// that Windows editors put in front of UTF-8.
std::string FirstLineOf(const std::string& file) {
  std::ifstream opened;
  if (file != STANDARD_STREAM) opened.open(file, std::ios::binary);
  std::istream& in = file == STANDARD_STREAM ? std::cin : opened;
  // Covers a file that failed to open; std::cin is in a good state here unless an earlier read
  // broke it.
  if (!in) throw BuildError("cannot read password file " + file + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  // Only bad() counts as an error: an empty file just sets eof and fail and yields an empty line,
  // which ObtainPassword then refuses as an empty password.
  if (in.bad()) throw BuildError("cannot read password file " + file + ": " + std::strerror(errno));
  if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  return StripLineEnd(line);
}

#ifdef _WIN32

struct Console {
  HANDLE in, out;
};

Console OpenConsole() {
  Console c;
  // The console devices are opened by name so that a redirected standard input or output does not
  // matter; GetConsoleMode failing below means CONIN$ is not a real console.
  c.in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
  c.out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (c.in == INVALID_HANDLE_VALUE || c.out == INVALID_HANDLE_VALUE || !GetConsoleMode(c.in, &mode)) {
    if (c.in != INVALID_HANDLE_VALUE) CloseHandle(c.in);
    if (c.out != INVALID_HANDLE_VALUE) CloseHandle(c.out);
    throw BuildError(NO_TERMINAL);
  }
  return c;
}

void Say(const Console& c, const wchar_t* text) {
  DWORD written;
  WriteConsoleW(c.out, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
}

std::string TypeOnce(const Console& c, const wchar_t* prompt) {
  DWORD mode;
  GetConsoleMode(c.in, &mode);
  Say(c, prompt);
  // Line input makes Enter end the read, and processed input keeps Ctrl+C working; the old mode is
  // put back straight after the read, even when the read fails, before any throw.
  SetConsoleMode(c.in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  wchar_t typed[TYPED_PASSWORD_ROOM];
  DWORD count = 0;
  BOOL ok = ReadConsoleW(c.in, typed, TYPED_PASSWORD_ROOM, &count, nullptr);
  SetConsoleMode(c.in, mode);
  Say(c, L"\r\n");
  if (!ok) throw BuildError("cannot read the password from the console");
  std::wstring line(typed, count);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return Utf8OfWide(line);
}

std::pair<std::string, std::string> TypeTwice() {
  Console c = OpenConsole();
  std::pair<std::string, std::string> typed;
  // Both console handles are closed on the failing path as well as the normal one.
  try {
    typed.first = TypeOnce(c, L"Password: ");
    typed.second = TypeOnce(c, L"Password again: ");
  } catch (...) {
    CloseHandle(c.in);
    CloseHandle(c.out);
    throw;
  }
  CloseHandle(c.in);
  CloseHandle(c.out);
  return typed;
}

#else

// The terminal's settings while echo is off, put back if the user breaks off.
int TerminalFd = -1;
struct termios SavedTerminal;

void RestoreTerminal() {
  if (TerminalFd >= 0) tcsetattr(TerminalFd, TCSANOW, &SavedTerminal);
}

// Restores the terminal, then re-raises the signal with its default action, so the process ends
// just as the signal would have ended it.
void RestoreAndRaise(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void Say(int fd, const char* text) {
  // Loops over partial writes and EINTR; any other failure just stops the prompt quietly.
  for (std::size_t done = 0, length = std::strlen(text); done < length;) {
    ssize_t n = write(fd, text + done, length - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

// Echo goes off before the prompt shows, so that nothing typed after it is
// either echoed or thrown away.
std::string TypeOnce(int fd, const char* prompt) {
  struct termios quiet = SavedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ECHONL;
  // TCSAFLUSH throws away input typed before the prompt appears. ECHONL still echoes the final
  // newline, so the cursor moves to a new line although the password itself stays hidden.
  tcsetattr(fd, TCSAFLUSH, &quiet);
  Say(fd, prompt);
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    // A byte is only stored while there is room, but reading still goes on to the newline so that
    // the overflow is not left for the next prompt; end of input (n == 0) ends the line.
    if (line.size() < TYPED_PASSWORD_ROOM) line += c;
  }
  RestoreTerminal();
  return StripLineEnd(line);
}

std::pair<std::string, std::string> TypeTwice() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw BuildError(NO_TERMINAL);
  if (tcgetattr(fd, &SavedTerminal) != 0) {
    close(fd);
    throw BuildError(NO_TERMINAL);
  }
  TerminalFd = fd;
  // The handlers are installed only after TerminalFd is set, so any signal that arrives while echo
  // is off finds settings to restore.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, RestoreAndRaise);
  std::pair<std::string, std::string> typed;
  typed.first = TypeOnce(fd, "Password: ");
  typed.second = TypeOnce(fd, "Password again: ");
  // Each of the four signals is put back to its default action, not to whatever was there before.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
  TerminalFd = -1;
  close(fd);
  return typed;
}

#endif

std::string Typed() {
  std::pair<std::string, std::string> typed = TypeTwice();
  // The two typings are compared as UTF-8, before conversion, so a mismatch is reported as such
  // and not as a code page problem.
  if (typed.first != typed.second) throw BuildError("the two passwords typed differ");
  return typed.first;
}

}  // namespace

std::string ObtainPassword(const std::string& file, unsigned codePage) {
  std::string text = file.empty() ? Typed() : FirstLineOf(file);
  if (text.empty()) throw BuildError("the password is empty");
  if (text.find('\0') != std::string::npos) throw BuildError("the password holds a NUL byte");
  CodePageText converted = ToCodePage(text, codePage);
  if (!converted.problem.empty()) throw BuildError("the password " + converted.problem);
  // The limit is checked on the converted bytes, because their length depends on the code page:
  // "é" takes 2 bytes in UTF-8 but 1 in code page 1252.
  if (converted.bytes.size() > PASSWORD_MAX)
    throw BuildError("the password is " + std::to_string(converted.bytes.size()) + " bytes long in code page " +
                     std::to_string(codePage) + "; the extractor's prompt takes at most " +
                     std::to_string(PASSWORD_MAX));
  return converted.bytes;
}
