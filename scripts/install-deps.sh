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
# snmptrapd come with services the tests do not want). A service that was installed
# or enabled before is never touched.
set -euo pipefail

run_packages=(g++ make cmake ninja-build coreutils libcurl4-openssl-dev net-tools)
test_packages=("${run_packages[@]}" clang lld libclang-rt-dev libgtest-dev libgmock-dev python3 python3-pyasn1
               iproute2 iputils-ping snmpd snmptrapd snmp)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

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

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
# Services do not start while the packages install (unless a policy says so already).
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ${#keep_off[@]} -gt 0 && ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee $policy >/dev/null
  "${as_root[@]}" chmod 755 $policy
  own_policy=1
fi
status=0
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
[[ $own_policy -eq 0 ]] || "${as_root[@]}" rm -f $policy
[[ $status -eq 0 ]] || exit $status
if [[ $systemd -eq 1 && ${#keep_off[@]} -gt 0 ]]; then
  "${as_root[@]}" systemctl disable --now "${keep_off[@]}" >/dev/null 2>&1 || true
fi
