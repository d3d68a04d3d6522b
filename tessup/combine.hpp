// Between reading and writing: whether an added scan matches the scans read
// so far, which low-angle points each detector loses, which detectors are
// dropped, the count-time and temperature statistics, and the result itself.
#pragma once
#include <cstdint>
#include <string_view>

#include "tables.hpp"

namespace tessup {

// A file being added, after its header line: a different number of points
// is announced and the result shortened to the smaller number.
void check_length(Scan& s);
// A file being added, after its motor lines: its motor-4 start and step must
// equal those held; otherwise the messages say why and false is returned.
bool check_motors(const Scan& s, std::string_view name_field);

// What tessup does while a scan is read: the checks of an added file and the
// statistics of the marker lines.
class ScanChecks : public vx::scan::Listener {
 public:
  ScanChecks(Stats& st, std::string_view name_field) noexcept : st_(st), name_(name_field) {}
  void header_line(Scan& s) override;
  bool motors(const Scan& s) override { return check_motors(s, name_); }
  void count_time(float t) override;
  void temperature(float t) override;
  // The run's summary learns of points lost and read.
  void cut_short(std::string_view file, int32_t j, int32_t i, std::string_view why, int32_t dropped) override;
  void points(int32_t expected, int32_t read) override;

 private:
  Stats& st_;
  std::string_view name_;
};

// Whether detector j loses its low-angle points.
bool is_cut(const Settings& set, int32_t j) noexcept;
// Index of the first written point of a cut detector.
int32_t cut_index(float cutval, float abeg4, float ainc4, int32_t npts) noexcept;
// +1, or -1 for a detector on the drop list.
int32_t drop_sign(const Settings& set, int32_t j) noexcept;

void add_time(Stats& st, float t) noexcept;
void add_temp(Stats& st, float t) noexcept;
// After a data section: the temperature sum becomes the average.
void finish_stats(Stats& st) noexcept;

// The monitor of a result once its first file is read: prefactor x monitor
// count (an added file's product is added to it).
void finish_monitor(Scan& s, bool first) noexcept;

// Writes the held result on unit, with the cut and drop of every detector.
// A value too large for its field stops the run before anything is written,
// with a message naming the file (name) and the record.
void write_result(int unit, const Settings& set, const Scan& s, std::string_view name);

}  // namespace tessup
