#pragma once
// A console reporter that keeps each benchmark's real time per iteration, so a
// program can print the ratios its targets are stated in.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!r.error_occurred && r.iterations > 0)
                m_seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        }
    }
    // Seconds per iteration of the benchmark function of that name; -1 when it
    // did not run or failed.
    double seconds(const std::string& function) const
    {
        const auto it = m_seconds.find(function);
        return it == m_seconds.end() ? -1 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};
