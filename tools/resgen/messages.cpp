// The message table's texts: number, name and text of every message the
// self-extractor shows or uses. This list is the one source of them: resgen
// writes the MSG_ names into message_ids.h and packs the texts for the stub.
// "\n" is a line feed; blanks are exact (some messages have two or three
// between sentences). Numbers that do not appear here are never shown and
// stay empty; the main dialog template follows the last text.
#include "resgen.h"

// resgen checks every entry. Numbers must be non-negative and unique. Names may use only A-Z, 0-9
// and _, must be unique and must not be MAIN_DIALOG. Texts must be plain ASCII below 0x80. Any
// break stops the build. Entries need not be in order, since the texts are placed by number and
// message_ids.h is sorted. Each text is stored NUL-terminated, and a missing number such as 23 to
// 26 becomes an empty string, so it still costs one byte and one offset. The main dialog template
// then takes number 55, one past the highest, 54.
const MessageText kMessageTexts[] = {
    {0, "INCOMPLETE",
     "This is an incomplete self-extractor;\n"
     "please re-create the file and try again."},
    {1, "INSERT_DISK", "Please insert disk %d in drive %s."},
    {2, "INSERT_LAST_DISK", "Please insert last disk of set in drive %s."},
    {3, "WILL_RUN", "After unzipping, %s will be started."},
    {4, "BAD_DISK_LABEL",
     "The disk in the drive appears to be\n"
     "missing or has an incorrect label.\n"
     "Insert disk number %d."},
    {5, "NO_PASSWORD", "No password specified"},
    {6, "WRONG_PASSWORD", "Incorrect password specified"},
    {7, "NOAUTO", "NOAUTO"},
    {8, "SETUP", "Setup"},
    {9, "AUTO", "AUTO"},
    {10, "NEEDS_WIN95", "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "ASK_ABORT", "Abort unzip operation?"},
    {12, "AUTO_FOLDER_TOO_LONG", "The folder given after AUTO is longer than 260 characters."},
    {13, "ABORTED", "Unzip Aborted"},
    {14, "NO_MEMORY", "no memory for resources"},
    {15, "CANNOT_START", "Could not start \"%s\":\n%s"},
    {16, "ASK_OVERWRITE", "File %s already exists.  Overwrite file?"},
    {17, "NO_FOLDER", "No folder specified."},
    {18, "FOLDER_TOO_LONG", "The folder name is too long, please choose a shorter one."},
    {19, "FOLDER_UNSUPPORTED",
     "The selected folder contains unsupported\n"
     "characters, please choose a different folder."},
    {20, "DESCRIPTION_TEMP", "To unzip all files in %s to a temporary folder press the Unzip button."},
    {21, "UNZIPPED_COUNT", "%d file(s) unzipped successfully"},
    {22, "DESCRIPTION", "To unzip all files in %s to the specified folder press the Unzip button."},
    {27, "NO_ARCHIVE_MANAGER",
     "Tolvar not found on your system.\n"
     "\n"
     "Tolvar is an archive manager for Windows. It shows what a Zip file\n"
     "contains, unzips all of it or only the files you pick, and creates\n"
     "and changes Zip files of your own. You can obtain Tolvar from the\n"
     "Tolvar web site."},
    {28, "CANNOT_CREATE", "Can't create output file: %s"},
    {29, "UNSUPPORTED_METHOD", "Unsupported compression method"},
    {30, "BAD_CRC",
     "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  "
     "Possible cause: file transfer error."},
    {31, "INVALID_HEADER", "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "CANNOT_CREATE_FOLDER", "Could not create \"%s\" - unzip operation cancelled."},
    {34, "UNZIPPING", "Unzipping %s"},
    {35, "WRITE_ERROR", "Error writing to %s.  Possible cause: disk full."},
    {36, "READ_ERROR", "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "IO_ERROR", "I/O error on file.  Possible cause: file transfer error."},
    {38, "HELP",
     "To unzip all files in %s press the \"Unzip\" button. "
     "Files will be unzipped to the folder specified in the \"Unzip To Folder\" field. "
     "This folder will be created if it does not exist.\n"
     "\n"
     "You can also unzip this file with a standard zip utility like Tolvar or PKUNZIP."},
    {39, "DAMAGED",
     "Zip file is damaged, truncated, or has been changed since it was created.   "
     "If you downloaded this file, try downloading again."},
    {40, "UNSAFE_NAME",
     "Zip contains the unsafe name \"%s\", which leads out of the target folder - "
     "unzip operation cancelled."},
    {41, "PATH_TOO_LONG", "The path for \"%s\" is longer than Windows allows - unzip operation cancelled."},
    {43, "ABOUT",
     "This self-extracting Zip file was created by\n"
     "Tolvar Self-Extractor\n"
     "\n"
     "Built with mksfx version 1.0.\n"
     "It unzips stored and deflated files, asks for the password\n"
     "of protected files and reads sets spanned over several disks."},
    {45, "INVALID_DRIVE", "Drive %s is not a valid drive, unzip operation cancelled."},
    {48, "BROWSE_TITLE", "Unzip to Folder:"},
    {49, "TEMP", "TEMP"},
    {50, "NAME_TOO_LONG",
     "Zip contains filenames longer than are allowed by\n"
     "Windows. Tolvar Self-Extractor cannot process this\n"
     "Zip file."},
    {51, "THIS_FILE", "this self-extractor file"},
    {52, "AES_UNAVAILABLE", "%s is encrypted with AES, which needs Windows 7 or later - unzip operation cancelled."},
    {53, "BAD_AUTHENTICATION",
     "ZIP damaged: file %s fails its authentication code and was removed.  Possible cause: file transfer error."},
    {54, "DAMAGED_NAME",
     "Zip contains the name \"%s\", which is not valid UTF-8 - unzip operation cancelled.  "
     "Possible cause: file transfer error."},
};

// Counts entries, not numbers: the list holds 46 entries while the numbers run to 54. So loops
// over kMessageTexts use this bound, and the table length comes from the highest number instead.
// The division adjusts to added or removed entries by itself.
const int kMessageTextCount = sizeof kMessageTexts / sizeof kMessageTexts[0];
