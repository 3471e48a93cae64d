#!/usr/bin/env bash
# Runs the agent with a FILE data provider on the shipped example (examples/hostload.mdl)
# and shows the example's tables as the management server samples them, every few
# seconds, until Ctrl-C (or SIGTERM) ends the agent.
#
# usage: scripts/run-example.sh BUILD_DIR
# The run's state (work directory, data files, trace) is kept in BUILD_DIR/example.
# ZEVA_DCH_PORT and ZEVA_RAF_PORT choose the agent's ports (1919 and 1920).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
state=$build/example
bin=$build/bin
export ZEVA_DCH_PORT=${ZEVA_DCH_PORT:-1919}
export ZEVA_RAF_PORT=${ZEVA_RAF_PORT:-1920}

# A sample's tab-separated lines as columns.
aligned() {
  awk -F'\t' '{ line[NR] = $0; for (i = 1; i <= NF; i++) if (length($i) > width[i]) width[i] = length($i) }
    END { for (n = 1; n <= NR; n++) { k = split(line[n], field, "\t"); out = ""
            for (i = 1; i <= k; i++) out = out sprintf("%-" width[i] + 2 "s", field[i]); print out } }'
}

# Running, not ended: an ended child stays a zombie until waited for, and kill -0 still reaches it.
agent_runs() { [[ -r /proc/$agent/stat && $(cut -d' ' -f3 "/proc/$agent/stat") != Z ]]; }

# The agent program runs (not the shell forked to start it) and catches SIGINT: it has set
# what SIGTERM and SIGINT do, so that neither ends it before its end begins. Until then it
# ignores SIGINT as a background command of a script, or takes it with the default action
# when one came while it was being forked.
agent_catches_signals() {
  local name caught
  name=$(cat "/proc/$agent/comm" 2>/dev/null) && [[ $name == zeva350 ]] || return 1
  caught=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$agent/status" 2>/dev/null) && [[ -n $caught ]] || return 1
  (( (0x$caught & 0x2) != 0 ))  # SIGINT, signal 2
}

# The first signal begins the agent's end; another one while it ends stops it at once.
stop() {
  # The data writer and what shows the run end with the agent.
  [[ -n $writer$shower ]] && kill $writer $shower 2>/dev/null
  writer= shower=
  if [[ $1 != END ]]; then
    [[ -z $asked ]] && printf '\nWaiting for the agent to end (its data provider ends first) ...\n'
    asked=yes
    # At most some seconds: one that cannot catch them (its trace says so) ends at once by it.
    for ((tries = 0; tries < 1000; tries++)); do
      agent_runs && ! agent_catches_signals || break
      sleep 0.01
    done
    kill -"$1" "$agent" 2>/dev/null
  fi
  wait "$agent"
  status=$?
  if [[ -s $state/agent.trc ]]; then
    tail -n 2 "$state/agent.trc"
    echo "The agent ended with exit status $status; its trace is $state/agent.trc"
  else
    # A Ctrl-C while it was being started, before it was a session of its own.
    echo "The agent ended with exit status $status before it began"
  fi
  exit "$status"
}

# Ctrl-C (SIGINT) or SIGTERM of the run, or a hang-up of its terminal, asks the agent to
# end: the signal (SIGTERM for a hang-up) is passed on to it. Before anything is started
# the run just ends; once the data writer and the agent are being started, it is passed on
# as soon as the agent's number is known.
agent=
writer=
shower=
starting=
requested=
asked=
end_requested() {
  if [[ -n $agent ]]; then
    stop "$1"
  elif [[ -n $starting ]]; then
    requested=$1
  else
    exit 130
  fi
}
trap 'end_requested INT' INT
trap 'end_requested TERM' TERM
trap 'end_requested TERM' HUP

mkdir -p "$state/work"
cd "$state" || exit 1
# The start-up configuration is the data provider's to rewrite: a copy of the example's.
[[ -f work/ZEVPCNFG ]] || cp "$root/examples/ZEVPCNFG" work/
: > loadavg.txt

# The data the example's sources read: /proc/loadavg appended as a line (its TAIL
# source reads what was appended), some /proc/meminfo counters written whole and
# renamed into place (its COPY source reads the whole file).
write_data() {
  while true; do
    cat /proc/loadavg >> loadavg.txt
    awk '/^(MemTotal|MemFree|MemAvailable|Buffers|Cached|SwapFree):/ { sub(":", "", $1); print $1, $2 }' \
      /proc/meminfo > meminfo.new && mv meminfo.new meminfo.txt
    sleep 2
  done
}
# The trace of the run before is not taken for this one's.
rm -f agent.trc
starting=yes
write_data &
writer=$!

# In a session of its own, the agent gets no signal from the terminal: this script passes
# on each one, so that a Ctrl-C reaches it once, also in its first moments, when it still
# ignores SIGINT as every background command of a script does.
ZEV_WORK_PATH=$state/work/ ZEV_PRODSPEC_PATH=$root/examples/ ZEVP_META_PATH=$root/examples \
  ZEVA_DCH_ADDR=127.0.0.1 ZEV_TRACE=">$state/agent.trc" setsid "$bin/zeva350" FILE &
agent=$!
[[ -n $requested ]] && stop "$requested"

# What the run shows until the agent ends. That it runs is said once the agent has started:
# one that refuses a setting (a port that is no number, one that is taken) ends before,
# with its own line.
show_run() {
  until grep -q -F ' startup complete.' agent.trc 2>/dev/null; do
    agent_runs || return
    sleep 0.1
  done
  echo "zeva350 FILE runs (DCH port $ZEVA_DCH_PORT, framework port $ZEVA_RAF_PORT); Ctrl-C ends it."
  while agent_runs; do
    sleep 3
    tables=$("$bin/zevraf" tables 2>/dev/null | awk -F'\t' '$1 == "HOSTLOAD00" { print $2 }')
    [[ -z $tables ]] && { echo "(waiting for the example's tables)"; continue; }
    echo "--- $(date +%T)"
    for table in $tables; do
      "$bin/zevraf" sample HOSTLOAD00 "$table" | aligned
    done
  done
}
# Shown from the background, while this shell only waits: bash now and then loses a Ctrl-C
# that comes as it starts or reaps a command run in its foreground (its trap never runs),
# where the wait builtin is interrupted by one at once and runs the trap.
show_run &
shower=$!
wait "$shower"
stop END
