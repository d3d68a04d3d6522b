// What every fuzz target shares: a private working directory, inputs written
// as files, and a run of a stage or a whole program that ends as a program's
// entry ends it (the streams closed, incomplete outputs removed).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Enters a fresh directory of this process (once) and empties it.
void fresh_directory();
void write_file(const char* name, std::string_view data);
// Runs fn as a program's entry would, with args as its command line.
void run_program(void (*fn)(), const std::vector<std::string>& args);
// Runs fn and ends whatever it left open, whether it stopped or not.
void run_stage(void (*fn)());

}  // namespace fuzz
