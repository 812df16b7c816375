// The password that --encrypt uses, in the bytes the extractor's prompt will
// hand over on the target machine.
#pragma once
#include <string>

// From the first line of file (without its line end), or, when file is
// empty, typed twice at the terminal without echo. The text is taken as
// UTF-8 and converted to codePage; refuses an empty password, one that the
// code page cannot hold, and one longer than the extractor's prompt takes.
std::string ObtainPassword(const std::string& file, unsigned codePage);
