// app: the run of one extraction, which the dialog's Unzip starts: the
// recovery point armed around the archive's walk, so that an error or a
// cancel anywhere below comes back here with its code. In the installer mode
// the temporary folder is made first. Includes app/ (and what it includes).
#include "app/app.h"

int RunExtraction() {
  int code = ARM_RECOVERY_POINT();
  if (code == 0) {
    if (RunAfter.inTemp && !RunAfter.tempFolderMade) MakeTempFolder();
    ExtractArchive();
  }
  EndExtraction();
  DisarmRecoveryPoint();
  RunAfter.unzipped = code == 0;
  return code;
}
