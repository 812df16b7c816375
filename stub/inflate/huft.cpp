// Placeholder until the table builder lands.
#include "inflate/huft.h"
int BuildDecodeTable(const u16*, u16, u16, const u16*, const u16*, DecodeEntry** root, s32*) { *root = 0; return 2; }
void FreeDecodeTable(DecodeEntry*) {}
