// The message catalogue: every text of one locale looked up by its key path, as tests and the
// window's rare dynamic lookups do, and by its index, as the generated accessors do.

#include "i18n/messages.h"
#include "i18n/translations.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void lookUpByKey(benchmark::State& state) {
    const Translations& catalogue = LocaleSettings::translations(static_cast<AppLocale>(state.range(0)));
    QStringList keys;
    for (const MessageKeySpec& spec : msg::kAllKeys)
        keys << QString::fromLatin1(spec.key);
    for (auto _ : state)
        for (const QString& key : std::as_const(keys))
            benchmark::DoNotOptimize(catalogue.raw(key));
}
BENCHMARK(lookUpByKey)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void lookUpByIndex(benchmark::State& state) {
    const Translations& catalogue = LocaleSettings::translations(static_cast<AppLocale>(state.range(0)));
    for (auto _ : state)
        for (int i = 0; i < int(std::size(msg::kAllKeys)); ++i)
            benchmark::DoNotOptimize(catalogue.at(i));
}
BENCHMARK(lookUpByIndex)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
