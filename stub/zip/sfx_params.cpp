// zip: the parameter block itself (sfx_params.h). Includes zip/ only.
#include "zip/sfx_params.h"

// It lives in writable data and is only ever read through a volatile view,
// so that the compiler never folds the placeholder values into the code.
extern "C" {
__attribute__((used, section(".data"))) volatile SfxParamsBlock SfxParams = {
    SFX_MARKER_BYTES, 0, 0, 0, 0, 0, 0, 0, 0, {0}, 0, {8}, 0, {0}, 0, {0}};
}
