// Files of the builder: reading inputs whole, writing the output in one step,
// and finding the default stub.
#pragma once
#include <string>

#include "common/bytes.h"

// what names the file's role in messages ("archive", "stub").
Bytes ReadFileBytes(const std::string& path, const std::string& what);

// Writes to a temporary file beside path and renames it over path at the end,
// so that a failure never leaves a partial output behind.
void WriteFileReplacing(const std::string& path, const Bytes& bytes);

// sfxstub.exe beside the running program, else ../share/tolvar/sfxstub.exe
// relative to it; refuses when neither is there.
std::string DefaultStubPath(const char* argv0);
