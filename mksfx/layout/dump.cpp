#include "layout/dump.h"

#include <cstdio>
#include <iterator>
#include <sstream>

#include "layout/params_block.h"
#include "layout/sfx_config.h"
#include "layout/stub_resources.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_names.h"

namespace {

std::string Hex16(std::uint16_t v) {
  char text[7];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

std::string Number(std::uint32_t v) { return std::to_string(v) + " (" + Hex32(v) + ")"; }

// The five strings, and the run setting's two when the flags call for them
// or the block holds them; in UTF-8, as SFX_TEXTS_UTF8 says they are, else
// read in code page 1252, the builder's before the texts were UTF-8.
void DumpConfig(ByteView file, const SfxParamValues& p, std::ostream& out) {
  static const char* const NAMES[] = {"folder", "skipped", "prompt", "caption", "info", "run program", "run arguments"};
  std::vector<std::string> strings;
  if (p.configOffset != 0) {
    if (p.configOffset > p.archiveOffset || p.archiveOffset > file.size())
      throw BuildError("the configuration block lies outside the file");
    strings = SplitConfigBlock(Slice(file, p.configOffset, p.archiveOffset - p.configOffset));
  }
  bool withRun = (p.flags & SFX_RUN) || strings.size() > SFX_CONFIG_STRINGS;
  std::size_t shown = withRun ? std::size(NAMES) : std::size_t{SFX_CONFIG_STRINGS};
  for (std::size_t i = 0; i < shown; ++i) {
    std::string text = "(none)";
    if (i < strings.size())
      text = "\"" +
             PrintableName(p.flags & SFX_TEXTS_UTF8 ? ValidUtf8(strings[i]) : FromCodePage(strings[i], DEFAULT_CODE_PAGE)) +
             "\"";
    out << NAMES[i] << ": " << text << "\n";
  }
}

}  // namespace

void DumpSelfExtractor(ByteView file, const std::string& label, std::ostream& out) {
  std::size_t at = FirstMarker(file);
  if (at == file.size()) throw BuildError(label + ": no parameter block (its marker is not there)");
  if (!HasRange(file, at, SFX_PARAMS_SIZE)) throw BuildError(label + ": the parameter block is cut short");
  SfxParamValues p = ReadParams(file, at);
  // Written out only once all of it could be read: a refusal prints nothing.
  std::ostringstream text;
  text << "parameter block: " << Number(static_cast<std::uint32_t>(at)) << "\n"
      << "expectedCrc: " << Hex32(p.expectedCrc) << "\n"
      << "archiveOffset: " << Number(p.archiveOffset) << "\n"
      << "configOffset: " << Number(p.configOffset) << "\n"
      << "eocdOffset: " << Number(p.eocdOffset) << "\n"
      << (p.flags & SFX_LARGE ? "large eocdOffset: " + std::to_string(EndRecordOffset(p)) + "\n" : "")
      << "totalSize: " << TotalSize(p) << "\n"
      << "flags: " << Hex32(p.flags) << (p.flags ? " " + FlagNames(p.flags) : "") << "\n"
      << "completeMark: " << Hex16(p.completeMark) << "\n"
      << "expectedEntryPoint: " << Hex32(p.expectedEntryPoint) << "\n";
  try {
    DumpConfig(file, p, text);
  } catch (const BuildError& e) {
    throw BuildError(label + ": " + e.what());
  }
  ResourceSummary resources = SummarizeResources(file, label);
  text << "icons: " << (resources.icons.empty() ? "(none)" : resources.icons) << "\n"
       << "version: " << (resources.version.empty() ? "(none)" : PrintableName(resources.version)) << "\n";
  out << text.str();
}
