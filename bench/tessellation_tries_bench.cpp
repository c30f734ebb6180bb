// A part whose every tessellation try is refused, at step counts up to the
// largest the "isteps" field takes (2147483647): the run must make exactly
// step count + 1 tries and then report the part, never loop on. The host's
// tessellation is replaced by one that only counts and refuses, so the
// benchmark measures the plug-in's loop over the tries and little else.
//
// Counters: the tries the host saw and ns per try. A count other than step
// count + 1 ends the benchmark with an error.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "ProHostTable.h"
#include "bench_session.h"
#include "vedo_host/host.h"
#include "vedo_host/model.h"

namespace {

ProHostTable counting_table;
long long tries = 0;

ProError refuse_and_count(ProPart, double, double, ProBoolean, ProTessellation*) {
  ++tries;
  return PRO_TK_GENERAL_ERROR;
}

int initialize_with_counting_host(const ProHostTable* table, const char* text_root, int argc,
                                  char** argv, const char* version, const char* build,
                                  ProWchar* err_buff) {
  counting_table = *table;
  counting_table.ProPartTessellate = refuse_and_count;
  return user_initialize_plus(&counting_table, text_root, argc, argv, version, build, err_buff);
}

// One "doit" with `steps` steps between distinct bounds, so that no step
// rule folds them to a single try.
bool convert(const std::string& script, long long steps) {
  return vedo_bench::convert(vedo_bench::one_part_model("BOLT"), {},
                             {"facets_only", "elim_small", "get_normals"},
                             {{"output_file", script},
                              {"log_file", ""},
                              {"max_error", "2"},
                              {"min_error", "1"},
                              {"isteps", std::to_string(steps)}},
                             &initialize_with_counting_host);
}

void BM_EveryTryRefused(benchmark::State& state) {
  const long long steps = state.range(0);
  const std::string script = vedo_bench::temp_script_path("tessellation_tries_bench");
  for (auto _ : state) {
    tries = 0;
    if (!convert(script, steps)) {
      state.SkipWithError("the conversion did not complete");
      break;
    }
    if (tries != steps + 1) {
      state.SkipWithError(
          ("the host saw " + std::to_string(tries) + " tries, not " + std::to_string(steps + 1))
              .c_str());
      break;
    }
  }
  std::remove(script.c_str());
  state.counters["tries"] = static_cast<double>(tries);
  state.counters["ns_per_try"] =
      benchmark::Counter(static_cast<double>(tries), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

BENCHMARK(BM_EveryTryRefused)
    ->ArgName("isteps")
    ->Arg(1000000)
    ->Arg(INT_MAX)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
