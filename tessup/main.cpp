/*
 * Hands the command line and tessup::run to vx::run_entry, whose result becomes the exit status.
 */
#include "entry.hpp"
#include "run_plan.hpp"

int main(int argc, char** argv) { return vx::run_entry(argc, argv, tessup::run); }
