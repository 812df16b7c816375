// The main dialog and the password dialog, laid out as the program shows them.
// Positions and sizes are in dialog units.
#include "resgen.h"
#include "resources/dialog_controls.h"

namespace {

// Window and control styles, as the dialog manager defines them.
constexpr uint32_t WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000,
                   WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000,
                   WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;
// DS_SETFONT makes the template carry the point size and face name given in each DialogTemplate
// below, here 8 and "MS Sans Serif".
constexpr uint32_t DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_3DLOOK = 0x04;
// The low bits of a style mean different things for each control class. So SS_NOPREFIX,
// ES_AUTOHSCROLL and DS_MODALFRAME can all be 0x80 without clashing, as each goes only into styles
// for its own class.
constexpr uint32_t SS_LEFT = 0x00, SS_CENTER = 0x01, SS_NOPREFIX = 0x80;
constexpr uint32_t ES_PASSWORD = 0x20, ES_AUTOHSCROLL = 0x80;
// These are types, not flags: BS_AUTOCHECKBOX (0x03) shares BS_DEFPUSHBUTTON's bit, and
// BS_PUSHBUTTON and SS_LEFT are zero, so each style takes at most one of a family.
constexpr uint32_t BS_PUSHBUTTON = 0x00, BS_DEFPUSHBUTTON = 0x01, BS_AUTOCHECKBOX = 0x03;

// 0x80000000 | 0x10000000 | 0x00C00000 | 0x00080000 gives 0x90C80000, and the three DS_ bits add
// 0xC4, which is the value checked below.
constexpr uint32_t kDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
constexpr uint32_t kShown = WS_CHILD | WS_VISIBLE;

// SS_NOPREFIX shows any & in the text this control later receives, rather than taking it as a
// mnemonic.
constexpr uint32_t kDescriptionStyle = kShown | WS_GROUP | SS_LEFT | SS_NOPREFIX;
// Without SS_NOPREFIX, an & underlines the next letter, and its Alt key moves focus to the next
// tab stop, so each label sits just before its field.
constexpr uint32_t kLabelStyle = kShown | WS_GROUP | SS_LEFT;
constexpr uint32_t kFieldStyle = kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr uint32_t kButtonStyle = kShown | WS_TABSTOP | BS_PUSHBUTTON;
// Enter presses this button; in both dialogs only CTL_OK uses it.
constexpr uint32_t kDefaultButtonStyle = kShown | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t kCheckboxStyle = kShown | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr uint32_t kStatusStyle = kShown | WS_GROUP | SS_CENTER | SS_NOPREFIX;
constexpr uint32_t kMeterStyle = kShown | WS_BORDER;
constexpr uint32_t kPasswordFieldStyle =
    kShown | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL;

// The values the dialog code and its tests rely on.
static_assert(kDialogStyle == 0x90C800C4, "dialog style");
// 0x40000000 | 0x10000000 | 0x00020000 | 0x80 = 0x50020080, so changing any constant above trips
// one of these checks.
static_assert(kDescriptionStyle == 0x50020080, "description style");
static_assert(kLabelStyle == 0x50020000, "label style");
static_assert(kFieldStyle == 0x50810080, "folder field style");
static_assert(kButtonStyle == 0x50010000, "button style");
static_assert(kDefaultButtonStyle == 0x50010001, "default button style");
static_assert(kCheckboxStyle == 0x50010003, "checkbox style");
static_assert(kStatusStyle == 0x50020081, "status line style");
static_assert(kMeterStyle == 0x50800000, "meter style");

// Tab order follows row order. The right-hand buttons end at 224, 6 units inside the width of 230,
// and step 18 apart. The meter (6 to 224, y 98 to 110) overlaps the full-width status line.
// CTL_METER names its class by string, with 0 for the class.
const DialogControl kMainControls[] = {
  // id                class          name      text                                   style                  x    y   cx  cy
    {CTL_DESCRIPTION,  CLASS_STATIC,  nullptr,  "",                                    kDescriptionStyle,     6,   6, 162, 24},
    {CTL_FOLDER_LABEL, CLASS_STATIC,  nullptr,  "Unzip to &folder: ",                  kLabelStyle,           6,  32,  74,  8},
    {CTL_FOLDER,       CLASS_EDIT,    nullptr,  "",                                    kFieldStyle,           6,  40, 108, 12},
    {CTL_BROWSE,       CLASS_BUTTON,  nullptr,  "&Browse...",                          kButtonStyle,        118,  39,  50, 14},
    {CTL_OVERWRITE,    CLASS_BUTTON,  nullptr,  "&Overwrite files without prompting",  kCheckboxStyle,        6,  56, 161, 10},
    {CTL_OK,           CLASS_BUTTON,  nullptr,  "&Unzip",                              kDefaultButtonStyle, 174,   6,  50, 14},
    {CTL_RUN_MANAGER,  CLASS_BUTTON,  nullptr,  "Run &Tolvar",                         kButtonStyle,        174,  24,  50, 14},
    {CTL_CANCEL,       CLASS_BUTTON,  nullptr,  "&Close",                              kButtonStyle,        174,  42,  50, 14},
    {CTL_ABOUT,        CLASS_BUTTON,  nullptr,  "&About",                              kButtonStyle,        174,  60,  50, 14},
    {CTL_HELP,         CLASS_BUTTON,  nullptr,  "&Help",                               kButtonStyle,        174,  78,  50, 14},
    {CTL_STATUS,       CLASS_STATIC,  nullptr,  "",                                    kStatusStyle,          0, 101, 230,  8},
    {CTL_METER,        0,             "meter",  "",                                    kMeterStyle,           6,  98, 218, 12},
};

// The two buttons, at 35 to 85 and 101 to 151, leave 35 units on each side of the width of 186.
const DialogControl kPasswordControls[] = {
    {CTL_PASSWORD_LABEL, CLASS_STATIC, nullptr,
     "This self-extracting Zip file is password protected.\n\nPlease type the &password:",
     kLabelStyle, 6, 6, 174, 24},
    {CTL_PASSWORD, CLASS_EDIT, nullptr, "", kPasswordFieldStyle, 6, 38, 174, 12},
    {CTL_OK, CLASS_BUTTON, nullptr, "OK", kDefaultButtonStyle, 35, 56, 50, 14},
    {CTL_CANCEL, CLASS_BUTTON, nullptr, "Cancel", kButtonStyle, 101, 56, 50, 14},
};

// Counts an array at compile time, so a template's control count always matches its list.
template <int N>
constexpr int Count(const DialogControl (&)[N]) { return N; }

}  // namespace

// The title is set when the dialog starts.
const DialogTemplate kMainDialog = {
    kDialogStyle, 94, 23, 230, 114, "", 8, "MS Sans Serif",
    kMainControls, Count(kMainControls),
};

// The buttons at y 56, height 14, end 6 units above the bottom at 76. Its title, unlike the main
// dialog's, is fixed here.
const DialogTemplate kPasswordDialog = {
    kDialogStyle, 71, 71, 186, 76, "Tolvar Self-Extractor - Password", 8, "MS Sans Serif",
    kPasswordControls, Count(kPasswordControls),
};
