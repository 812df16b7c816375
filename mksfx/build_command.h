// What mksfx does for each mode of its command line.
#pragma once
#include "command_line.h"

// Builds the self-extractor of o.input into o.output.
void RunBuild(const Options& o, const char* argv0);
// Prints what the self-extractor o.dumpFile carries.
void RunDump(const Options& o);
