// Reading one locale's message catalogue into its table of texts: what every start of the
// window (on a worker) and of `tarnwick` (on its only thread, before its first text) pays.

#include "i18n/translations.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void readCatalogue(benchmark::State& state) {
    const auto locale = static_cast<AppLocale>(state.range(0));
    for (auto _ : state) {
        Translations catalogue(locale);
        benchmark::DoNotOptimize(catalogue.all().size());
    }
}
BENCHMARK(readCatalogue)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
