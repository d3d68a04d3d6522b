// Run summaries of tessup and merlow (--summary FILE) read back for the
// commands that look at a result (vx2 plot, vx2 report): which summary
// belongs to a file, and what merlow did to each detector of a pattern.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace vx2 {

struct RunSummary {
  std::string path;     // the summary file, as found or given
  vx::json::Value doc;  // the whole document
  std::string program;  // "tessup", "merlow" (as the summary says)
};

// Reads a run summary. False with why naming the file and, for a text that
// is not JSON, the line and column.
bool read_run_summary(const std::string& path, RunSummary& s, std::string& why);

// The SHA-256 of a file, empty when it cannot be read.
std::string file_sha256(const std::string& path);

// Whether the summary lists file among its outputs (by its name without
// the directory) with the digest sha256 (when both are known: a summary of
// an older run of the same name does not name today's file).
bool names_output(const RunSummary& s, const std::string& file, const std::string& sha256);

// The summaries in file's folder (FOLDER/*.summary.json) that name it as an
// output, the most recent run first. Unreadable ones are passed over.
std::vector<RunSummary> summaries_naming(const std::string& file);

// What merlow did to the pattern it wrote into one output, from the result
// of its summary that names that output.
struct MergeFacts {
  std::string summary;         // the summary file
  double rescale = 1.0;        // rescale_factor (1 when the run did not rescale)
  std::vector<std::string> inputs;  // in order, as named in the summary
  std::vector<double> pnorm;        // each input's monitor normalisation
  struct Detector {
    int64_t points = 0, zero_counts_left_out = 0, consistency_warnings = 0;
    std::optional<double> offset;  // none: took no part in the merge
  };
  std::map<int, Detector> detectors;  // by detector number
  bool has_detectors = false;         // the summary tells per detector
};

// From a merlow summary, the result whose output is gsas (compared by the
// name without directory). Nothing when there is none.
std::optional<MergeFacts> merge_facts(const RunSummary& s, const std::string& gsas);

// The merge facts of gsas: from the first of the summaries given that has
// a result for it or, when none is given, from the most recent merlow
// summary beside it that names it. A given summary that cannot be read is
// an error (false, why names it); one that has no result for gsas is told
// in notes.
bool facts_for(const std::string& gsas, const std::vector<std::string>& given, std::optional<MergeFacts>& facts,
               std::string& why, std::vector<std::string>& notes);

}  // namespace vx2
