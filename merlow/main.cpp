/*
 * Hands argc and argv to vx::set_args, then calls merlow::run.
 */
#include "args.hpp"
#include "run_plan.hpp"

int main(int argc, char** argv) {
  vx::set_args(argc, argv);
  merlow::run();
}
