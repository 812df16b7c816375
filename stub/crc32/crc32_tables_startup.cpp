// crc32: the stub's CRC tables, zero-filled data built at start-up. Only the
// stub links this file; the native programs link crc32_tables_constant.cpp.
// Includes base/ and crc32/.
#include "crc32/crc32.h"

CrcTableSet CrcTables;

void BuildCrcTables() { FillCrcTables(CrcTables); }
