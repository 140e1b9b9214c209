// The pairs of the table, made from the figures of one run. Both programs
// (the POSIX bench and the Windows one under Wine) name their figures alike,
// so the same pairs come out of both.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "results.h"
#include "timing.h"

namespace kelm::bench {

// Figures by name ("sync.library.ms", "submit.4.floor.ns", ...).
using Figures = std::map<std::string, double>;

// The thread counts of the submission pairs.
inline const int kSubmitThreads[] = {1, 4, 8};

// The calls timed together for one sample of the submission pairs.
constexpr int kCallsPerSample = 10;

// The sample names of the submission measurements.
std::string SubmitSampleName(int threads, const std::string &who);

// Turns the per-call samples into median and mean figures, less the clock's
// own cost (a tenth of it for the pairs' samples of kCallsPerSample calls).
void AddSubmissionFigures(const SampleStore &samples, double clockOverheadNs, Figures &figures);

// Rows of the synchronous write, of the asynchronous submission, and of the
// measurements only the POSIX bench makes. A pair whose figures are missing
// is left out. prefix goes before each section name.
void AddSyncWriteRows(const Figures &f, const std::string &prefix, std::vector<Row> &rows);
void AddSubmissionRows(const Figures &f, const std::string &prefix, std::vector<Row> &rows);
void AddWriterBatchRows(const Figures &f, std::vector<Row> &rows);
void AddReadingRows(const Figures &f, std::vector<Row> &rows);
void AddRetentionRows(const Figures &f, std::vector<Row> &rows);
void AddMemoryRows(const Figures &f, std::vector<Row> &rows);

// The sizes of the retention measurements.
inline const int kRetentionSizes[] = {1000, 10000, 100000, 1000000};
std::string RetentionName(const char *mode, int size, const char *what);

}  // namespace kelm::bench
