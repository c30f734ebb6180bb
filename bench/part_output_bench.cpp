// One part of a smooth closed torus, 1M and 4M triangles, converted in-process
// through the stand-in host, with and without vertex normals. The host hands
// the torus out as 8 surface records, each repeating the seam vertices it
// shares with its neighbour 0 to 0.001 mm off, as a CAD host's patches do.
//
// Counters: ns per triangle for the whole conversion (host calls included),
// the heap's peak above what was in use before the run, the host's
// tessellation (what ProPartTessellate hands out) and the rest of the peak,
// which is the plug-in's own (trees, triangle store, corner cache, script
// block) plus the host's small bookkeeping.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ProHostTable.h"
#include "bench_session.h"
#include "vedo_host/host.h"
#include "vedo_host/model.h"

// ---------------------------------------------------------------------------
// Heap accounting: every allocation of the process passes through here.
// ---------------------------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<long long> heap_in_use{0};
std::atomic<long long> heap_peak{0};

void count_in(void* block) {
  if (block == nullptr) return;
  const long long now = heap_in_use += static_cast<long long>(malloc_usable_size(block));
  long long peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}

void count_out(void* block) {
  if (block != nullptr) heap_in_use -= static_cast<long long>(malloc_usable_size(block));
}

} // namespace

extern "C" {
void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  count_in(block);
  return block;
}
void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  count_in(block);
  return block;
}
void* realloc(void* block, std::size_t size) {
  const long long before = block != nullptr ? static_cast<long long>(malloc_usable_size(block)) : 0;
  void* grown = __libc_realloc(block, size);
  if (grown != nullptr || size == 0) heap_in_use -= before;
  count_in(grown);
  return grown;
}
void free(void* block) {
  count_out(block);
  __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  count_in(block);
  return block;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** r_block, std::size_t alignment, std::size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *r_block = block;
  return 0;
}
}

namespace {

// ---------------------------------------------------------------------------
// The torus
// ---------------------------------------------------------------------------

constexpr int kPatches = 8;
constexpr double kMajorRadius = 100.0; // mm
constexpr double kMinorRadius = 30.0;
constexpr double kSeamOffset = 0.001; // mm, below the merge distance 0.005

// `around` x `across` quads, two triangles each, split around the major
// circle into kPatches surface records; every patch owns its first column
// and repeats the first column of the next patch (its seam), jittered.
vedo_host::Tessellation torus(int around, int across) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> jitter(-kSeamOffset / std::sqrt(3.0),
                                                kSeamOffset / std::sqrt(3.0));
  vedo_host::Tessellation tessellation;
  tessellation.present = true;
  const int columns_per_patch = around / kPatches;
  for (int patch = 0; patch < kPatches; ++patch) {
    vedo_host::Surface surface;
    const int first = patch * columns_per_patch;
    const int last = patch == kPatches - 1 ? around : first + columns_per_patch;
    for (int i = first; i <= last; ++i) {
      const bool seam = i == last;
      const double u = 2 * std::numbers::pi * (i % around) / around;
      for (int j = 0; j < across; ++j) {
        const double v = 2 * std::numbers::pi * j / across;
        const vedo_host::Vec3 n = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u),
                                   std::sin(v)};
        const double ring = kMajorRadius + kMinorRadius * std::cos(v);
        vedo_host::Vec3 p = {ring * std::cos(u), ring * std::sin(u), kMinorRadius * std::sin(v)};
        if (seam)
          for (double& c : p) c += jitter(random);
        surface.vertices.push_back(p);
        surface.normals.push_back(n);
      }
    }
    for (int i = 0; i < last - first; ++i) {
      for (int j = 0; j < across; ++j) {
        const int a = i * across + j;
        const int b = i * across + (j + 1) % across;
        const int c = (i + 1) * across + j;
        const int d = (i + 1) * across + (j + 1) % across;
        surface.facets.push_back({a, c, d});
        surface.facets.push_back({a, d, b});
      }
    }
    tessellation.surfaces.push_back(std::move(surface));
  }
  return tessellation;
}

std::size_t triangle_count(const vedo_host::Tessellation& tessellation) {
  std::size_t count = 0;
  for (const auto& surface : tessellation.surfaces) count += surface.facets.size();
  return count;
}

// What the host's tessellation occupies once handed out: vertices and
// normals (3 doubles each), facets (3 ints each) and the surface records.
long long host_tessellation_bytes(const vedo_host::Tessellation& tessellation) {
  long long bytes = 0;
  for (const auto& surface : tessellation.surfaces) {
    bytes += static_cast<long long>(surface.vertices.size()) * 2 * 3 * sizeof(double);
    bytes += static_cast<long long>(surface.facets.size()) * 3 * sizeof(int);
    bytes += sizeof(ProSurfaceTessellationData);
  }
  return bytes;
}

vedo_host::ModelFile torus_model(const vedo_host::Tessellation& tessellation) {
  vedo_host::ModelFile file = vedo_bench::one_part_model("TORUS");
  file.models[0].tessellation = tessellation;
  file.models[0].surface_props =
      vedo_host::SurfaceProps{0.1, 0.3, 0.7, 1.0, 0.0, 0.0, {0.8, 0.8, 0.8}};
  return file;
}

// One "doit" of the plug-in on the model; answers false unless it completed.
bool convert(vedo_host::ModelFile model, const std::string& script, bool get_normals) {
  std::vector<std::string> check = {};
  std::vector<std::string> uncheck = {"facets_only", "elim_small"};
  (get_normals ? check : uncheck).push_back("get_normals");
  return vedo_bench::convert(std::move(model), check, uncheck,
                             {{"output_file", script},
                              {"log_file", ""},
                              {"max_error", "0.1"},
                              {"min_error", "0.1"},
                              {"isteps", "0"}});
}

void BM_PartOutputTorus(benchmark::State& state) {
  const int around = static_cast<int>(state.range(0));
  const int across = around / 2;
  const bool get_normals = state.range(1) != 0;
  const vedo_host::Tessellation tessellation = torus(around, across);
  const std::size_t triangles = triangle_count(tessellation);
  const long long host_bytes = host_tessellation_bytes(tessellation);
  const std::string script = vedo_bench::temp_script_path("part_output_bench");
  long long peak_above_start = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vedo_host::ModelFile model = torus_model(tessellation);
    heap_peak = heap_in_use.load();
    const long long start = heap_in_use.load();
    state.ResumeTiming();
    if (!convert(std::move(model), script, get_normals)) {
      state.SkipWithError("the conversion did not complete");
      break;
    }
    state.PauseTiming();
    peak_above_start = std::max(peak_above_start, heap_peak.load() - start);
    state.ResumeTiming();
  }
  std::FILE* written = std::fopen(script.c_str(), "rb");
  long script_bytes = 0;
  if (written != nullptr) {
    std::fseek(written, 0, SEEK_END);
    script_bytes = std::ftell(written);
    std::fclose(written);
  }
  std::remove(script.c_str());

  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["ns_per_triangle"] = benchmark::Counter(
      static_cast<double>(triangles),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["script_MiB"] = static_cast<double>(script_bytes) / kMiB;
  state.counters["heap_peak_MiB"] = static_cast<double>(peak_above_start) / kMiB;
  state.counters["host_tess_MiB"] = static_cast<double>(host_bytes) / kMiB;
  // The model the host keeps beside its handed-out copy is not in the peak
  // (it was in use before the run started).
  const long long plugin_bytes = peak_above_start - host_bytes;
  state.counters["plugin_MiB"] = static_cast<double>(plugin_bytes) / kMiB;
  state.counters["plugin_per_host"] =
      static_cast<double>(plugin_bytes) / static_cast<double>(host_bytes);
}

// around x around/2 quads: 1000 -> 1M triangles, 2000 -> 4M.
BENCHMARK(BM_PartOutputTorus)
    ->ArgNames({"around", "normals"})
    ->ArgsProduct({{1000, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
