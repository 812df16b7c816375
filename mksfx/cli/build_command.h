// What mksfx does for each mode of its command line.
#pragma once
#include "cli/command_line.h"

// Builds the self-extractor of o.input (a ZIP archive or a folder) into o.output.
void RunBuild(const Options& o, const char* argv0);
// Prints what the self-extractor o.inspectFile carries.
void RunDump(const Options& o);
// Lists the entries of the self-extractor o.inspectFile.
void RunList(const Options& o);
// --test FILE.exe: the self-extractor checked whole, as unzip -t checks an
// archive; a fault is a BuildError.
void RunTest(const Options& o);
