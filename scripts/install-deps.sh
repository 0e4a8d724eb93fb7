#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Korvane Brevon needs.
# Idempotent: packages already present are left as they are. Run as root on Debian 12.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git ca-certificates
  # client library and core
  qtbase5-dev qtbase5-private-dev libqt5svg5-dev libxcb1-dev
  # application shell: translations, resources and the desktop entry
  qttools5-dev qttools5-dev-tools desktop-file-utils imagemagick python3-fonttools fonts-open-sans
  adwaita-icon-theme librsvg2-bin
  libexpat1-dev libxml2-dev libsqlite3-dev libcurl4-openssl-dev libldap2-dev libssl-dev zlib1g-dev
  libzip-dev libminizip-dev
  # SIP user agent
  libbellesip-dev libortp-dev libmediastreamer-dev libbctoolbox-dev libc-ares-dev
  libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real peers the tests start on 127.0.0.1
  kamailio kamailio-presence-modules kamailio-sqlite-modules kamailio-tls-modules sip-tester baresip-core
  slapd ldap-utils dante-server dnsmasq-base nginx-light sqlite3 openssl sox unzip python3
  dbus-daemon
  # running the program by hand on a virtual display, with or without a tray
  xvfb xdotool trayer
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Package scripts must not start the test servers as system services.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
fi
echo "slapd slapd/no_configuration boolean true" | debconf-set-selections
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
