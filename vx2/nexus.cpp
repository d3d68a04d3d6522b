// vx2 nexus: a reduced pattern, the detectors of its .raw files and the
// run summaries of tessup and merlow in one NeXus file (HDF5) laid out as
// the monochromatic powder application definition NXmonopd asks.
//
// The file is built in memory (the HDF5 core driver without a backing
// store) and its image written through the common output writer, so that
// it appears whole under its name or not at all. Built without HDF5, the
// command still parses its command line and says it cannot write the file.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "json.hpp"
#include "numeric.hpp"
#include "output_file.hpp"
#include "pattern.hpp"
#include "problems.hpp"
#include "rawscan.hpp"
#include "sha256.hpp"
#include "text.hpp"
#include "version.hpp"

#ifdef VX_HAVE_HDF5
#include <hdf5.h>
#endif

namespace vx2 {

namespace {

// Filled by the option parsers below; an unset optional means a default derived later from the
// inputs: the output from the data file's stem, the .inst beside the data file, the sample name
// from the title, the temperature from a tessup summary.
struct Settings {
  std::optional<std::string> output;
  std::vector<std::string> summaries;
  std::optional<std::string> inst;
  std::optional<std::string> sample_name;
  std::optional<double> temperature;
  std::string source_name = "unknown";
  std::string source_type = "Reactor Neutron Source";
  bool force = false;
};
using Option = vx::cli::Option<Settings>;

// Every option that takes a name refuses an empty one, with the option's kind in the message.
std::string non_empty(std::string_view option, std::string_view v) {
  if (v.empty()) throw vx::cli::BadValue("an empty " + std::string(option) + " is no help");
  return std::string(v);
}

const Option options[] = {
    {{'o', "output", "FILE", "write to FILE; default: BASE.nxs in the current directory, BASE the data file's name"},
     [](Settings& s, std::string_view v) { s.output = non_empty("file name", v); }},
    {{'s', "summary", "FILE",
      "a run summary of tessup or merlow (their --summary FILE); may be repeated. Each becomes an NXprocess group "
      "with its program, version, command line and the SHA-256 of its inputs and outputs"},
     [](Settings& s, std::string_view v) { s.summaries.push_back(non_empty("summary name", v)); }},
    {{'\0', "inst", "FILE", "the instrument parameter file; default: the one beside the data file (extension .inst)"},
     [](Settings& s, std::string_view v) { s.inst = non_empty("file name", v); }},
    {{'\0', "sample-name", "NAME", "the sample's name; default: the title of the data file"},
     [](Settings& s, std::string_view v) { s.sample_name = non_empty("name", v); }},
    {{'t', "temperature", "K",
      "sample temperature in kelvin; default: the average temperature tessup reported in a summary, when one is given"},
     [](Settings& s, std::string_view v) {
       // !(t > 0.0) refuses NaN as well as zero and negative values.
       const double t = vx::cli::number(v);
       if (!(t > 0.0)) throw vx::cli::BadValue("'" + std::string(v) + "' is not a temperature above 0 K");
       s.temperature = t;
     }},
    {{'\0', "source-name", "NAME", "the name of the neutron source (our files do not hold it); default: unknown"},
     [](Settings& s, std::string_view v) { s.source_name = non_empty("name", v); }},
    {{'\0', "source-type", "TYPE", "the type of the neutron source; default: Reactor Neutron Source"},
     [](Settings& s, std::string_view v) { s.source_type = non_empty("type", v); }},
    {{'f', "force", "", "replace an existing output file"}, [](Settings& s, std::string_view) { s.force = true; }},
};

#ifdef VX_HAVE_HDF5
// Only chooses the help text; the command line is parsed the same way in both builds.
constexpr bool supported = true;
#else
constexpr bool supported = false;
#endif

// min_operands 1: files[0] is always the GSAS data file, and every later operand is a .raw file.
const vx::cli::Command command{
    .name = "vx2 nexus",
    .synopsis = {"[OPTION]... FILE.gsas [FILE.raw]..."},
    .description = supported
        ? "Write a reduced pattern as a NeXus file (HDF5, application definition NXmonopd): the pattern of the GSAS "
          "data file with the wavelength of its instrument parameter file, the counts of every detector of the "
          ".raw files it was merged from, and the run summaries of tessup and merlow with the SHA-256 of every "
          "input. Undefined points (ESD 0) hold NaN and are marked in the detector's pixel_mask."
        : "Write a reduced pattern as a NeXus file (HDF5, application definition NXmonopd). This vx2 was built "
          "without NeXus support (HDF5 was not found when it was built): the command only says so.",
    .exit_status = "0 when the file was written, 1 when a file cannot be read or written (or NeXus support was not "
        "built), 2 when the command line cannot be run.",
    .operand = "FILE.gsas",
    .min_operands = 1,
};

#ifdef VX_HAVE_HDF5

// ---------------------------------------------------------------- what goes in

struct Summary {
  // The file's path as given, its parsed JSON, and its "program" member, which read_inputs accepts
  // only as "tessup" or "merlow".
  std::string path;
  vx::json::Value doc;
  std::string program;
};

// All inputs are read and checked before any HDF5 call, so an unreadable file is reported before
// the image is built.
struct Inputs {
  std::string gsas_path;
  vx::gsas::ReadResult gsas;
  std::string inst_path;  // empty: none
  std::optional<double> wavelength;
  std::vector<vx::raw::RawScan> raws;
  std::vector<Summary> summaries;
};

// Text as valid UTF-8: a byte that is not part of a well-formed sequence
// becomes U+FFFD (titles may hold anything).
std::string utf8(std::string_view s) {
  // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte: "\xC3\xA9" is kept
  // whole, while "\xC3A" gives U+FFFD then "A".
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a stray continuation byte or an invalid lead gives 0 and fails.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Leads C0 and C1 only start overlong two-byte forms, leads above F4 only code points past
    // U+10FFFF; a sequence cut off by the end of the text also fails.
    bool ok = n > 0 && i + n <= s.size() && !(n == 2 && c < 0xC2) && !(n == 4 && c > 0xF4);
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    // After E0 a second byte below A0 is an overlong form; after ED one from A0 on encodes a
    // surrogate.
    if (ok && n == 3) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    // After F0 a second byte below 90 is overlong; after F4 one from 90 on lies past U+10FFFF.
    if (ok && n == 4) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // NUL is replaced too: the text reaches HDF5 through c_str(), where a NUL would end it early.
    if (ok && c != 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}


// Hundredths of a degree as written, in degrees.
double from_centideg(float centi) { return vx::as_decimal(centi) / 100.0; }

// Strips with vx::trimmed, whatever the name suggests.
std::string right_trimmed(std::string_view s) { return std::string(vx::trimmed(s)); }

// An empty string when gmtime_r fails; the 40-byte buffer fits the ISO form used here
// ("YYYY-MM-DDTHH:MM:SSZ").
std::string utc(std::time_t t, const char* format) {
  std::tm tm{};
  char buf[40] = "";
  if (::gmtime_r(&t, &tm) != nullptr) std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A run summary larger than this is not one (vx2 report takes the same).
constexpr uint64_t summary_bytes = 16u << 20;

// The date of the measurement as the .raw detector records carry it
// (columns 56-66 of record 3, "14-NOV-2024"), as an ISO 8601 date; empty
// when it is not there or not a date.
std::string raw_date(const std::string& path) {
  // Only the first three records: the reader has checked the whole file.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // A file with fewer than three lines gives no date; the third line is record 3.
  for (int k = 1; k <= 3; ++k)
    if (!std::getline(in, line)) return {};
  const std::string_view rec = line;
  // Columns 56-66 are indices 55 to 65, so the record needs at least 66 characters.
  if (rec.size() < 66) return {};
  const std::string_view d = vx::strip(rec.substr(55, 11));
  static constexpr std::string_view months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // "14-NOV-2024": dashes at 2 and 6, day "14", month "NOV", year "2024", giving "2024-11-14". The
  // month is compared in upper case; the day is only checked to lie in 1-31, not against the
  // month.
  if (d.size() != 11 || d[2] != '-' || d[6] != '-') return {};
  int32_t day = 0, year = 0;
  if (!vx::parse_integer(d.substr(0, 2), day) || !vx::parse_integer(d.substr(7, 4), year)) return {};
  std::string mon(d.substr(3, 3));
  for (char& c : mon) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int m = 0; m < 12; ++m)
    if (mon == months[m] && day >= 1 && day <= 31 && year >= 1000) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(year), m + 1, static_cast<int>(day));
      return buf;
    }
  return {};
}

// nullptr both when the key is absent and when its value is not a string; the pointer lives as
// long as v.
const std::string* member_string(const vx::json::Value& v, std::string_view key) {
  const vx::json::Value* m = v.find(key);
  return m != nullptr && m->is_string() ? &m->string() : nullptr;
}

// The average temperature tessup reported (" Minimum, maximum & avg
// temperature: ...") among a summary's messages.
std::optional<double> reported_temperature(const Summary& s) {
  const vx::json::Value* messages = s.doc.find("messages");
  // Only tessup's messages are searched; a merlow summary never gives a temperature.
  if (messages == nullptr || s.program != "tessup") return std::nullopt;
  std::optional<double> t;
  for (const vx::json::Value& m : messages->array()) {
    const std::string* text = member_string(m, "text");
    if (text == nullptr) continue;
    const size_t at = text->find("avg temperature:");
    if (at == std::string::npos) continue;
    // 16 is the length of "avg temperature:". The words after it are minimum, maximum and average,
    // so w[2] is the average: "avg temperature: 4.1 5.0 4.5" gives 4.5. A later matching message
    // replaces an earlier one.
    const std::vector<std::string_view> w = vx::words(std::string_view(*text).substr(at + 16));
    double v = 0;
    if (w.size() >= 3 && vx::parse_number(w[2], v) && v > 0) t = v;
  }
  return t;
}

// A command line as one text a shell would take back.
std::string command_text(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& s : argv) {
    if (!out.empty()) out += ' ';
    // Words made only of these characters stay bare; any other word, the empty one included, is
    // single-quoted.
    const bool plain = !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                         "0123456789-_.,/=:+@%") == std::string::npos;
    if (plain) {
      out += s;
    } else {
      out += '\'';
      // Inside single quotes a quote is written as '\'' (close, escaped quote, reopen): it's
      // becomes 'it'\''s'.
      for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
      out += '\'';
    }
  }
  return out;
}

// ---------------------------------------------------------------- HDF5

// An HDF5 identifier closed with its object.
class Id {
 public:
  // Owns one identifier and its matching H5*close function; a negative id is never closed.
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Id() {
    if (id_ >= 0) close_(id_);
  }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  // Move-only: the moved-from Id takes -1, so its destructor does not close the identifier a
  // second time.
  Id(Id&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
  Id& operator=(Id&&) = delete;
  // The implicit conversion lets an Id go straight into HDF5 calls that take hid_t.
  operator hid_t() const { return id_; }  // NOLINT

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// The first HDF5 call that failed ends the writing: its name is the message.
struct H5Failure {
  std::string call;
};

// Throws before a negative id can be wrapped in an Id, so a failed create is never passed to a
// close function; the returned id goes straight into an Id.
hid_t check(hid_t id, const char* call) {
  if (id < 0) throw H5Failure{call};
  return id;
}
void check_status(herr_t e, const char* call) {
  if (e < 0) throw H5Failure{call};
}

class Writer {
 public:
  // A variable-length UTF-8 string type, so each string is written as a const char* without a
  // fixed width.
  Id string_type() const {
    Id t(check(H5Tcopy(H5T_C_S1), "H5Tcopy"), H5Tclose);
    check_status(H5Tset_size(t, H5T_VARIABLE), "H5Tset_size");
    check_status(H5Tset_cset(t, H5T_CSET_UTF8), "H5Tset_cset");
    return t;
  }

  // The text is cleaned by utf8, and HDF5 reads variable-length strings through pointers, hence
  // &p; v must live until H5Awrite returns.
  void attr(hid_t obj, const char* name, std::string_view value) const {
    const std::string v = utf8(value);
    const char* p = v.c_str();
    Id t = string_type();
    Id space(check(H5Screate(H5S_SCALAR), "H5Screate"), H5Sclose);
    Id a(check(H5Acreate2(obj, name, t, space, H5P_DEFAULT, H5P_DEFAULT), "H5Acreate2"), H5Aclose);
    check_status(H5Awrite(a, t, &p), "H5Awrite");
  }
  void attr(hid_t obj, const char* name, int64_t value) const {
    Id space(check(H5Screate(H5S_SCALAR), "H5Screate"), H5Sclose);
    Id a(check(H5Acreate2(obj, name, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT), "H5Acreate2"), H5Aclose);
    check_status(H5Awrite(a, H5T_NATIVE_INT64, &value), "H5Awrite");
  }

  // Every group gets its NX_class attribute here, before the caller adds anything to it.
  Id group(hid_t parent, const char* name, const char* nx_class) const {
    Id g(check(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Gcreate2"), H5Gclose);
    attr(g, "NX_class", nx_class);
    return g;
  }

  void text(hid_t parent, const char* name, std::string_view value) const {
    const std::string v = utf8(value);
    const char* p = v.c_str();
    Id t = string_type();
    Id space(check(H5Screate(H5S_SCALAR), "H5Screate"), H5Sclose);
    Id d(check(H5Dcreate2(parent, name, t, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Dcreate2"), H5Dclose);
    check_status(H5Dwrite(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, &p), "H5Dwrite");
  }
  // Builds the pointer array over the cleaned copies in v, which must outlive the write; with no
  // values the dataset is created with length 0 and the write is skipped.
  void texts(hid_t parent, const char* name, const std::vector<std::string>& values) const {
    std::vector<std::string> v;
    for (const std::string& s : values) v.push_back(utf8(s));
    std::vector<const char*> p;
    for (const std::string& s : v) p.push_back(s.c_str());
    const hsize_t n = p.size();
    Id t = string_type();
    Id space(check(H5Screate_simple(1, &n, nullptr), "H5Screate_simple"), H5Sclose);
    Id d(check(H5Dcreate2(parent, name, t, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Dcreate2"), H5Dclose);
    if (n > 0) check_status(H5Dwrite(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data()), "H5Dwrite");
  }

  // A scalar or 1-D number field, with its units when given.
  void number(hid_t parent, const char* name, double value, const char* units = nullptr) const {
    Id space(check(H5Screate(H5S_SCALAR), "H5Screate"), H5Sclose);
    Id d(check(H5Dcreate2(parent, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Dcreate2"),
         H5Dclose);
    check_status(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "H5Dwrite");
    if (units != nullptr) attr(d, "units", units);
  }
  void integer(hid_t parent, const char* name, int64_t value) const {
    Id space(check(H5Screate(H5S_SCALAR), "H5Screate"), H5Sclose);
    Id d(check(H5Dcreate2(parent, name, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Dcreate2"),
         H5Dclose);
    check_status(H5Dwrite(d, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "H5Dwrite");
  }
  // The dataset's Id is returned so the caller can add attributes; when the caller drops it, it is
  // closed at once.
  Id numbers(hid_t parent, const char* name, const std::vector<double>& v, const char* units = nullptr) const {
    return array(parent, name, v.data(), v.size(), H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, units);
  }
  Id integers(hid_t parent, const char* name, const std::vector<int64_t>& v) const {
    return array(parent, name, v.data(), v.size(), H5T_STD_I64LE, H5T_NATIVE_INT64, nullptr);
  }
  Id small_integers(hid_t parent, const char* name, const std::vector<int32_t>& v) const {
    return array(parent, name, v.data(), v.size(), H5T_STD_I32LE, H5T_NATIVE_INT32, nullptr);
  }

 private:
  // file_type fixes the little-endian layout stored in the file, mem_type describes the buffer;
  // HDF5 converts between them. An empty array gives a dataset of length 0.
  Id array(hid_t parent, const char* name, const void* data, size_t n, hid_t file_type, hid_t mem_type,
           const char* units) const {
    const hsize_t dim = n;
    Id space(check(H5Screate_simple(1, &dim, nullptr), "H5Screate_simple"), H5Sclose);
    Id d(check(H5Dcreate2(parent, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Dcreate2"),
         H5Dclose);
    if (n > 0) check_status(H5Dwrite(d, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "H5Dwrite");
    if (units != nullptr) attr(d, "units", units);
    return d;
  }
};

// "GE311" -> Ge and reflection 3 1 1; false for a designation of another form.
bool crystal_of(std::string_view mono, std::string& material, std::vector<int32_t>& hkl) {
  size_t k = 0;
  while (k < mono.size() && std::isalpha(static_cast<unsigned char>(mono[k]))) ++k;
  if (k < 1 || k > 2 || mono.size() != k + 3) return false;
  for (size_t i = k; i < mono.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(mono[i]))) return false;
  material = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(mono[0]))));
  if (k == 2) material += static_cast<char>(std::tolower(static_cast<unsigned char>(mono[1])));
  hkl = {mono[k] - '0', mono[k + 1] - '0', mono[k + 2] - '0'};
  return true;
}

// One NXprocess group: the program's name, version, date, command line and
// the files it read and wrote with their SHA-256.
struct FileRow {
  std::string name, sha256;
  int64_t size = -1;
};

// Writes three parallel 1-D datasets, PREFIX_files, PREFIX_sha256 and PREFIX_size, whose row i
// describes the same file.
void file_rows(const Writer& w, hid_t g, const char* prefix, const std::vector<FileRow>& rows) {
  std::vector<std::string> names, digests;
  std::vector<int64_t> sizes;
  for (const FileRow& r : rows) {
    names.push_back(r.name);
    digests.push_back(r.sha256);
    sizes.push_back(r.size);
  }
  const std::string p(prefix);
  w.texts(g, (p + "_files").c_str(), names);
  w.texts(g, (p + "_sha256").c_str(), digests);
  w.integers(g, (p + "_size").c_str(), sizes);
}

// A row without a name or digest keeps it empty; a missing or non-integer size stays -1.
std::vector<FileRow> summary_files(const vx::json::Value* list) {
  std::vector<FileRow> rows;
  if (list == nullptr) return rows;
  for (const vx::json::Value& f : list->array()) {
    FileRow r;
    if (const std::string* n = member_string(f, "name")) r.name = *n;
    if (const std::string* d = member_string(f, "sha256")) r.sha256 = *d;
    if (const vx::json::Value* s = f.find("size"); s != nullptr && s->integer()) r.size = *s->integer();
    rows.push_back(r);
  }
  return rows;
}

// The first group for a name gets it bare; the second gets "_2", the third "_3", and so on. used
// collects every name handed out.
std::string unique_name(std::vector<std::string>& used, const std::string& base) {
  std::string name = base;
  for (int k = 2; std::find(used.begin(), used.end(), name) != used.end(); ++k) name = base + "_" + std::to_string(k);
  used.push_back(name);
  return name;
}

struct Made {
  std::string image;
  std::vector<std::string> notes;  // what could not be filled, for the user
};

// Builds the whole NeXus tree in memory and returns the file image; the first failing HDF5 call
// throws H5Failure with its name, which nexus_main reports.
Made build(const Inputs& in, const Settings& settings, const std::string& output, int argc, char** argv) {
  // Turns off HDF5's own printing of its error stack; failures reach the user only through
  // H5Failure.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  Made made;
  Writer w;
  Id fapl(check(H5Pcreate(H5P_FILE_ACCESS), "H5Pcreate"), H5Pclose);
  // Core driver that grows in steps of 1 MiB, with no backing store: nothing is written under
  // output, which serves only as the file's name inside the image.
  check_status(H5Pset_fapl_core(fapl, 1 << 20, 0), "H5Pset_fapl_core");
  Id file(check(H5Fcreate(output.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl), "H5Fcreate"), H5Fclose);
  // Read once, so the root's file_time and the vx2_nexus process date are the same instant.
  const std::time_t now = std::time(nullptr);
  {
    // The scope closes the root group once its attributes are set.
    Id root(check(H5Gopen2(file, "/", H5P_DEFAULT), "H5Gopen2"), H5Gclose);
    w.attr(root, "NX_class", "NXroot");
    w.attr(root, "default", "entry");
    w.attr(root, "file_name", output);
    w.attr(root, "file_time", utc(now, "%Y-%m-%dT%H:%M:%SZ"));
    w.attr(root, "creator", "vx2 nexus " + std::string(vx::project_version()));
    unsigned maj = 0, min = 0, rel = 0;
    H5get_libversion(&maj, &min, &rel);
    w.attr(root, "HDF5_Version", std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel));
  }

  Id entry = w.group(file, "entry", "NXentry");
  w.attr(entry, "default", "data");
  w.text(entry, "definition", "NXmonopd");
  // Only the first 50 characters of the data file's title, then trimmed; the sample name defaults
  // to this too.
  const std::string title = right_trimmed(std::string_view(in.gsas.title).substr(0, 50));
  w.text(entry, "title", title);
  {
    // The date of the measurement, which only the .raw files carry. A
    // summary's start time is when the program ran and the data file's is
    // when it was written: neither is the measurement's, so without a .raw
    // the field is left out rather than filled with a time that only looks
    // right.
    std::string start;
    // The first .raw file, in operand order, whose third record holds a readable date gives
    // start_time.
    for (size_t k = 0; k < in.raws.size() && start.empty(); ++k) start = raw_date(in.raws[k].path);
    if (!start.empty())
      w.text(entry, "start_time", start);
    else
      vx::cli::error(command.name, "warning: start_time left out: no .raw file gives the date of the measurement");
  }
  w.text(entry, "program_name", "vx2 nexus");

  // The instrument: source, monochromator, the merged pattern as one detector.
  Id instrument = w.group(entry, "instrument", "NXinstrument");
  w.text(instrument, "name", "VX2");
  {
    Id source = w.group(instrument, "source", "NXsource");
    w.text(source, "name", settings.source_name);
    w.text(source, "type", settings.source_type);
    w.text(source, "probe", "neutron");
  }
  {
    Id mono = w.group(instrument, "monochromator", "NXcrystal");
    std::optional<double> wl = in.wavelength;
    // The instrument parameter file's wavelength wins; otherwise the first .raw header's, when it
    // is positive.
    if (!wl && !in.raws.empty() && in.raws.front().wavelength > 0)
      wl = vx::as_decimal(in.raws.front().wavelength);
    if (wl)
      w.number(mono, "wavelength", *wl, "angstrom");
    else
      made.notes.push_back("no wavelength: no instrument parameter file or .raw file gives one");
    if (!in.raws.empty() && !in.raws.front().mono.empty()) {
      std::string material;
      std::vector<int32_t> hkl;
      // A parsable designation is split into material and reflection; any other is stored as it
      // stands, with no reflection.
      if (crystal_of(in.raws.front().mono, material, hkl)) {
        w.text(mono, "type", material);
        w.small_integers(mono, "reflection", hkl);
      } else {
        w.text(mono, "type", in.raws.front().mono);
      }
    }
  }
  {
    Id det = w.group(instrument, "detector", "NXdetector");
    w.text(det, "description", "the merged pattern of all detectors, one point per two-theta of the common grid");
    std::vector<double> tth, y, e;
    std::vector<int32_t> mask;
    for (const vx::gsas::Point& p : in.gsas.points) {
      // An ESD of 0 (or below) marks an undefined point: intensity and ESD become NaN and the mask
      // 1, while the angle is kept so all four arrays stay the same length.
      const bool ok = p.esd > 0;
      tth.push_back(p.tth);
      y.push_back(ok ? p.intensity : std::numeric_limits<double>::quiet_NaN());
      e.push_back(ok ? p.esd : std::numeric_limits<double>::quiet_NaN());
      mask.push_back(ok ? 0 : 1);
    }
    Id a = w.numbers(det, "polar_angle", tth, "degree");
    // "target" holds the dataset's own path, the NeXus way of naming the original of the hard
    // links made to it under /entry/data.
    w.attr(a, "target", "/entry/instrument/detector/polar_angle");
    w.attr(a, "long_name", "two-theta (degree)");
    Id d = w.numbers(det, "data", y, "counts");
    w.attr(d, "target", "/entry/instrument/detector/data");
    w.attr(d, "long_name", "intensity (counts)");
    Id err = w.numbers(det, "errors", e, "counts");
    w.attr(err, "target", "/entry/instrument/detector/errors");
    Id m = w.small_integers(det, "pixel_mask", mask);
    w.attr(m, "long_name", "1: a point without data (ESD 0 in the data file)");
  }

  // The detectors of each .raw file.
  for (size_t k = 0; k < in.raws.size(); ++k) {
    const vx::raw::RawScan& raw = in.raws[k];
    // raw_1, raw_2, ... follow the order of the .raw operands.
    Id g = w.group(entry, ("raw_" + std::to_string(k + 1)).c_str(), "NXcollection");
    w.text(g, "file_name", raw.path);
    w.text(g, "title", raw.title);
    w.number(g, "monitor", vx::as_decimal(raw.preset), "counts");
    w.number(g, "wavelength", vx::as_decimal(raw.wavelength), "angstrom");
    w.text(g, "monochromator", raw.mono);
    for (const vx::raw::RawDetector& det : raw.detectors) {
      char name[32];
      std::snprintf(name, sizeof name, "detector_%02d", static_cast<int>(det.block));
      Id dg = w.group(g, name, "NXdetector");
      w.integer(dg, "detector_number", det.block);
      const double start = from_centideg(det.ang1);
      const double step = from_centideg(det.dang);
      const double zero = from_centideg(det.zero_written);
      std::vector<double> tth, counts;
      for (size_t i = 0; i < det.counts.size(); ++i) {
        // The angles are built from centidegrees: ang1 1000, dang 5 and zero 20 give 10 - 0.2 +
        // 0.05 i degrees.
        tth.push_back(start - zero + static_cast<double>(i) * step);
        counts.push_back(det.counts[i]);
      }
      w.numbers(dg, "polar_angle", tth, "degree");
      Id c = w.numbers(dg, "data", counts, "counts");
      w.attr(c, "long_name", "counts as in the .raw file; negative: an excluded (dropped) point");
      w.number(dg, "scale_factor", vx::as_decimal(det.fmult));
      w.number(dg, "zero_offset", zero, "degree");
    }
  }

  // The sample and the monitor.
  {
    Id sample = w.group(entry, "sample", "NXsample");
    w.text(sample, "name", settings.sample_name.value_or(title));
    // --temperature wins; otherwise the first summary, in the order given, whose tessup messages
    // report an average.
    std::optional<double> t = settings.temperature;
    for (const Summary& s : in.summaries)
      if (!t) t = reported_temperature(s);
    if (t)
      w.number(sample, "temperature", *t, "K");
    else
      made.notes.push_back("sample temperature unknown (give --temperature or a tessup summary)");
  }
  if (!in.raws.empty()) {
    Id monitor = w.group(entry, "monitor", "NXmonitor");
    w.text(monitor, "mode", "monitor");
    // The monitor preset comes from the first .raw file only.
    w.number(monitor, "preset", vx::as_decimal(in.raws.front().preset), "counts");
  }

  // The plottable default: links to the detector's fields.
  {
    Id data = w.group(entry, "data", "NXdata");
    w.attr(data, "signal", "data");
    w.attr(data, "axes", "polar_angle");
    w.attr(data, "polar_angle_indices", int64_t{0});
    // Hard links share the detector's datasets without copying them; they must be made after those
    // datasets exist.
    for (const char* f : {"polar_angle", "data", "errors"})
      check_status(H5Lcreate_hard(file, ("/entry/instrument/detector/" + std::string(f)).c_str(), data, f,
                                  H5P_DEFAULT, H5P_DEFAULT),
                   "H5Lcreate_hard");
  }

  // How the file came to be: each summary, then this command.
  std::vector<std::string> used;
  // sequence_index runs from 1 over the summaries in the order given, and this command's own group
  // comes last.
  int64_t index = 0;
  for (const Summary& s : in.summaries) {
    Id g = w.group(entry, unique_name(used, s.program).c_str(), "NXprocess");
    w.text(g, "program", s.program);
    w.integer(g, "sequence_index", ++index);
    for (const char* key : {"version", "revision", "working_directory", "class", "reason"})
      if (const std::string* v = member_string(s.doc, key)) w.text(g, key, *v);
    if (const std::string* v = member_string(s.doc, "end_time")) w.text(g, "date", *v);
    if (const vx::json::Value* v = s.doc.find("exit_status"); v != nullptr && v->integer())
      w.integer(g, "exit_status", *v->integer());
    // The summary's command_line array is quoted back into one shell line; a summary without one
    // gives an empty line.
    std::vector<std::string> words;
    if (const vx::json::Value* cl = s.doc.find("command_line"))
      for (const vx::json::Value& a : cl->array()) words.push_back(a.string());
    w.text(g, "command_line", command_text(words));
    file_rows(w, g, "input", summary_files(s.doc.find("inputs")));
    file_rows(w, g, "output", summary_files(s.doc.find("outputs")));
    w.text(g, "summary_file", s.path);
  }
  {
    Id g = w.group(entry, unique_name(used, "vx2_nexus").c_str(), "NXprocess");
    w.text(g, "program", "vx2 nexus");
    w.integer(g, "sequence_index", ++index);
    w.text(g, "version", vx::project_version());
    w.text(g, "revision", vx::source_revision());
    w.text(g, "date", utc(now, "%Y-%m-%dT%H:%M:%SZ"));
    std::vector<std::string> words = {"vx2"};
    // argv begins at "nexus" (main passes argv + 1), so prefixing "vx2" gives the whole command as
    // typed.
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    w.text(g, "command_line", command_text(words));
    std::vector<FileRow> rows;
    std::vector<std::string> files = {in.gsas_path};
    if (!in.inst_path.empty()) files.push_back(in.inst_path);
    for (const vx::raw::RawScan& r : in.raws) files.push_back(r.path);
    for (const Summary& s : in.summaries) files.push_back(s.path);
    for (const std::string& f : files) {
      vx::FileDigest d;
      std::string why;
      FileRow r{f, "", -1};
      // A file that cannot be digested keeps an empty digest and size -1 rather than stopping the
      // build.
      if (vx::digest_file(f.c_str(), d, why)) {
        r.sha256 = d.sha256;
        r.size = static_cast<int64_t>(d.size);
      }
      rows.push_back(r);
    }
    file_rows(w, g, "input", rows);
  }

  // Flushed first so the image holds every object; the first H5Fget_file_image call, with no
  // buffer, gives the size, the second copies, and a mismatch counts as a failure.
  check_status(H5Fflush(file, H5F_SCOPE_GLOBAL), "H5Fflush");
  const ssize_t size = H5Fget_file_image(file, nullptr, 0);
  if (size <= 0) throw H5Failure{"H5Fget_file_image"};
  made.image.resize(static_cast<size_t>(size));
  if (H5Fget_file_image(file, made.image.data(), made.image.size()) != size) throw H5Failure{"H5Fget_file_image"};
  return made;
}

// Reads in this order: data file, instrument file, .raw files, summaries. The first problem is
// reported and gives nullopt, so nothing is built or written.
std::optional<Inputs> read_inputs(const std::vector<std::string>& files, const Settings& settings) {
  Inputs in;
  in.gsas_path = files[0];
  auto g = load_gsas(command.name, in.gsas_path);
  if (!g) return std::nullopt;
  in.gsas = std::move(*g);
  if (in.gsas.points.empty()) {
    vx::cli::error(command.name, in.gsas_path + " holds no point");
    return std::nullopt;
  }

  // --inst wins; otherwise inst_beside gives the file next to the data file, and an empty path
  // means none is read.
  in.inst_path = settings.inst.value_or(inst_beside(in.gsas_path));
  if (!in.inst_path.empty()) {
    const vx::inst::ReadResult ir = vx::inst::read_file(in.inst_path);
    if (!ir.opened) {
      // A file that did not open is reported with the first of its problems.
      vx::cli::error(command.name, "cannot read " + in.inst_path + ": " + ir.problems.front().text);
      return std::nullopt;
    }
    if (const vx::Problem* p = vx::first_unreadable(ir.problems)) {
      vx::cli::error(command.name, "cannot read " + where(in.inst_path, *p));
      return std::nullopt;
    }
    if (ir.has_wavelength) in.wavelength = ir.wavelength;
  }

  for (size_t k = 1; k < files.size(); ++k) {
    vx::raw::RawScan raw;
    std::string error;
    if (!vx::raw::read_raw(files[k], 20, raw, error)) {
      vx::cli::error(command.name, "cannot read " + error);
      return std::nullopt;
    }
    in.raws.push_back(std::move(raw));
  }

  for (const std::string& path : settings.summaries) {
    Summary s;
    s.path = path;
    std::string bytes, why;
    if (!vx::load_file(path, bytes, why, vx::SizeLimit{summary_bytes, "run summary"})) {
      vx::cli::error(command.name, "cannot read " + path + ": " + why);
      return std::nullopt;
    }
    vx::json::ReadError re;
    if (!vx::json::parse(bytes, s.doc, re)) {
      vx::cli::error(command.name, path + ": line " + std::to_string(re.line) + ", column " +
                                       std::to_string(re.column) + ": not a run summary: " + re.what);
      return std::nullopt;
    }
    const std::string* program = member_string(s.doc, "program");
    // Any valid JSON whose "program" is neither tessup nor merlow is refused, naming what it
    // holds.
    if (program == nullptr || (*program != "tessup" && *program != "merlow")) {
      vx::cli::error(command.name, path + ": not a run summary of tessup or merlow (its \"program\" is " +
                                       (program == nullptr ? std::string("missing") : "'" + *program + "'") + ")");
      return std::nullopt;
    }
    s.program = *program;
    in.summaries.push_back(std::move(s));
  }
  return in;
}

#endif  // VX_HAVE_HDF5

}  // namespace

int nexus_main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> files;
  if (auto done = vx::cli::parse(command, options, argc, argv, settings, files)) return *done;
#ifndef VX_HAVE_HDF5
  vx::cli::error(command.name, "this vx2 was built without NeXus support (HDF5 was not found when it was built)");
  return status_failure;
#else
  // Default: the data file's stem plus ".nxs" in the current directory, so data/run12.gsas gives
  // run12.nxs.
  const std::string output = settings.output.value_or(
      std::filesystem::path(files[0]).stem().string() + ".nxs");
  // "-" is refused here, before any input is read, rather than being passed on to the writer.
  if (output == "-") {
    vx::cli::error(command.name, "a NeXus file cannot be written to standard output; name a file with -o");
    return status_failure;
  }
  const std::optional<Inputs> in = read_inputs(files, settings);
  if (!in) return status_failure;

  Made made;
  try {
    // Only H5Failure is caught; the inputs are already read, so a failure here concerns the HDF5
    // build alone.
    made = build(*in, settings, output, argc, argv);
  } catch (const H5Failure& f) {
    vx::cli::error(command.name, "cannot make the NeXus file " + output + ": the HDF5 library refused " + f.call);
    return status_failure;
  }
  // The writer is given every file read: operands, instrument file and summaries.
  std::vector<std::string> inputs = files;
  if (!in->inst_path.empty()) inputs.push_back(in->inst_path);
  for (const std::string& s : settings.summaries) inputs.push_back(s);
  std::string why;
  if (!vx::write_output_file(output, made.image, {.replace = settings.force, .inputs = inputs}, why)) {
    vx::cli::error(command.name, output + ": " + why);
    return status_failure;
  }
  // The notes are printed only once the file is written, and the exit status stays 0.
  for (const std::string& note : made.notes) vx::cli::error(command.name, output + ": " + note);
  return 0;
#endif
}

}  // namespace vx2
