// Resource ids of msgbox_app, shared with the driver's tests.
#pragma once

#define IDD_MAIN 1
#define IDC_EDIT 100
#define IDC_CHECK 101
#define IDC_DISABLED 102
#define IDC_HIDDEN 103
#define IDC_ASK 104
