// crc32: the CRC tables of the native programs (builder, tests, benchmarks,
// fuzzers), computed by the compiler: constants before main starts, read by
// any number of threads. The stub links crc32_tables_startup.cpp instead.
// Includes base/ and crc32/.
#include "crc32/crc32.h"

static constexpr CrcTableSet MakeCrcTables() {
  CrcTableSet tables{};
  FillCrcTables(tables);
  return tables;
}

CrcTableSet CrcTables = MakeCrcTables();
