// A console reporter that prints, after the runs, the ratio of two
// benchmarks' times measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace kxbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints `format` with time(numerator) / time(denominator).
    RatioReporter(std::string numerator, std::string denominator, const char *format)
        : numerator_(std::move(numerator)), denominator_(std::move(denominator)), format_(format)
    {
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
        auto top = times_.find(numerator_), bottom = times_.find(denominator_);
        if (top != times_.end() && bottom != times_.end() && bottom->second > 0)
            std::printf(format_, top->second / bottom->second);
    }

private:
    std::string numerator_, denominator_;
    const char *format_;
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
