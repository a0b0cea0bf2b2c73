#!/usr/bin/env bash
# Installs the programs the benchmarks compare against (never needed to build or test).
set -euo pipefail
exec bash "$(dirname "$0")/ensure-packages.sh" arp-scan nmap fping dnsutils avahi-utils samba-common-bin
