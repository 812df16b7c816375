// resources: the identifiers of the controls in the two dialog templates,
// shared by tools/resgen, which lays the templates out, and ui/, which talks
// to the controls. Includes nothing.
#pragma once

enum DialogControlId {
  // OK (Unzip) and Cancel (Close) of both: the system's IDOK and IDCANCEL.
  CTL_OK = 1,
  CTL_CANCEL = 2,
  // The main dialog.
  CTL_DESCRIPTION = 101,
  CTL_OVERWRITE = 102,
  CTL_HELP = 104,
  CTL_FOLDER_LABEL = 105,
  CTL_FOLDER = 106,
  CTL_STATUS = 109,
  CTL_ABOUT = 112,
  CTL_RUN_MANAGER = 113,
  CTL_BROWSE = 115,
  CTL_METER = 201,
  // The password dialog.
  CTL_PASSWORD_LABEL = 401,
  CTL_PASSWORD = 402,
};
