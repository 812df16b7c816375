#include "zip/sfx_layout.h"

// The builder finds this block by its marker and fills it in. It lives in
// writable data and is only ever read through a volatile view, so that the
// compiler never folds the placeholder values into the code.
extern "C" {
__attribute__((used, section(".data"))) volatile SfxParamsBlock SfxParams = {
    {'Q', 'R', 'V', 1, 's', 'f', 'x', 2}, 0, 0, 0, 0, 0, 0, {0}, 0, {8}, 0, {0}};
}
