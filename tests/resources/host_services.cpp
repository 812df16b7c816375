// What the portable stub code needs from its host, for a decoder that only
// ever reads from memory and writes to memory.
#include <cstdio>
#include <cstdlib>

#include "extract/input.h"
#include "extract/stage.h"

void* AllocLocal(u32 size) { return std::calloc(size, 1); }
void FreeLocal(void* block) { std::free(block); }

void FatalError(const char* text) {
  std::fprintf(stderr, "fatal: %s\n", text);
  std::abort();
}

// The packed resources are all in memory: there is never more to read.
u32 RefillInput() { return 0; }

// Memory mode never writes a file nor counts progress.
void WriteStage() { std::abort(); }
void AdvanceProgress(u32) { std::abort(); }
