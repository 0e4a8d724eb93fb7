#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Korvane Brevon needs.
# Idempotent: packages already present are left as they are. Run as root on Debian 12.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git ca-certificates
  # client library and core
  qtbase5-dev qtbase5-private-dev libqt5svg5-dev libxcb1-dev
  # application shell: translations (Qt's own texts too), resources and the desktop entry
  qttools5-dev qttools5-dev-tools qttranslations5-l10n desktop-file-utils imagemagick python3-fonttools fonts-open-sans
  adwaita-icon-theme librsvg2-bin
  libexpat1-dev libxml2-dev libsqlite3-dev libcurl4-openssl-dev libldap2-dev libssl-dev zlib1g-dev
  libzip-dev libminizip-dev
  # SIP user agent
  libbellesip-dev libortp-dev libmediastreamer-dev libbctoolbox-dev libc-ares-dev
  libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
  # tests and benchmarks (locales: the collation tests and the address-book benchmark sort under
  # en_GB.UTF-8, generated below)
  libgtest-dev libgmock-dev libbenchmark-dev locales
  # real peers the tests start on 127.0.0.1
  kamailio kamailio-presence-modules kamailio-sqlite-modules kamailio-tls-modules sip-tester baresip-core
  slapd ldap-utils dante-server dnsmasq-base nginx-light sqlite3 openssl sox unzip python3
  dbus-daemon
  # running the program by hand on a virtual display, with or without a tray
  xvfb xdotool trayer
)

# The locales the tests need besides C.UTF-8 (glibc's names, as `locale -a` lists them).
locales=(en_GB.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: installing these packages and locales needs root: ${missing[*]} ${missing_locales[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Package scripts must not start the test servers as system services.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
fi
echo "slapd slapd/no_configuration boolean true" | debconf-set-selections
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Each missing locale is enabled in /etc/locale.gen, then all enabled ones are generated.
if [ ${#missing_locales[@]} -gt 0 ]; then
  for l in "${missing_locales[@]}"; do
    line="$l ${l#*.}"
    if grep -qx "# *$line" /etc/locale.gen; then
      sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    elif ! grep -qx "$line" /etc/locale.gen; then
      echo "$line" >> /etc/locale.gen
    fi
  done
  locale-gen
fi
