/*
 * Turns argv into Options in a single left-to-right pass. A bare word becomes the input archive;
 * an option that takes a value is routed through ValueTarget to its string field; a flag-only
 * option sets bits through SWITCHES or ApplySwitch. Arguments that belong to a build are counted,
 * so that CheckCombination can refuse --dump mixed with them and otherwise insist on an input and
 * an output. The flags start as SFX_CRC_FROM_SECTIONS, which --crc-from-start clears.
 */
#include "command_line.h"

#include <cstring>

namespace {

const char USAGE[] =
    "usage: mksfx [options] ARCHIVE.zip -o OUTPUT.exe\n"
    "       mksfx --dump FILE.exe\n"
    "\n"
    "Turns a ZIP archive into a self-extracting Windows program.\n"
    "\n"
    "  -o FILE               the self-extractor to write\n"
    "  --stub FILE           the extractor program to start from (default:\n"
    "                        sfxstub.exe beside mksfx, else ../share/tolvar/sfxstub.exe)\n"
    "  --folder TEXT         default \"Unzip to\" folder (at most 260 characters)\n"
    "  --prompt TEXT         text shown before the dialog (at most 513 characters)\n"
    "  --prompt-ask          the prompt is a Yes/No question\n"
    "  --prompt-okcancel     the prompt is an OK/Cancel question\n"
    "  --caption TEXT        caption of the prompt (at most 64 characters)\n"
    "  --title-caption       the caption is also the dialog's title\n"
    "  --info TEXT           text shown by the -info switch (at most 511 characters)\n"
    "  --overwrite           overwrite files without prompting, by default\n"
    "  --unattended          unzip without questions and close\n"
    "  --password-protected  ask for the password before unzipping (set on its own\n"
    "                        when an entry is encrypted)\n"
    "  --no-crc              do not let the program check its own CRC\n"
    "  --crc-from-start      the CRC covers the file from its first byte, headers included\n"
    "  --dump FILE           print the parameter block and texts of a self-extractor\n"
    "  --help                print this text\n";

// An option with no value and the flag bits it ORs into settings.flags; --prompt-okcancel also
// sets SFX_PROMPT_ASK, so the prompt-text check in CheckCombination covers it too.
struct Switch {
  const char* name;
  std::uint32_t setFlags;
};
const Switch SWITCHES[] = {
    {"--prompt-ask", SFX_PROMPT_ASK},
    {"--prompt-okcancel", SFX_PROMPT_ASK | SFX_PROMPT_OKCANCEL},
    {"--title-caption", SFX_TITLE_CAPTION},
    {"--overwrite", SFX_OVERWRITE},
    {"--unattended", SFX_UNATTENDED},
    {"--password-protected", SFX_PASSWORD},
};

// Where the text of each option that takes one goes.
std::string* ValueTarget(Options& o, const std::string& name) {
  if (name == "-o") return &o.output;
  if (name == "--stub") return &o.stub;
  if (name == "--folder") return &o.settings.texts.folder;
  if (name == "--prompt") return &o.settings.texts.prompt;
  if (name == "--caption") return &o.settings.texts.caption;
  if (name == "--info") return &o.settings.texts.info;
  if (name == "--dump") return &o.dumpFile;
  return nullptr;
}

// Returns false when arg is not one of these switches, and the caller then reports it as unknown.
bool ApplySwitch(Options& o, const std::string& arg) {
  for (const Switch& s : SWITCHES)
    if (arg == s.name) {
      o.settings.flags |= s.setFlags;
      return true;
    }
  if (arg == "--no-crc") o.settings.withCrc = false;
  else if (arg == "--crc-from-start") o.settings.flags &= ~SFX_CRC_FROM_SECTIONS;
  else if (arg == "--help" || arg == "-h") o.mode = Mode::Help;
  else return false;
  return true;
}

void CheckCombination(const Options& o, bool dumpGiven, int buildArguments) {
  // With --help given, nothing else is checked, so help is printed whatever else is on the line.
  if (o.mode == Mode::Help) return;
  if (dumpGiven) {
    if (buildArguments > 0) throw UsageError("--dump takes no other options and no archive");
    return;
  }
  if (o.input.empty()) throw UsageError("no input archive given");
  if (o.output.empty()) throw UsageError("no output file given (-o FILE)");
  if ((o.settings.flags & SFX_PROMPT_ASK) && o.settings.texts.prompt.empty())
    throw UsageError("--prompt-ask and --prompt-okcancel need --prompt TEXT");
}

}  // namespace

Options ParseCommandLine(int argc, const char* const* argv) {
  Options o;
  o.settings.flags = SFX_CRC_FROM_SECTIONS;
  bool dumpGiven = false, optionsEnded = false;
  int buildArguments = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A word that does not start with '-', an empty word, "-" on its own, or any word after "--"
    // is the input; a second such word is refused.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!o.input.empty()) throw UsageError("more than one input given (" + o.input + ", " + arg + ")");
      o.input = arg;
      ++buildArguments;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    std::size_t equals = arg.find('=');
    // Only long options split at '=': "--folder=C:\x" gives the name "--folder" and the value
    // "C:\x", while "-o=out" stays whole and ends up as an unknown option.
    bool inlineValue = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (inlineValue) name = arg.substr(0, equals), value = arg.substr(equals + 1);
    if (std::string* target = ValueTarget(o, name)) {
      if (!inlineValue) {
        if (i + 1 >= argc) throw UsageError(name + " needs a value");
        value = argv[++i];
      }
      *target = value;
      // --dump switches the mode to Dump unless help was already asked for, and it does not count
      // as a build argument; a later --help still switches the mode to Help.
      if (name == "--dump") dumpGiven = true, o.mode = o.mode == Mode::Help ? Mode::Help : Mode::Dump;
      else ++buildArguments;
      // Giving a caption also sets the flag that makes the extractor use it.
      if (name == "--caption") o.settings.flags |= SFX_CAPTION;
      continue;
    }
    // A switch given with "=value", such as "--overwrite=1", is refused as unknown.
    if (inlineValue || !ApplySwitch(o, arg)) throw UsageError("unknown option " + arg);
    if (arg != "--help" && arg != "-h") ++buildArguments;
  }
  CheckCombination(o, dumpGiven, buildArguments);
  return o;
}

const char* UsageText() { return USAGE; }
