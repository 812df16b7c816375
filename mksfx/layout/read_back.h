// Reading a finished self-extractor back the way the extractor will, to make
// sure that it finds every record where the builder put it; and checking one
// found on disk, as --test does.
#pragma once
#include <string>

#include "common/progress_sink.h"
#include "layout/sfx_layout.h"

// A self-extractor written as it was made (program finished), read from
// where it was written, in memory or in its file: the program, the
// configuration and the parameter block as intended, and every local header
// the walk meets the one a central header points to, and no other. Throws a
// BuildError describing the first thing that is off.
void CheckWrittenReadsBack(ByteView file, const SfxProgram& program, const SfxTexts& texts);

// --test: a self-extractor in one file, as the extractor would find it: its
// parameter block, its own CRC (when it has one), the configuration block,
// the archive record by record from where the block says it starts to the
// end record it names, then every entry's data unpacked and checked (see
// TestEntries; encrypted ones only as far as their data goes without
// password, which is in the code page's bytes). Throws "LABEL: damaged:
// WHY" or "LABEL: not a self-extractor ..." at the first fault. Returns the
// number of entries and, in untested, the encrypted ones whose data went
// untested for want of a password. A disk of a spanned set (IsSpanDisk)
// stands for the whole set: its disks are joined (JoinSpannedSet) and the
// program's CRC, the joined archive and its entries tested so.
std::size_t TestSelfExtractor(ByteView file, const std::string& label, const std::string& password,
                              ProgressSink& progress, std::size_t& untested);

// --dump and --list: refuses as "LABEL: damaged: WHY" a self-extractor in
// one file whose parameter block points past the file's end or to no end
// record, as a file cut short does. A file without a filled parameter block,
// or the first file of a spanned set, passes.
void CheckFoundLayout(ByteView file, const std::string& label);
