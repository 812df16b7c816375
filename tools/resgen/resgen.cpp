// resgen OUTPUT_FOLDER
//
// Writes the stub's generated sources into OUTPUT_FOLDER:
//   message_ids.h              the MSG_ number of every message and of the main
//                              dialog template, by the names in messages.cpp
//   packed_resources.h / .cpp  the message offsets, the two raw DEFLATE streams
//                              (texts + main dialog, password dialog) and the
//                              sizes the stub's table and templates take
//   sfx.ico, sfx.manifest      the program icon and the application manifest
//   sfx.rc                     the resource script that takes both in
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "resgen.h"
#include "zip/zip_layout.h"

namespace {

// The unpacked block 1: the texts by number, each NUL-terminated, then the
// main dialog template. offsets[n] is where text n starts; the last offset,
// one past the last text's number, is the template's.
struct MessageBlock {
  Bytes bytes;
  std::vector<uint32_t> offsets;
};

// One more than the highest message number: the template's entry.
int TextCount() {
  int count = 0;
  for (int i = 0; i < kMessageTextCount; i++) count = std::max(count, kMessageTexts[i].number + 1);
  return count;
}

bool IsName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

MessageBlock LayOutMessages(const Bytes& mainTemplate) {
  int count = TextCount();
  std::vector<std::string> texts(static_cast<size_t>(count));
  std::vector<bool> given(static_cast<size_t>(count), false);
  std::set<std::string> names;
  for (int i = 0; i < kMessageTextCount; i++) {
    const MessageText& m = kMessageTexts[i];
    if (m.number < 0 || given[size_t(m.number)])
      throw std::runtime_error("message number negative or repeated: " + std::to_string(m.number));
    if (!IsName(m.name) || !names.insert(m.name).second || std::string(m.name) == "MAIN_DIALOG")
      throw std::runtime_error(std::string("message name not an upper-case name, or repeated: ") + m.name);
    given[size_t(m.number)] = true;
    texts[size_t(m.number)] = m.text;
  }
  MessageBlock block;
  for (const std::string& text : texts) {
    for (unsigned char ch : text)
      if (ch >= 0x80) throw std::runtime_error("message text is not plain ASCII: " + text);
    block.offsets.push_back(uint32_t(block.bytes.size()));
    block.bytes.insert(block.bytes.end(), text.begin(), text.end());
    block.bytes.push_back(0);
  }
  block.offsets.push_back(uint32_t(block.bytes.size()));
  block.bytes.insert(block.bytes.end(), mainTemplate.begin(), mainTemplate.end());
  return block;
}

Bytes Deflate(const Bytes& in, int memLevel) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  Bytes out(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The stub must not contain a ZIP signature anywhere, or a scan of the
// self-extractor would find one outside its archive.
bool HoldsZipSignature(const Bytes& data) {
  for (size_t i = 0; i + ZIP_SIGNATURE_SIZE <= data.size(); i++) {
    if (data[i] != 'P' || data[i + 1] != 'K') continue;
    for (const auto& tail : ZIP_SIGNATURE_TAILS.kind)
      if (data[i + 2] == tail[0] && data[i + 3] == tail[1]) return true;
  }
  return false;
}

std::string BlockKind(const Bytes& stream) {
  static const char* const kKinds[] = {"stored", "fixed", "dynamic", "invalid"};
  bool last = stream[0] & 1;
  return std::string(last ? "single final " : "first ") + kKinds[(stream[0] >> 1) & 3] + " block";
}

// Level 9 with memLevel 9 is the choice; the other memory levels are only
// tried if that stream happens to hold a ZIP signature.
Bytes Pack(const Bytes& in, const char* name) {
  for (int memLevel : {9, 8, 7, 6}) {
    Bytes packed = Deflate(in, memLevel);
    if (HoldsZipSignature(packed)) continue;
    std::printf("resgen: %s: %zu -> %zu bytes, memLevel %d, %s\n", name, in.size(), packed.size(),
                memLevel, BlockKind(packed).c_str());
    return packed;
  }
  throw std::runtime_error(std::string("every packing of ") + name + " holds a ZIP signature");
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
  if (!f.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ByteList(const Bytes& data) {
  std::ostringstream s;
  for (size_t i = 0; i < data.size(); i++) {
    s << (i % 16 ? " " : "\n    ") << unsigned(data[i]) << ",";
  }
  return s.str();
}

// The numbers by name, for every layer of the stub: an enum and nothing else.
std::string MessageIds(const MessageBlock& block) {
  std::vector<const MessageText*> byNumber;
  for (int i = 0; i < kMessageTextCount; i++) byNumber.push_back(&kMessageTexts[i]);
  std::sort(byNumber.begin(), byNumber.end(),
            [](const MessageText* a, const MessageText* b) { return a->number < b->number; });
  std::ostringstream s;
  s << "// Generated by resgen from tools/resgen/messages.cpp: do not edit.\n"
       "// The number of every message in the stub's message table, by name; the\n"
       "// main dialog template is the entry after the last text.\n"
       "#pragma once\n\n"
       "enum MessageId {\n";
  for (const MessageText* m : byNumber) s << "  MSG_" << m->name << " = " << m->number << ",\n";
  s << "  MSG_MAIN_DIALOG = " << block.offsets.size() - 1 << ",\n"
       "};\n";
  return s.str();
}

std::string Header(const MessageBlock& block, const Bytes& packedMessages,
                   const Bytes& passwordTemplate, const Bytes& packedPassword) {
  std::ostringstream s;
  s << "// Generated by resgen: do not edit.\n"
       "// The packed message texts with the main dialog template, and the packed\n"
       "// password dialog template: raw DEFLATE streams, with the sizes they unpack to.\n"
       "#pragma once\n"
       "#include \"base/base.h\"\n\n"
       "enum {\n"
       "  MESSAGE_OFFSET_COUNT = " << block.offsets.size() << ",  // one per text and the template\n"
       "  MESSAGE_TEXT_SIZE = " << block.offsets.back() << ",  // the texts, NULs included\n"
       "  MAIN_TEMPLATE_SIZE = " << block.bytes.size() - block.offsets.back() << ",\n"
       "  MESSAGE_TABLE_SIZE = " << block.bytes.size() << ",  // the texts and the main template\n"
       "  PACKED_MESSAGES_SIZE = " << packedMessages.size() << ",\n"
       "  PASSWORD_TEMPLATE_SIZE = " << passwordTemplate.size() << ",\n"
       "  PACKED_PASSWORD_TEMPLATE_SIZE = " << packedPassword.size() << ",\n"
       "};\n\n"
       "// Start of text n in the unpacked block; the last entry is the main dialog template.\n"
       "extern const u32 MessageOffsets[MESSAGE_OFFSET_COUNT];\n"
       "extern const u8 PackedMessages[PACKED_MESSAGES_SIZE];\n"
       "extern const u8 PackedPasswordTemplate[PACKED_PASSWORD_TEMPLATE_SIZE];\n";
  return s.str();
}

std::string Source(const MessageBlock& block, const Bytes& packedMessages,
                   const Bytes& packedPassword) {
  std::ostringstream s;
  s << "// Generated by resgen: do not edit.\n"
       "#include \"packed_resources.h\"\n\n"
       "const u32 MessageOffsets[MESSAGE_OFFSET_COUNT] = {";
  for (size_t i = 0; i < block.offsets.size(); i++)
    s << (i % 8 ? " " : "\n    ") << block.offsets[i] << ",";
  s << "\n};\n\n"
       "const u8 PackedMessages[PACKED_MESSAGES_SIZE] = {" << ByteList(packedMessages) << "\n};\n\n"
       "const u8 PackedPasswordTemplate[PACKED_PASSWORD_TEMPLATE_SIZE] = {"
    << ByteList(packedPassword) << "\n};\n";
  return s.str();
}

std::string Quoted(const std::string& path) {
  if (path.find_first_of("\"\\") != std::string::npos)
    throw std::runtime_error("path needs quoting: " + path);
  return "\"" + path + "\"";
}

// The icon group and the manifest (resource type 24, the loader's id 1 for
// a program), both in US English.
std::string ResourceScript(const std::string& iconPath, const std::string& manifestPath) {
  return "// Generated by resgen: the program's icon and its application manifest.\n"
         "LANGUAGE 9, 1\n"
         "1 ICON " + Quoted(iconPath) + "\n"
         "1 24 " + Quoted(manifestPath) + "\n";
}

void Run(const std::string& folder) {
  Bytes mainTemplate = LayOutDialog(kMainDialog);
  Bytes passwordTemplate = LayOutDialog(kPasswordDialog);
  if (mainTemplate.size() != MAIN_TEMPLATE_BYTES || passwordTemplate.size() != PASSWORD_TEMPLATE_BYTES)
    throw std::runtime_error("dialog templates came out at " + std::to_string(mainTemplate.size()) +
                             " and " + std::to_string(passwordTemplate.size()) + " bytes");
  MessageBlock block = LayOutMessages(mainTemplate);
  Bytes packedMessages = Pack(block.bytes, "messages and main dialog");
  Bytes packedPassword = Pack(passwordTemplate, "password dialog");
  Bytes icon = MakeIconFile();
  if (HoldsZipSignature(icon)) throw std::runtime_error("the icon holds a ZIP signature");
  std::string manifest = ApplicationManifest();
  if (HoldsZipSignature(Bytes(manifest.begin(), manifest.end())))
    throw std::runtime_error("the manifest holds a ZIP signature");
  std::printf("resgen: application manifest: %zu bytes\n", manifest.size());

  WriteFile(folder + "/message_ids.h", MessageIds(block));
  WriteFile(folder + "/packed_resources.h",
            Header(block, packedMessages, passwordTemplate, packedPassword));
  WriteFile(folder + "/packed_resources.cpp", Source(block, packedMessages, packedPassword));
  WriteFile(folder + "/sfx.ico", std::string(icon.begin(), icon.end()));
  WriteFile(folder + "/sfx.manifest", manifest);
  WriteFile(folder + "/sfx.rc", ResourceScript(folder + "/sfx.ico", folder + "/sfx.manifest"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: resgen OUTPUT_FOLDER\n");
    return 2;
  }
  try {
    Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "resgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
