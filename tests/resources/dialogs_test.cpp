// The two dialog templates, read back from the packed data control by control.
#include <gtest/gtest.h>

#include "packed_resources.h"
#include "support.h"

namespace {

// These are the atoms of the predefined button, edit and static classes. BY_NAME marks a control
// whose class is given as a string, like the "meter" control below.
enum : uint16_t { BUTTON = 0x80, EDIT = 0x81, STATIC = 0x82, BY_NAME = 0 };
constexpr uint32_t kDialogStyle = 0x90C800C4;  // popup, visible, caption, system menu,
                                               // modal frame, set font, 3D look

struct ExpectedControl {
  uint16_t id;
  // When classAtom is BY_NAME, className holds the class; for every other atom it is expected to
  // be empty.
  uint16_t classAtom;
  const char* className;
  const char* text;
  uint32_t style;
  // These are position and size in dialog units, compared field by field with the template.
  int16_t x, y, cx, cy;
};

// Controls are listed in template order, because ExpectDialog compares the i-th control read with
// the i-th one expected.
struct ExpectedDialog {
  int16_t x, y, cx, cy;
  const char* title;
  std::vector<ExpectedControl> controls;
};

// The main dialog has an empty title in the template.
const ExpectedDialog kMain = {
    94, 23, 230, 114, "",
    {
        {101, STATIC, "", "", 0x50020080, 6, 6, 162, 24},
        {105, STATIC, "", "Unzip to &folder: ", 0x50020000, 6, 32, 74, 8},
        {106, EDIT, "", "", 0x50810080, 6, 40, 108, 12},
        {115, BUTTON, "", "&Browse...", 0x50010000, 118, 39, 50, 14},
        {102, BUTTON, "", "&Overwrite files without prompting", 0x50010003, 6, 56, 161, 10},
        {1, BUTTON, "", "&Unzip", 0x50010001, 174, 6, 50, 14},
        {113, BUTTON, "", "Run &Tolvar", 0x50010000, 174, 24, 50, 14},
        {2, BUTTON, "", "&Close", 0x50010000, 174, 42, 50, 14},
        {112, BUTTON, "", "&About", 0x50010000, 174, 60, 50, 14},
        {104, BUTTON, "", "&Help", 0x50010000, 174, 78, 50, 14},
        {109, STATIC, "", "", 0x50020081, 0, 101, 230, 8},
        {201, BY_NAME, "meter", "", 0x50800000, 6, 98, 218, 12},
    },
};

// The password dialog differs from the main one only in its own coordinates, title and four
// controls; its header checks are the same.
const ExpectedDialog kPassword = {
    71, 71, 186, 76, "Tolvar Self-Extractor - Password",
    {
        {401, STATIC, "",
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:",
         0x50020000, 6, 6, 174, 24},
        {402, EDIT, "", "", 0x508100A0, 6, 38, 174, 12},  // with ES_PASSWORD
        {1, BUTTON, "", "OK", 0x50010001, 35, 56, 50, 14},
        {2, BUTTON, "", "Cancel", 0x50010000, 101, 56, 50, 14},
    },
};

// The template is parsed with ReadDialog and its header is checked against the values both
// templates share: the style, no extended style, menu or class, and 8-point MS Sans Serif. Each
// control is then checked in order. The ASSERT on the count stops the loop before it indexes past
// the controls read.
void ExpectDialog(const Bytes& bytes, const ExpectedDialog& want) {
  DialogRecord d = ReadDialog(bytes);
  EXPECT_EQ(d.style, kDialogStyle);
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.x, want.x);
  EXPECT_EQ(d.y, want.y);
  EXPECT_EQ(d.cx, want.cx);
  EXPECT_EQ(d.cy, want.cy);
  EXPECT_EQ(d.menu, 0);
  EXPECT_EQ(d.windowClass, 0);
  EXPECT_EQ(d.title, want.title);
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.font, "MS Sans Serif");
  ASSERT_EQ(d.controls.size(), want.controls.size());
  for (size_t i = 0; i < want.controls.size(); i++) {
    const ControlRecord& got = d.controls[i];
    const ExpectedControl& w = want.controls[i];
    SCOPED_TRACE("control " + std::to_string(w.id));
    EXPECT_EQ(got.start % 4, 0u) << "items start on a 4-byte boundary";
    EXPECT_EQ(got.id, w.id);
    EXPECT_EQ(got.classAtom, w.classAtom);
    EXPECT_EQ(got.className, w.className);
    EXPECT_EQ(got.text, w.text);
    EXPECT_EQ(got.style, w.style);
    EXPECT_EQ(got.exStyle, 0u);
    EXPECT_EQ(got.x, w.x);
    EXPECT_EQ(got.y, w.y);
    EXPECT_EQ(got.cx, w.cx);
    EXPECT_EQ(got.cy, w.cy);
    EXPECT_EQ(got.creationBytes, 0);
  }
  // The parse must end at the last byte, so padding or a stray control after the last item fails.
  EXPECT_EQ(d.end, bytes.size()) << "nothing follows the last control";
}

// The unpacked message block holds the texts, then the main template. The template is sliced off
// at MESSAGE_TEXT_SIZE.
TEST(DialogTemplates, MainDialogFollowsTheTexts) {
  Bytes block = InflateWithZlib(PackedMessages, PACKED_MESSAGES_SIZE);
  ASSERT_EQ(block.size(), size_t(MESSAGE_TEXT_SIZE + MAIN_TEMPLATE_SIZE));
  // Pinning the template at 586 bytes makes any change to the main dialog show up here as well as
  // in the stub's size constants.
  EXPECT_EQ(MAIN_TEMPLATE_SIZE, 586);
  ExpectDialog(Bytes(block.begin() + MESSAGE_TEXT_SIZE, block.end()), kMain);
}

TEST(DialogTemplates, PasswordDialog) {
  Bytes block = InflateWithZlib(PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE);
  ASSERT_EQ(block.size(), size_t(PASSWORD_TEMPLATE_SIZE));
  // The password template is pinned to 406 bytes in the same way.
  EXPECT_EQ(PASSWORD_TEMPLATE_SIZE, 406);
  ExpectDialog(block, kPassword);
}

}  // namespace
