// Placeholder until the decoder lands.
#include "inflate/inflate.h"
InflateStateRec InflateState;
u8* InflateWindow;
int Inflate() { return 2; }
void FlushWindow(u16) {}
