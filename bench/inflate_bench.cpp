// Throughput of the decoder and of zlib's inflate on the same raw deflate
// streams, with the ratio ours/zlib per input printed at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

const size_t InputSize = 4 << 20;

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

void Ours(benchmark::State& state, int which) {
  const Input& in = Inputs()[which];
  Bytes out(in.data.size());
  Reset();
  for (auto _ : state) {
    BeginMemorySource(in.deflated.data(), (s32)in.deflated.size());
    BeginMemoryOutput(out.data(), out.data() + out.size());
    int result = Inflate();
    EndMemoryOutput();
    EndMemorySource();
    benchmark::DoNotOptimize(result);
  }
  if (out != in.data) state.SkipWithError("output differs");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.data.size());
}

void OursAsEntry(benchmark::State& state, int which) {
  const Input& in = Inputs()[which];
  Reset();
  DiscardWrites(true);
  uint32_t crc = 0;
  for (auto _ : state) crc = InflateAsEntry(in.deflated).crc;
  if (crc != Crc32(in.data)) state.SkipWithError("CRC differs");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.data.size());
}

void Zlib(benchmark::State& state, int which) {
  const Input& in = Inputs()[which];
  Bytes out(in.data.size());
  z_stream z;
  memset(&z, 0, sizeof z);
  inflateInit2(&z, -15);
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = const_cast<uint8_t*>(in.deflated.data());
    z.avail_in = (uInt)in.deflated.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(rc);
  }
  inflateEnd(&z);
  if (out != in.data) state.SkipWithError("output differs");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.data.size());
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

}  // namespace

int main(int argc, char** argv) {
  Input* inputs = Inputs();
  for (int i = 0; i < 3; i++) {
    std::string name = inputs[i].name;
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), Ours, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zlib/" + name).c_str(), Zlib, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_as_entry/" + name).c_str(), OursAsEntry, i)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  printf("\n%-8s %10s %12s %12s %12s %8s\n", "input", "deflated", "ours MB/s", "zlib MB/s", "entry MB/s", "ours/zlib");
  for (int i = 0; i < 3; i++) {
    std::string name = inputs[i].name;
    double ours = reporter.bytesPerSecond["ours/" + name] / 1e6;
    double zlib = reporter.bytesPerSecond["zlib/" + name] / 1e6;
    double entry = reporter.bytesPerSecond["ours_as_entry/" + name] / 1e6;
    printf("%-8s %10zu %12.1f %12.1f %12.1f %8.2f\n", name.c_str(), inputs[i].deflated.size(), ours, zlib, entry,
           zlib > 0 ? ours / zlib : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
