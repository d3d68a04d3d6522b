// The runs the kill and fault tests interrupt: tessup and merlow with
// their results in files (new, or replacing older ones) and on standard
// output, and merlow appending warning groups to stat.check. Each comes
// with the result of a run that was not interrupted, and check() tells
// whether what a run left is acceptable: every output name absent, its
// old file or the complete result; stat.check whole records that begin
// the complete run's; standard output the beginning of the complete one.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "reliability.hpp"

namespace rel {

struct Scenario {
  std::string label{};
  std::string program{};
  std::vector<std::string> args{};
  std::map<std::string, std::string> inputs{};  // written into the directory first
  std::map<std::string, std::string> old{};     // outputs there before the run
  std::string stdin_name{};                     // the input given on standard input
  std::vector<std::string> finals{};            // output files
  std::string summary{};                        // the --summary file, if any
  bool stat_check = false;                      // appended to by the run
  // What a complete run gives (reference()).
  std::map<std::string, std::string> result{};
  std::string out{}, err{}, appended{};

  // Whether a complete run replaces its outputs (a new one refuses a name in use).
  bool replaces() const { return !old.empty() || finals.empty(); }
  void prepare(const fs::path& dir) const;
  std::set<std::string> known() const;
  // Expects what is left in dir after a run that may have been stopped at
  // any point; out is its standard output. Temporary files are accepted
  // when killed (and returned), never otherwise. stat.check may end in a
  // torn group (stat_check_torn: the beginning of the complete run's text
  // is enough) when its cut after a failed write failed too, or after
  // SIGKILL, which can end a write where a page of the file ends: nothing
  // can take such a group back.
  std::vector<std::string> check(const fs::path& dir, const std::string& out, bool killed,
                                 bool stat_check_torn = false) const;
};

// Every case, references made; the groups case with points clashing points.
std::vector<Scenario> scenarios(int points);

}  // namespace rel
