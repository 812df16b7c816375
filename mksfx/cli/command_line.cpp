/*
 * Turns argv into Options in one pass. A word that is not an option becomes the single input. An
 * option taking text or a number gets its value inline after '=' or from the next word, through
 * ValueTarget or ApplyNumber, and flag options go to ApplySwitch. Along the way the parser counts
 * build arguments and notes an inspect option, so that CheckCombination can refuse mixtures
 * afterwards. The encryption method name is resolved last. UsageText and VersionText give the
 * fixed texts.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "layout/version_info.h"
#include "zipfile/code_page.h"

namespace {

// Every @...@ mark must appear in this text: UsageText replaces the first one of each, and a
// missing mark makes replace throw.
const char USAGE[] =
    "usage: mksfx [options] ARCHIVE.zip -o OUTPUT.exe\n"
    "       mksfx [options] FOLDER -o OUTPUT.exe\n"
    "       mksfx --dump FILE.exe\n"
    "       mksfx --list FILE.exe [--codepage N]\n"
    "       mksfx --test FILE.exe [--password-file FILE] [--codepage N]\n"
    "\n"
    "Turns a ZIP archive, or a folder's tree, into a self-extracting Windows program.\n"
    "\n"
    "  -o FILE               the self-extractor to write (- for standard output;\n"
    "                        ARCHIVE.zip may be - for standard input too)\n"
    "  --stub FILE           the extractor program to start from (default:\n"
    "                        sfxstub.exe beside mksfx, else ../share/tolvar/sfxstub.exe)\n"
    "  -0 ... -@TOP@            compression level for a folder's files, fast to small\n"
    "                        (default @DEFAULT@; 0 stores)\n"
    "  --best                a folder's files at their smallest, many times slower\n"
    "                        (zopfli)\n"
    "  --codepage N          Windows code page of the target machine (default 1252;\n"
    "                        also 437, 850, 1250, 1251, 932, ...): of the password,\n"
    "                        of a ZIP archive's names stored unmarked by tools\n"
    "                        other than MS-DOS, Windows and Unix ones, and with\n"
    "                        --list of names not flagged as UTF-8. Names are\n"
    "                        stored in UTF-8 whatever it is\n"
    "  --oem-codepage N      code page of names that MS-DOS and Windows tools stored\n"
    "                        without marking them as UTF-8 (default 437)\n"
    "  --encrypt             encrypt every file with a password, typed at the\n"
    "                        terminal (AES-256, as WinZip and 7-Zip write it)\n"
    "  --encrypt-method M    with --encrypt: aes256 (the default), aes192, aes128,\n"
    "                        or zipcrypto, the traditional ZIP encryption, which\n"
    "                        is weak, for recipients with old tools\n"
    "  --password-file FILE  the password is the file's first line (- for standard\n"
    "                        input): with --encrypt, the one to encrypt with;\n"
    "                        without, the one that tests the encrypted entries of\n"
    "                        a ZIP archive\n"
    "  --no-test             copy a ZIP archive's entries untested (faster; by default\n"
    "                        each is unpacked and checked first, and damaged data\n"
    "                        refused)\n"
    "  --threads N           files packed at once (default: one per processor)\n"
    "  --no-follow           leave out a folder's symbolic links, each with a\n"
    "                        warning (by default each is followed, and what it\n"
    "                        leads to packed under the link's name)\n"
    "  -q                    no progress bar, and no disk lines with --span\n"
    "  -v                    list each entry as it goes\n"
    "  --folder TEXT         default \"Unzip to\" folder (at most @FOLDER@ bytes in UTF-8)\n"
    "  --prompt TEXT         text shown before the dialog (at most @PROMPT@ bytes in\n"
    "                        UTF-8)\n"
    "  --prompt-ask          the prompt is a Yes/No question\n"
    "  --prompt-okcancel     the prompt is an OK/Cancel question\n"
    "  --caption TEXT        caption of the prompt (at most @CAPTION@ bytes in UTF-8)\n"
    "  --title-caption       the caption is also the dialog's title\n"
    "  --info TEXT           text shown by the -info switch (at most @INFO@ bytes in\n"
    "                        UTF-8)\n"
    "  --overwrite           overwrite files without prompting, by default\n"
    "  --unattended          unzip without questions and close\n"
    "  --password-protected  ask for the password before unzipping (set on its own\n"
    "                        when an entry is encrypted)\n"
    "  --no-crc              do not let the program check its own CRC\n"
    "  --crc-from-start      the CRC covers the file from its first byte, headers\n"
    "                        included (such a program cannot be signed: the\n"
    "                        signature changes its headers)\n"
    "  --icon FILE.ico       the program's icon: every image of the .ico file (at\n"
    "                        most 1 MiB), in place of the extractor's own\n"
    "  --version-info KEY=VALUE  version information shown in the file's\n"
    "                        properties, once for each key: FileVersion and\n"
    "                        ProductVersion (a.b.c.d), ProductName, CompanyName,\n"
    "                        FileDescription, LegalCopyright, OriginalFilename\n"
    "                        (at most @VERSION_VALUE@ characters each)\n"
    "  --run \"PROGRAM [ARGS]\" after a full unzip, start PROGRAM (the stored name of\n"
    "                        a file in the archive; in double quotes when it has\n"
    "                        blanks) from the unzip folder with ARGS, wait for it\n"
    "                        and end with its exit code\n"
    "  --temp                with --run: unzip into a new folder under %TEMP%,\n"
    "                        removed with all in it when the program ends\n"
    "  --span BYTES          write a set spanned over disks of BYTES each (or with k,\n"
    "                        m, g after the number: KiB, MiB, GiB), into folders\n"
    "                        disk1, disk2, ... beside -o FILE\n"
    "  --span-zip            with --span: the set's files are named .ZIP, beside\n"
    "                        the self-extractor on disk 1 (default: .EXE)\n"
    "  --dump FILE           print the parameter block and texts of a self-extractor\n"
    "  --list FILE           list the entries of a self-extractor as unzip -l does\n"
    "  --test FILE           check a self-extractor as unzip -t checks an archive:\n"
    "                        its parameter block, its own CRC, its records and\n"
    "                        every entry's data (encrypted ones whole only with\n"
    "                        --password-file); exit code 1 with the first fault\n"
    "  --help                print this text\n"
    "  --version             print mksfx's version\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, is the latest file time written (seconds since\n"
    "1970): a folder's files and folders modified later get this time.\n";

// A flag option with no value and the bits it ORs into the settings' flags.
struct Switch {
  const char* name;
  std::uint32_t setFlags;
};
// --prompt-okcancel also sets SFX_PROMPT_ASK, so the check that a prompt text is given covers it
// too.
const Switch SWITCHES[] = {
    {"--prompt-ask", SFX_PROMPT_ASK},
    {"--prompt-okcancel", SFX_PROMPT_ASK | SFX_PROMPT_OKCANCEL},
    {"--title-caption", SFX_TITLE_CAPTION},
    {"--overwrite", SFX_OVERWRITE},
    {"--unattended", SFX_UNATTENDED},
    {"--password-protected", SFX_PASSWORD},
    {"--temp", SFX_RUN_IN_TEMP},
};

// The upper bound of --threads.
enum { MOST_THREADS = 64 };

// Where the text of each option that takes one goes.
std::string* ValueTarget(Options& o, const std::string& name) {
  if (name == "-o") return &o.output;
  if (name == "--stub") return &o.stub;
  if (name == "--folder") return &o.settings.texts.folder;
  if (name == "--prompt") return &o.settings.texts.prompt;
  if (name == "--caption") return &o.settings.texts.caption;
  if (name == "--info") return &o.settings.texts.info;
  if (name == "--run") return &o.runCommand;
  // The three inspect options share one file; ParseCommandLine refuses two different ones
  // together.
  if (name == "--dump" || name == "--list" || name == "--test") return &o.inspectFile;
  if (name == "--password-file") return &o.passwordFile;
  if (name == "--encrypt-method") return &o.encryptMethodName;
  if (name == "--icon") return &o.iconFile;
  // Each --version-info appends a new string and returns it, so each setting keeps its own value.
  if (name == "--version-info") {  // repeatable: each one gets its own place
    o.versionInfo.emplace_back();
    return &o.versionInfo.back();
  }
  // Null: the name takes no text value, though it may still be a number option.
  return nullptr;
}

bool IsNumberOption(const std::string& name) {
  return name == "--codepage" || name == "--oem-codepage" || name == "--threads" || name == "--span";
}

// --span BYTES, or with the suffix k, m or g (KiB, MiB, GiB) as zip -s takes it.
std::uint64_t SpanBytes(const std::string& value) {
  std::string digits = value;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    // The last character may be a unit: "64k" gives unit 1024 and digits "64", so 65536 bytes.
    char suffix = static_cast<char>(std::tolower(static_cast<unsigned char>(digits.back())));
    std::size_t shift = suffix == 'k' ? 10 : suffix == 'm' ? 20 : suffix == 'g' ? 30 : 0;
    if (shift) unit = std::uint64_t{1} << shift, digits.pop_back();
  }
  // Nine digits at most keep the product in 64 bits: 999999999 times 2^30 stays below 2^60.
  bool ok = !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!ok) throw UsageError("--span needs a number of bytes, with k, m or g after it or not, not \"" + value + "\"");
  std::uint64_t bytes = std::stoull(digits) * unit;
  if (bytes == 0) throw UsageError("--span needs a size above 0");
  // For example, "4g" is 4 times 2^30, one above UINT32_MAX, and is refused.
  if (bytes > UINT32_MAX) throw UsageError("--span takes at most 4 GiB less one byte (4294967295)");
  return bytes;
}

unsigned Number(const std::string& name, const std::string& value) {
  // At most nine digits keep the value below 10^9, so stoul cannot overflow; signs and blanks are
  // refused.
  bool digits = !value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) throw UsageError(name + " needs a number, not \"" + value + "\"");
  return static_cast<unsigned>(std::stoul(value));
}

void ApplyNumber(Options& o, const std::string& name, const std::string& value) {
  if (name == "--span") {
    o.spanBytes = SpanBytes(value);
    return;
  }
  unsigned n = Number(name, value);
  if (name == "--codepage" || name == "--oem-codepage") {
    // Both code-page options pass the same check, and the value then goes to whichever was named.
    if (!IsUsableCodePage(n)) throw UsageError("code page " + value + " is not known here");
    (name == "--codepage" ? o.codePage : o.oemCodePage) = n;
  } else {
    // Any other number option reaching here is --threads.
    if (n < 1 || n > MOST_THREADS) throw UsageError("--threads takes 1 to " + std::to_string(MOST_THREADS));
    o.threads = n;
  }
}

EncryptMethod EncryptMethodNamed(const std::string& name) {
  static const std::pair<const char*, EncryptMethod> kMethods[] = {
      {"aes256", EncryptMethod::Aes256},
      {"aes192", EncryptMethod::Aes192},
      {"aes128", EncryptMethod::Aes128},
      {"zipcrypto", EncryptMethod::ZipCrypto},
  };
  // An empty name means --encrypt-method was not given, so AES-256 is used.
  if (name.empty()) return EncryptMethod::Aes256;
  for (const auto& [known, method] : kMethods)
    if (name == known) return method;
  throw UsageError("--encrypt-method takes aes256, aes192, aes128 or zipcrypto, not \"" + name + "\"");
}

// -0 .. -12 as its number; -1 for anything else.
int LevelOption(const std::string& arg) {
  // Accepted forms are "-0" to "-9" and two-digit forms without a leading zero: "-05" and "-o"
  // give -1, "-12" gives 12 only when LEVEL_TOP reaches it.
  if (arg.size() < 2 || arg.size() > 3 || arg[0] != '-' ||
      arg.find_first_not_of("0123456789", 1) != std::string::npos || (arg.size() == 3 && arg[1] == '0'))
    return -1;
  // At most two digits, so stoi cannot overflow.
  int level = std::stoi(arg.substr(1));
  return level <= LEVEL_TOP ? level : -1;
}

bool ApplySwitch(Options& o, const std::string& arg) {
  for (const Switch& s : SWITCHES)
    if (arg == s.name) {
      o.settings.flags |= s.setFlags;
      return true;
    }
  if (int level = LevelOption(arg); level >= 0) {
    // A second level is refused rather than replacing the first, and the message names both.
    if (o.levelGiven) throw UsageError("two levels given (" + arg + " and -" + std::to_string(o.compression.level) + ")");
    o.compression.level = level, o.levelGiven = true;
  }
  else if (arg == "--best") o.compression.best = true;
  else if (arg == "--no-crc") o.settings.withCrc = false;
  else if (arg == "--crc-from-start") o.settings.flags &= ~SFX_CRC_FROM_SECTIONS;
  else if (arg == "--encrypt") o.encrypt = true;
  else if (arg == "--no-test") o.test = false;
  else if (arg == "--no-follow") o.followLinks = false;
  else if (arg == "--span-zip") o.spanZip = true;
  else if (arg == "-q") o.quiet = true;
  else if (arg == "-v") o.verbose = true;
  else if (arg == "--help" || arg == "-h") o.mode = Mode::Help;
  else if (arg == "--version") o.mode = o.mode == Mode::Help ? Mode::Help : Mode::Version;
  else return false;
  return true;
}

// buildArguments counts the input and every option but the inspect options, --codepage, --help, -h
// and --version; --password-file counts, hence the one extra allowed with --test.
void CheckCombination(const Options& o, const std::string& inspectOption, int buildArguments, bool codePageGiven) {
  // Help and version print and stop, so no other option is checked against them.
  if (o.mode == Mode::Help || o.mode == Mode::Version) return;
  if (!inspectOption.empty()) {
    bool passwordGiven = !o.passwordFile.empty();
    if (o.mode == Mode::Test && (buildArguments > (passwordGiven ? 1 : 0)))
      throw UsageError("--test takes no archive and no option but --password-file and --codepage");
    // --list and --dump take no build argument, and --dump also no --codepage; --oem-codepage
    // counts as a build argument.
    if (o.mode != Mode::Test && (buildArguments > 0 || (o.mode == Mode::Dump && codePageGiven)))
      throw UsageError(o.mode == Mode::List ? "--list takes no archive and no option but --codepage"
                                            : "--dump takes no other options and no archive");
    return;
  }
  if (o.input.empty()) throw UsageError("no input archive or folder given");
  if (o.output.empty()) throw UsageError("no output file given (-o FILE)");
  if ((o.settings.flags & SFX_PROMPT_ASK) && o.settings.texts.prompt.empty())
    throw UsageError("--prompt-ask and --prompt-okcancel need --prompt TEXT");
  // Without --encrypt the password file only tests, which --no-test turns off.
  if (!o.passwordFile.empty() && !o.encrypt && !o.test)
    throw UsageError("--password-file goes with --encrypt, or tests an archive's encrypted entries, which --no-test "
                     "leaves untested");
  if (!o.encryptMethodName.empty() && !o.encrypt) throw UsageError("--encrypt-method goes with --encrypt");
  if (o.spanZip && !o.spanBytes) throw UsageError("--span-zip goes with --span BYTES");
  if (o.compression.best && o.levelGiven) throw UsageError("--best goes with no level -0 ... -" + std::to_string(LEVEL_TOP));
  // SFX_RUN is set only when --run is given, so --temp needs it.
  if ((o.settings.flags & SFX_RUN_IN_TEMP) && !(o.settings.flags & SFX_RUN)) throw UsageError("--temp goes with --run");
  // The program must be unzipped whole before it starts; a set's files are
  // unzipped disk after disk.
  if ((o.settings.flags & SFX_RUN) && o.spanBytes) throw UsageError("--run does not go with --span");
  // "-": standard input or output, each used once.
  if (o.input == "-" && o.passwordFile == "-")
    throw UsageError("the archive and the password file cannot both come from standard input (-)");
  // Standard output is a single stream, which neither a spanned set nor the -v listing can share
  // with the self-extractor.
  if (o.output == "-" && o.spanBytes) throw UsageError("--span writes a set of files, not standard output (-o -)");
  if (o.output == "-" && o.verbose) throw UsageError("-v lists on standard output, where -o - writes the self-extractor");
}

}  // namespace

Options ParseCommandLine(int argc, const char* const* argv) {
  Options o;
  // Sections-only CRC is the default; --crc-from-start clears it.
  o.settings.flags = SFX_CRC_FROM_SECTIONS;
  std::string inspectOption;
  std::vector<std::string> given;  // the options with a value, but --version-info, which is repeatable
  bool optionsEnded = false, codePageGiven = false;
  int buildArguments = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--", and for an empty word, a word without a leading '-' or "-" alone (standard
    // input), the word is the input.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!o.input.empty()) throw UsageError("more than one input given (" + o.input + ", " + arg + ")");
      o.input = arg;
      // Counted so that the inspect modes refuse an archive.
      ++buildArguments;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    std::size_t equals = arg.find('=');
    // Only long options split at '=': "--prompt=Hi" gives name "--prompt" and value "Hi", while
    // "-o=x" stays whole and ends as an unknown option.
    bool inlineValue = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (inlineValue) name = arg.substr(0, equals), value = arg.substr(equals + 1);
    std::string* target = ValueTarget(o, name);
    if (target || IsNumberOption(name)) {
      if (!inlineValue) {
        // The next word is taken as the value even when it begins with '-'.
        if (i + 1 >= argc) throw UsageError(name + " needs a value");
        value = argv[++i];
      }
      if (name != "--version-info") {
        // The second would silently win over the first.
        if (std::find(given.begin(), given.end(), name) != given.end()) throw UsageError(name + " given twice");
        given.push_back(name);
      }
      if (target) *target = value;
      else ApplyNumber(o, name, value);
      // Inspect options set the mode unless help or version was already asked for; --codepage is
      // allowed with --list and --test, and any other valued option counts as a build argument.
      if (name == "--dump" || name == "--list" || name == "--test") {
        if (!inspectOption.empty() && inspectOption != name)
          throw UsageError(inspectOption + " and " + name + " do not go together");
        inspectOption = name;
        if (o.mode != Mode::Help && o.mode != Mode::Version)
          o.mode = name == "--dump" ? Mode::Dump : name == "--list" ? Mode::List : Mode::Test;
      } else if (name == "--codepage") {
        codePageGiven = true;
      } else {
        ++buildArguments;
      }
      if (name == "--caption") o.settings.flags |= SFX_CAPTION;
      if (name == "--run") {
        o.settings.flags |= SFX_RUN;
        // A fault in the --run text becomes a usage error, so it is reported as a command-line
        // mistake.
        try {
          SplitRunCommand(value, o.settings.texts);
        } catch (const BuildError& e) {
          throw UsageError(e.what());
        }
      }
      continue;
    }
    // A long option with '=' that takes no value, such as "--overwrite=yes", is unknown.
    if (inlineValue || !ApplySwitch(o, arg)) throw UsageError("unknown option " + arg);
    // Help and version words are not build arguments, so they go with any inspect option.
    if (arg != "--help" && arg != "-h" && arg != "--version") ++buildArguments;
  }
  CheckCombination(o, inspectOption, buildArguments, codePageGiven);
  // Resolved after the loop and the checks, from the name given or the empty default.
  o.encryptMethod = EncryptMethodNamed(o.encryptMethodName);
  return o;
}

std::optional<std::int64_t> SourceDateEpoch(const char* value) {
  // Unset or empty means no latest time.
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string text = value;
  // Twelve digits reach past the year 30000; more would not fit the number.
  if (text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    throw BuildError("SOURCE_DATE_EPOCH is \"" + text + "\", not a whole number of seconds since 1970");
  return std::stoll(text);
}

// The usage with the levels and the texts' limits filled in.
const char* UsageText() {
  // Built once, on the first call, and kept for the life of the program.
  static const std::string text = [] {
    std::string t = USAGE;
    for (auto [mark, value] : {std::pair<const char*, int>{"@TOP@", LEVEL_TOP},
                               {"@DEFAULT@", LEVEL_DEFAULT},
                               {"@FOLDER@", SFX_FOLDER_ROOM - 1},
                               {"@PROMPT@", SFX_PROMPT_ROOM - 1},
                               {"@CAPTION@", SFX_CAPTION_ROOM - 1},
                               {"@INFO@", SFX_INFO_ROOM - 1},
                               {"@VERSION_VALUE@", VERSION_VALUE_MOST}}) {
      std::size_t at = t.find(mark);
      t.replace(at, std::strlen(mark), std::to_string(value));
    }
    return t;
  }();
  return text.c_str();
}

// MKSFX_VERSION must expand to a string literal, which is joined to the others at compile time.
const char* VersionText() { return "mksfx " MKSFX_VERSION "\n"; }
