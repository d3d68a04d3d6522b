// The powder CIF as text: a whole file with a known origin (the program
// writes the date and version of the day, so only here are all its bytes
// fixed), the block names taken from file names, and how character values
// are quoted.
#include "cif.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Of these five points the expected file keeps three: the zero-ESD point falls under the
// data-reduction note, and the negative one is counted in the excluded-regions item.
vx::gsas::ReadResult pattern() {
  vx::gsas::ReadResult r;
  r.start = 1000;
  r.step = 25;
  r.points = {{10.00, 3179, 31, 4}, {10.25, 0, 0, 4}, {10.50, -12, 4, 4}, {10.75, 6848, 122.4, 4}, {11.00, 0.4, 0.3, 4}};
  return r;
}

TEST(CifText, WholeFile) {
  const vx::cif::Origin origin{.data_file = "runs/small set.gsas", .modified = "2024-03-05T14:07", .version = "1.2"};
  // The title loses its trailing blanks, the blank in the file name becomes an underscore in the
  // block name, and 295.0 is written as 295.
  const vx::cif::File f = vx::cif::file_text(pattern(), "Small pattern  ", 1.54, 295.0, origin);
  EXPECT_EQ(f.points, 3u);
  // Values and ESDs come out as whole numbers: 6848 with 122.4 is 6848(122), and 0.4 with an ESD
  // of 0.3 is 0(1).
  EXPECT_EQ(f.text,
            "data_small_set\n"
            "\n"
            "_audit_creation_method            'vx2 cif 1.2 from small set.gsas'\n"
            "_pd_block_id                      '2024-03-05T14:07|small_set|vx2 cif|VX2'\n"
            "_pd_spec_description\n"
            ";\n"
            "Small pattern\n"
            ";\n"
            "_pd_proc_info_data_reduction      "
            "'VX2 detectors merged onto one two-theta grid; points without an ESD left out'\n"
            "_pd_proc_info_excluded_regions    '1 point with a negative intensity left out'\n"
            "\n"
            "_diffrn_radiation_probe           neutron\n"
            "_diffrn_radiation_wavelength      1.54\n"
            "_diffrn_ambient_temperature       295\n"
            "\n"
            "_pd_meas_number_of_points         3\n"
            "_pd_proc_number_of_points         3\n"
            "\n"
            "loop_\n"
            " _pd_proc_2theta_corrected\n"
            " _pd_proc_intensity_total\n"
            " 10.00 3179(31)\n"
            " 10.75 6848(122)\n"
            " 11.00 0(1)\n");
}

TEST(CifText, BlockNames) {
  struct Case {
    const char* data_file;
    const char* first_line;
  };
  // Block names drop the directory and extension, turn blanks into underscores and each non-ASCII
  // byte into '?', and fall back to 'pattern' when nothing is left.
  const Case cases[] = {
      {"small.gsas", "data_small\n"},
      {"/data/2024/run 7.gsas", "data_run_7\n"},
      {"caf\xc3\xa9.gsas", "data_caf??\n"},
      {"dir/", "data_pattern\n"},
  };
  for (const Case& c : cases) {
    // No title, wavelength or temperature; only the first line, the block name, is compared.
    const vx::cif::File f = vx::cif::file_text(pattern(), "", std::nullopt, std::nullopt, {.data_file = c.data_file, .modified = "?", .version = "1.2"});
    EXPECT_EQ(f.text.substr(0, f.text.find('\n') + 1), c.first_line) << c.data_file;
  }
}

TEST(CifText, CharacterValues) {
  struct Case {
    const char* value;
    const char* written;
  };
  // Bare words stay bare; an empty value, a blank, or a leading _, #, $, [ or ; calls for single
  // quotes; an apostrophe alone for double quotes; both quote kinds for a text field.
  const Case cases[] = {
      {"neutron", "neutron"},
      {"a|b", "a|b"},
      {"", "''"},
      {"two words", "'two words'"},
      {"_tag", "'_tag'"},
      {"#1", "'#1'"},
      {"$x", "'$x'"},
      {"[a]", "'[a]'"},
      {";x", "';x'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"hi\"", "\n;\nit's \"hi\"\n;"},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::cif::value(c.value), c.written) << c.value;

  EXPECT_EQ(vx::cif::text_field("a title"), "\n;\na title\n;");
  // A leading semicolon is shifted by one blank so that it cannot be read as the field's end.
  EXPECT_EQ(vx::cif::text_field(";a title"), "\n;\n ;a title\n;");
  // Tags are padded to 34 columns and then one blank, so a 34-character tag still gets one; a
  // value starting on a new line follows the tag directly.
  EXPECT_EQ(vx::cif::item("_pd_block_id", "x"), "_pd_block_id                      x\n");
  EXPECT_EQ(vx::cif::item("_a_tag_of_exactly_thirty_four_char", "x"), "_a_tag_of_exactly_thirty_four_char x\n");
  EXPECT_EQ(vx::cif::item("_pd_spec_description", "\n;\nt\n;"), "_pd_spec_description\n;\nt\n;\n");
}

}  // namespace
