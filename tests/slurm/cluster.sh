#!/bin/bash
# A single-node Slurm cluster for the tests, in a scratch folder:
#   cluster.sh start DIR   starts munged (as user munge), slurmctld and slurmd,
#                          one node of 2 CPUs, and waits until the controller
#                          answers; prints the line to source for the clients
#                          (export SLURM_CONF=DIR/slurm.conf)
#   cluster.sh stop DIR    stops the daemons it started, by their pids
# Needs root and Debian's slurm-wlm and munge; exits 77 (skip) without them.
# There is no service manager here: the daemons are started and stopped by
# this script alone.
set -euo pipefail
action=${1:?start or stop} dir=${2:?scratch folder}

stop_pid() {  # stop_pid PIDFILE: TERM, then KILL after 10 s
  local f=$1 pid
  [ -s "$f" ] || return 0
  pid=$(cat "$f")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

if [ "$action" = stop ]; then
  stop_pid "$dir/slurmd.pid"
  stop_pid "$dir/slurmctld.pid"
  # munged was started by this script only when it was not running before.
  [ -e "$dir/munged.ours" ] && stop_pid /run/munge/munged.pid
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "cluster.sh: needs root"; exit 77; }
for p in munged slurmctld slurmd scontrol sbatch; do
  command -v "$p" >/dev/null || [ -x "/usr/sbin/$p" ] || { echo "cluster.sh: $p is not installed"; exit 77; }
done
mkdir -p "$dir/state" "$dir/spool"
dir=$(cd "$dir" && pwd)
host=$(hostname -s)

# munge: its key (made at installation, or here), its socket folder owned by munge.
mkdir -p /run/munge
chown munge:munge /run/munge
chmod 0755 /run/munge
if [ ! -s /etc/munge/munge.key ]; then
  runuser -u munge -- mungekey --create --keyfile=/etc/munge/munge.key
fi
if ! munge -n >/dev/null 2>&1; then
  runuser -u munge -- /usr/sbin/munged
  touch "$dir/munged.ours"
  for _ in $(seq 50); do munge -n >/dev/null 2>&1 && break; sleep 0.1; done
  munge -n >/dev/null 2>&1 || { echo "cluster.sh: munged did not start"; exit 1; }
fi

# Two free ports next to each other for the controller and the node.
port=$(python3 - <<'EOF'
import socket
for p in range(16817, 17817, 2):
    ok = True
    for q in (p, p + 1):
        s = socket.socket()
        try:
            s.bind(("", q))
        except OSError:
            ok = False
        finally:
            s.close()
    if ok:
        print(p)
        break
EOF
)

cat >"$dir/slurm.conf" <<EOF
ClusterName=vx2test
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
MaxArraySize=100001
NodeName=$host CPUs=2 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf
/usr/sbin/slurmctld -f "$SLURM_CONF"
/usr/sbin/slurmd -f "$SLURM_CONF"
for _ in $(seq 300); do
  scontrol ping 2>/dev/null | grep -q UP && sinfo -h -o %T 2>/dev/null | grep -qx idle && break
  sleep 0.1
done
scontrol ping | grep -q UP || { echo "cluster.sh: slurmctld does not answer"; tail "$dir/slurmctld.log"; exit 1; }
sinfo -h -o %T | grep -qx idle || { echo "cluster.sh: the node is not idle"; sinfo; tail "$dir/slurmd.log"; exit 1; }
echo "export SLURM_CONF=$SLURM_CONF"
