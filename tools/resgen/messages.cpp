// The texts the self-extractor shows, by message number. "\n" is a line feed;
// blanks are exact (some messages have two or three between sentences).
// Numbers that do not appear here are never shown and stay empty.
#include "resgen.h"

const MessageText kMessageTexts[] = {
    {0, "This is an incomplete self-extractor;\n"
        "please re-create the file and try again."},
    {1, "Please insert disk %d in drive %s."},
    {2, "Please insert last disk of set in drive %s."},
    {4, "The disk in the drive appears to be\n"
        "missing or has an incorrect label.\n"
        "Insert disk number %d."},
    {5, "No password specified"},
    {6, "Incorrect password specified"},
    {7, "NOAUTO"},
    {8, "Setup"},
    {9, "AUTO"},
    {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "Abort unzip operation?"},
    {13, "Unzip Aborted"},
    {16, "File %s already exists.  Overwrite file?"},
    {17, "No folder specified."},
    {21, "%d file(s) unzipped successfully"},
    {22, "To unzip all files in %s to the specified folder press the Unzip button."},
    {27, "Tolvar not found on your system.\n"
         "\n"
         "Tolvar is an archive manager for Windows. It shows what a Zip file\n"
         "contains, unzips all of it or only the files you pick, and creates\n"
         "and changes Zip files of your own. You can obtain Tolvar from the\n"
         "Tolvar web site."},
    {28, "Can't create output file: %s"},
    {29, "Unsupported compression method"},
    {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  "
         "Possible cause: file transfer error."},
    {31, "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "Could not create \"%s\" - unzip operation cancelled."},
    {34, "Unzipping %s"},
    {35, "Error writing to %s.  Possible cause: disk full."},
    {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "I/O error on file.  Possible cause: file transfer error."},
    {38, "To unzip all files in %s press the \"Unzip\" button. "
         "Files will be unzipped to the folder specified in the \"Unzip To Folder\" field. "
         "This folder will be created if it does not exist.\n"
         "\n"
         "You can also unzip this file with a standard zip utility like Tolvar or PKUNZIP."},
    {39, "Zip file is damaged, truncated, or has been changed since it was created.   "
         "If you downloaded this file, try downloading again."},
    {40, "Zip contains the unsafe name \"%s\", which leads out of the target folder - "
         "unzip operation cancelled."},
    {41, "The path for \"%s\" is longer than Windows allows - unzip operation cancelled."},
    {43, "This self-extracting Zip file was created by\n"
         "Tolvar Self-Extractor\n"
         "\n"
         "Built with mksfx version 1.0.\n"
         "It unzips stored and deflated files, asks for the password\n"
         "of protected files and reads sets spanned over several disks."},
    {45, "Drive %s is not a valid drive, unzip operation cancelled."},
    {48, "Unzip to Folder:"},
    {49, "TEMP"},
    {50, "Zip contains filenames longer than are allowed by\n"
         "Windows. Tolvar Self-Extractor cannot process this\n"
         "Zip file."},
    {51, "this self-extractor file"},
};

const int kMessageTextCount = sizeof kMessageTexts / sizeof kMessageTexts[0];
