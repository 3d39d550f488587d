// A frame-hook module without Configure and Release.
#include "vexlo/frame_hook.h"

extern "C" void Process(void*, TPicture* pict, int, int, int, int64_t) { pict->data[0][0] ^= 0xFF; }
