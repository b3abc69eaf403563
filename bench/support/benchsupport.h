// What every benchmark shares: the server to measure against, and the goal
// lines a benchmark ends with, one per target it measures:
//   goal <name>: <figure> target <target>
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// The PostgreSQL server named by IBSCBS_PG_CONNINFO (./ibscbs bench sets it), or "".
std::string pgConninfo();

// Each run's result by its benchmark name ("BM_OpenDataset/0").
using Results = std::map<std::string, benchmark::BenchmarkReporter::Run>;

// Runs are named as registered ("BM_OpenDataset/0"); settings after the name
// ("/min_time:2.000") need not be given.
// Milliseconds of real time per iteration of a run; negative when it did not run.
double milliseconds(const Results& results, const std::string& name);
// A counter of a run; negative when it did not run.
double counter(const Results& results, const std::string& name, const std::string& counterName);

// The median of paired ratios (measured in the same iteration); 0 when none.
double median(std::vector<double> values);

// One round of a paired comparison: the seconds of the measured work and of
// its reference, run one right after the other so that both meet the same
// load of the machine. The ratio of a round is measured / reference.
struct Round {
    double measured = 0, reference = 0;
};
// Runs measured() and then reference() in each iteration of the state (the
// iteration's manual time is both together) and returns the rounds.
std::vector<Round> pairedRounds(benchmark::State& state, const std::function<void()>& measured,
                                const std::function<void()>& reference);
// The median of the rounds' ratios; 0 when none.
double medianRatio(const std::vector<Round>& rounds);

// One goal line. figure < 0 means the run did not happen (no server, say).
void printGoal(const std::string& name, double figure, const char* unit, const std::string& target);
// The ratio of two runs' times, as a goal line ("1.12x").
void printRatioGoal(const std::string& name, const Results& results, const std::string& measured,
                    const std::string& reference, double target);
// A run's time against a limit in milliseconds.
void printTimeGoal(const std::string& name, const Results& results, const std::string& measured, double limitMs);

// Runs the benchmarks selected on the command line with the console report,
// then goals(results) prints the goal lines. Returns the process's exit code.
int runWithGoals(int argc, char** argv, const std::function<void(const Results&)>& goals);

}  // namespace benchsupport
