// A console reporter that prints, after the runs, ratios of two benchmarks'
// times measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kxbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints `format` with time(numerator) / time(denominator).
    RatioReporter(std::string numerator, std::string denominator, const char *format)
    {
        add(std::move(numerator), std::move(denominator), format);
    }
    // One more ratio, printed after the ones before.
    void add(std::string numerator, std::string denominator, const char *format)
    {
        ratios_.push_back({std::move(numerator), std::move(denominator), format});
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : ratios_) {
            auto top = times_.find(ratio.numerator), bottom = times_.find(ratio.denominator);
            if (top != times_.end() && bottom != times_.end() && bottom->second > 0)
                std::printf(ratio.format, top->second / bottom->second);
        }
    }

private:
    struct Ratio {
        std::string numerator, denominator;
        const char *format;
    };
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
};

// The main of a benchmark program that reports one ratio.
inline int run_with_ratio(int argc, char **argv, RatioReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace kxbench
