#!/usr/bin/env bash
# Installs the Debian packages that one use of the source tree needs; quiet and quick
# when everything is already there.
#
# usage: scripts/install-deps.sh run|test
#   run   building the release programs and running them: the compiler, cmake and
#         ninja, libcurl's header (the HTTP library opens libcurl itself), and netstat
#         (net-tools), which the SNMP data provider's default-router lookup runs
#   test  the above and what the tests, the fuzz harnesses and the benchmarks need:
#         clang, lld and clang's sanitizer and fuzzer runtimes (gcc's come with g++),
#         GoogleTest and GoogleMock, python3 with pyasn1, iproute2, ping, and
#         net-snmp's agent, trap receiver and tools, which the SNMP tests start as peers
#
# Services of packages that this run installs are kept from starting while they
# install, and from starting at boot unless they were enabled before (snmpd and
# snmptrapd come with services the tests do not want), also on a machine where systemd
# does not run now. A service that was installed or enabled before is never touched.
#
# While another package manager holds apt's or dpkg's lock (another set-up, or a fresh
# machine's automatic upgrades), it says so and waits, at most ZEV_PACKAGE_LOCK_WAIT
# seconds (default 600) in all, then ends with status 1. An apt-get that failed for such
# a lock is run again within the same bound.
set -euo pipefail

run_packages=(g++ make cmake ninja-build coreutils libcurl4-openssl-dev net-tools)
test_packages=("${run_packages[@]}" clang lld libclang-rt-dev libgtest-dev libgmock-dev python3 python3-pyasn1
               iproute2 iputils-ping snmpd snmptrapd snmp)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
lock_wait=${ZEV_PACKAGE_LOCK_WAIT:-600}
if ! [[ $lock_wait =~ ^[0-9]{1,6}$ ]]; then
  echo "$0: ZEV_PACKAGE_LOCK_WAIT is a number of seconds (at most 999999), not <$lock_wait>" >&2
  exit 2
fi

# The units a package brings that must not start unasked.
units_of() {
  case "$1" in
    snmpd) echo snmpd.service ;;
    snmptrapd) echo snmptrapd.service snmptrapd.socket ;;
  esac
}

missing=()
left_configured=()  # removed, not purged: their services' enablement is the user's
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] && continue
  missing+=("$pkg")
  [[ "$status" == *config-files ]] && left_configured+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
systemd=0
command -v systemctl >/dev/null && [[ -d /run/systemd/system ]] && systemd=1

# The units of the packages installed now that were not enabled before; a package
# removed but not purged comes back as it was left.
keep_off=()
for pkg in "${missing[@]}"; do
  [[ " ${left_configured[*]} " == *" $pkg "* ]] && continue
  for unit in $(units_of "$pkg"); do
    if [[ $systemd -eq 0 ]] || ! systemctl is-enabled --quiet "$unit" 2>/dev/null; then keep_off+=("$unit"); fi
  done
done

# The locks apt-get and dpkg take; another holder makes them fail at once.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
waited=0

# Prints "lock pid" of the first package lock that a process holds (as /proc/locks lists
# it: device as major:minor in hex, then the inode); false when none is held.
held_package_lock() {
  local lock dev ino id pid where
  for lock in "${package_locks[@]}"; do
    read -r dev ino < <(stat -L -c '%d %i' "$lock" 2>/dev/null) || continue
    printf -v id '%02x:%02x:%d' $(( ((dev & 0xfff00) >> 8) | ((dev >> 32) & ~0xfff) )) \
      $(( (dev & 0xff) | ((dev & 0xffffff00000) >> 12) )) "$ino"
    # "N: CLASS MODE TYPE PID DEV:INODE START END"; a waiter's line has "->" after N:.
    while read -r _ _ _ _ pid where _; do
      [[ $where == "$id" ]] && { echo "$lock $pid"; return 0; }
    done < <(grep -v -e '->' /proc/locks 2>/dev/null)
  done
  return 1
}

# Returns once no package lock is held; gives up once the waits add up to the bound.
wait_for_package_locks() {
  local held lock pid name told=
  while held=$(held_package_lock); do
    read -r lock pid <<<"$held"
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo gone)
    if [[ $waited -ge $lock_wait ]]; then
      echo "$0: the package lock $lock is still held by process $pid ($name) after ${waited} s; run this again" \
           "once it is free, or set ZEV_PACKAGE_LOCK_WAIT to wait longer (seconds)" >&2
      exit 1
    fi
    if [[ $held != "$told" ]]; then
      echo "Waiting for the package lock $lock, held by process $pid ($name), at most ${lock_wait} s" \
           "in all (ZEV_PACKAGE_LOCK_WAIT)"
      told=$held
    fi
    sleep 1
    waited=$((waited + 1))
  done
}

# Copies its input to standard error as it comes, and to standard output.
show_and_keep() {
  local line
  while IFS= read -r line || [[ -n $line ]]; do
    printf '%s\n' "$line" >&2
    printf '%s\n' "$line"
  done
}

# True when apt-get's errors say that another package manager held a lock: "Could not get
# lock", "Unable to acquire the dpkg frontend lock", "Unable to lock directory" and the like.
refused_for_a_lock() {
  grep -q -E '^E: (Could not get lock|Unable to (acquire|lock))' <<<"$1"
}

# apt-get once no package lock is held. When it fails for a lock that another package
# manager took between the look and apt-get's own (two set-ups at once), it tries again;
# its own error decides, as the other may have let go before one looks. Each try again
# counts a second toward the bound. Its messages are apt's own (C locale) so that its
# error can be read.
apt_get() {
  local status errors
  while :; do
    wait_for_package_locks
    status=0
    { errors=$("${as_root[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1 >&3 3>&- | show_and_keep
               exit "${PIPESTATUS[0]}"); } 3>&1 || status=$?
    [[ $status -ne 0 && $waited -lt $lock_wait ]] || return $status
    refused_for_a_lock "$errors" || held_package_lock >/dev/null || return $status
    echo "$0: apt-get found a package lock held by another package manager; it tries again, at most" \
         "${lock_wait} s in all (ZEV_PACKAGE_LOCK_WAIT)" >&2
    sleep 1
    waited=$((waited + 1))
  done
}

apt_get update -qq
# Services do not start while the packages install (unless a policy says so already).
policy=/usr/sbin/policy-rc.d
if [[ ${#keep_off[@]} -gt 0 && ! -e $policy ]]; then
  # Gone however the script ends (also at the bound of a wait for the package lock): left
  # behind, it would keep every service of the machine from starting.
  trap '"${as_root[@]}" rm -f $policy' EXIT
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee $policy >/dev/null
  "${as_root[@]}" chmod 755 $policy
fi
apt_get install -y -qq --no-install-recommends "${missing[@]}"
if [[ ${#keep_off[@]} -gt 0 ]] && command -v systemctl >/dev/null; then
  # Without systemd running, systemctl disables on the files alone: the links the packages
  # made (theirs and the SysV ones) would start them at the first boot under systemd.
  now=()
  [[ $systemd -eq 1 ]] && now=(--now)
  "${as_root[@]}" systemctl disable "${now[@]}" "${keep_off[@]}" >/dev/null 2>&1 || true
fi
