// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), table-driven.
#pragma once
#include "base/base.h"

extern u32 CrcTable[256];
extern u32 CrcValue;  // the one running register, shared by every user

void BuildCrcTable();
void CrcUpdate(const u8* data, u32 length);
