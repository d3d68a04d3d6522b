// The entry of every command of vx2, one file each (plot.cpp, sim.cpp, ...).
// argv[0] is the command's name; the return value is the exit status.
#pragma once

namespace vx2 {

// Exit statuses of every command: 1 for a file that cannot be read or
// written (and for what check and a refused output report), 2 for a
// command line that cannot be run.
inline constexpr int status_failure = 1;
inline constexpr int status_usage = 2;

int plot_main(int argc, char** argv);
int xye_main(int argc, char** argv);
int cif_main(int argc, char** argv);
int check_main(int argc, char** argv);
int sim_main(int argc, char** argv);
int cal_main(int argc, char** argv);
int health_main(int argc, char** argv);
int reduce_main(int argc, char** argv);
int report_main(int argc, char** argv);
int nexus_main(int argc, char** argv);

}  // namespace vx2
