// Throughput of the stub's data path against zlib on the same inputs, with
// libdeflate's figure beside zlib's as the mark to aim at. The ratios are
// ours / zlib and, last, ours / libdeflate (higher is faster):
//   decoder    raw deflate decoded from memory into memory: ours straight
//              into the whole output, as the stub unpacks its resources,
//              zlib's inflate() likewise, libdeflate's one call;
//   entry      as an archive entry: read in 64 KiB blocks, decoded, the CRC
//              run over each span of the window (the span is then written
//              from where it lies), against inflate() into the whole output
//              followed by crc32() over it;
//   stored     stored data: each 64 KiB block copied as a read copies it and
//              its CRC run, against one memcpy of the whole and crc32().
// Medians of repeated runs are printed at the end, side by side.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "harness.h"
#include "memory_seams.h"
#include "sample_data.h"

using namespace harness;

namespace {

const size_t InputSize = 16 << 20;
const uint32_t Block = 65536;  // the stub's read block

struct Input {
  const char* name;
  Bytes data;
  Bytes deflated;
};

Input* Inputs() {
  static Input inputs[] = {
      {"text", MakeText(InputSize, 11), {}},
      {"binary", MakeBinary(InputSize, 12), {}},
      {"random", MakeRandom(InputSize, 13), {}},
  };
  static bool ready = false;
  if (!ready) {
    for (Input& in : inputs) in.deflated = DeflateRaw(in.data, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY);
    ready = true;
  }
  return inputs;
}

void SetBytes(benchmark::State& state, const Input& in) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.data.size());
}

// ---- The peers: zlib and libdeflate, each decoding a whole stream at once --

struct Peer {
  void (*decode)(const Bytes& in, Bytes& out);
  uint32_t (*crc)(const uint8_t* data, size_t length);
};

void ZlibDecode(const Bytes& in, Bytes& out) {
  static z_stream z;
  static bool ready = inflateInit2(&z, -15) == Z_OK;
  if (!ready || inflateReset(&z) != Z_OK) return;
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  inflate(&z, Z_FINISH);
}

void LibdeflateDecode(const Bytes& in, Bytes& out) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t n = 0;
  libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &n);
}

uint32_t ZlibCrc(const uint8_t* data, size_t length) { return (uint32_t)crc32(0, data, (uInt)length); }
uint32_t LibdeflateCrc(const uint8_t* data, size_t length) { return libdeflate_crc32(0, data, length); }

const Peer Zlib = {ZlibDecode, ZlibCrc};
const Peer Libdeflate = {LibdeflateDecode, LibdeflateCrc};

void PeerDecoder(benchmark::State& state, int which, const Peer* peer) {
  const Input& in = Inputs()[which];
  Bytes out(in.data.size());
  for (auto _ : state) {
    peer->decode(in.deflated, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in.data) state.SkipWithError("output differs");
  SetBytes(state, in);
}

void PeerEntry(benchmark::State& state, int which, const Peer* peer) {
  const Input& in = Inputs()[which];
  Bytes out(in.data.size());
  uint32_t crc = 0;
  for (auto _ : state) {
    peer->decode(in.deflated, out);
    crc = peer->crc(out.data(), out.size());
  }
  if (crc != Crc32(in.data)) state.SkipWithError("CRC differs");
  SetBytes(state, in);
}

void PeerStored(benchmark::State& state, int which, const Peer* peer) {
  const Input& in = Inputs()[which];
  Bytes out(in.data.size());
  uint32_t crc = 0;
  for (auto _ : state) {
    memcpy(out.data(), in.data.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    crc = peer->crc(out.data(), out.size());
  }
  if (crc != Crc32(in.data)) state.SkipWithError("CRC differs");
  SetBytes(state, in);
}

// ---- Ours, with the sources and sinks the stub uses --------------------------

// Blocks of the entry's data copied into a buffer of their own, as _lread
// brings them.
struct BlockSource {
  InflateSource source;
  const uint8_t* at;
  const uint8_t* end;
  uint8_t buffer[Block];
};

bool ReadBlock(InflateSource* source) {
  BlockSource* s = reinterpret_cast<BlockSource*>(source);
  size_t n = std::min<size_t>(Block, (size_t)(s->end - s->at));
  if (!n) return false;
  memcpy(s->buffer, s->at, n);
  s->at += n;
  source->next = s->buffer;
  source->available = (u32)n;
  return true;
}

struct CrcSink {
  InflateSink sink;
  u32 crc;
};

bool CrcOfSpan(InflateSink* sink, const u8* data, u32 length) {
  CrcSink* s = reinterpret_cast<CrcSink*>(sink);
  s->crc = Crc32Update(s->crc, data, length);
  benchmark::DoNotOptimize(data);
  return true;
}

void OursDecoder(benchmark::State& state, int which, const Peer*) {
  const Input& in = Inputs()[which];
  Bytes out(in.data.size());
  for (auto _ : state) {
    InflateResult result = InflateToMemory(Decoder(), in.deflated.data(), in.deflated.size(), out.data(), out.size());
    benchmark::DoNotOptimize(result);
  }
  if (out != in.data) state.SkipWithError("output differs");
  SetBytes(state, in);
}

void OursEntry(benchmark::State& state, int which, const Peer*) {
  const Input& in = Inputs()[which];
  static BlockSource source;
  u32 crc = 0;
  for (auto _ : state) {
    source = {{nullptr, 0, ReadBlock}, in.deflated.data(), in.deflated.data() + in.deflated.size(), {}};
    CrcSink sink = {{CrcOfSpan}, 0};
    InflateResult result = Inflate(Decoder(), &source.source, &sink.sink);
    benchmark::DoNotOptimize(result);
    crc = sink.crc;
  }
  if (crc != Crc32(in.data)) state.SkipWithError("CRC differs");
  SetBytes(state, in);
}

void OursStored(benchmark::State& state, int which, const Peer*) {
  const Input& in = Inputs()[which];
  static uint8_t buffer[Block];
  u32 crc = 0;
  for (auto _ : state) {
    crc = 0;
    for (size_t at = 0; at < in.data.size(); at += Block) {
      u32 n = (u32)std::min<size_t>(Block, in.data.size() - at);
      memcpy(buffer, in.data.data() + at, n);
      benchmark::DoNotOptimize(buffer);
      crc = Crc32Update(crc, buffer, n);
    }
  }
  if (crc != Crc32(in.data)) state.SkipWithError("CRC differs");
  SetBytes(state, in);
}

// Keeps each benchmark's throughput for the summary: the median when runs
// are repeated, else the one run.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytesPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration) bytesPerSecond[run.run_name.str()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

using Run = void (*)(benchmark::State&, int, const Peer*);

struct Task {
  const char* name;
  Run ours, peer;
  double target;
};

const Task Tasks[] = {
    {"decoder", OursDecoder, PeerDecoder, 1.3},
    {"entry", OursEntry, PeerEntry, 1.0},
    {"stored", OursStored, PeerStored, 0.9},
};

}  // namespace

int main(int argc, char** argv) {
  Reset();  // the CRC tables, before any benchmark runs
  Input* inputs = Inputs();
  for (const Task& t : Tasks) {
    for (int i = 0; i < 3; i++) {
      std::string suffix = std::string(t.name) + "/" + inputs[i].name;
      benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), t.ours, i, nullptr)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("zlib/" + suffix).c_str(), t.peer, i, &Zlib)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("libdeflate/" + suffix).c_str(), t.peer, i, &Libdeflate)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  printf("\n%-8s %-7s %10s %10s %10s %10s %14s %7s %14s\n", "task", "input", "ours MB/s", "zlib MB/s", "libdefl.",
         "ours/zlib", "libdefl./zlib", "target", "ours/libdefl.");
  for (const Task& t : Tasks) {
    for (int i = 0; i < 3; i++) {
      std::string suffix = std::string(t.name) + "/" + inputs[i].name;
      double ours = reporter.bytesPerSecond["ours/" + suffix] / 1e6;
      double zlib = reporter.bytesPerSecond["zlib/" + suffix] / 1e6;
      double libdeflate = reporter.bytesPerSecond["libdeflate/" + suffix] / 1e6;
      printf("%-8s %-7s %10.1f %10.1f %10.1f %10.2f %14.2f %7.1f %14.2f\n", t.name, inputs[i].name, ours, zlib,
             libdeflate, zlib > 0 ? ours / zlib : 0.0, zlib > 0 ? libdeflate / zlib : 0.0, t.target,
             libdeflate > 0 ? ours / libdeflate : 0.0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
