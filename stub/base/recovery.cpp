// base: the recovery point's state (recovery.h). Includes base/ only.
#include "base/recovery.h"

RecoveryPointState RecoveryPoint;
