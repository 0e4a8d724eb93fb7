#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Korvane Brevon needs, and
# fetches the Debian source packages that the build patches and builds itself
# (cmake/DebianSourceBuild.cmake), each at the version of its installed binary packages.
# Idempotent: packages and sources already present are left as they are. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

# Where the fetched sources live, outside the checkout: one folder per source package and version
# (the build reads them, never writes there). The CMake variable of the same name must match.
debian_sources=${BREVON_DEBIAN_SOURCES:-/var/cache/korvane-brevon/src}
# Source packages built from Debian's source with our patches (third_party/<package>/patches/).
source_packages=(belle-sip mediastreamer2 libsrtp2)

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
  libbellesip-dev libortp-dev libbctoolbox-dev libc-ares-dev libsrtp2-dev
  libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
  # Debian sources built with our patches: fetching, patching, and what belle-sip's build needs
  dpkg-dev patch libantlr3c-dev libbelr-dev zlib1g-dev
  # mediastreamer2 built for voice only: its data package names the version whose source is
  # fetched; the sound cards, codecs and speech processing it is built with
  libmediastreamer-data libasound2-dev libpulse-dev libopus-dev libspeex-dev libspeexdsp-dev libgsm1-dev
  libbcg729-dev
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

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: $1 needs root" >&2
    exit 1
  fi
}

install_packages() {
  local missing=() missing_locales=() p l line
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || missing_locales+=("$l")
  done
  [ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && return 0
  need_root "installing these packages and locales: ${missing[*]} ${missing_locales[*]}"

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
}

# installed_source <source package>: "<binary package> <source version>" of an installed binary
# package built from it.
installed_source() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${source:Package} ${source:Version}\n' |
    awk -v source="$1" '$1 == "ii" && $3 == source { print $2, $4; exit }'
}

# fetch_debian_source <source package>: unpacks Debian's source of the installed version into
# $debian_sources/<package>_<version without epoch>/ unless it is there already. A deb-src entry
# for the archive and suite that supplied the installed binaries is added first when apt has none.
fetch_debian_source() {
  local package=$1 binary version dest work unpacked
  read -r binary version <<<"$(installed_source "$package")"
  if [ -z "$version" ]; then
    echo "install-deps: no installed package is built from the source package $package" >&2
    exit 1
  fi
  dest=$debian_sources/${package}_${version#*:}
  [ -d "$dest" ] && return 0
  need_root "fetching the source of $package $version into $debian_sources"
  if ! apt-get source --print-uris -qq "$package=$version" >/dev/null 2>&1; then
    python3 scripts/apt-source-entries.py "$binary" > "/etc/apt/sources.list.d/korvane-brevon-$package.sources"
    apt-get update
  fi
  mkdir -p "$debian_sources"
  work=$(mktemp -d "$debian_sources/.fetch-$package.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq -o APT::Sandbox::User=root "$package=$version")
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  # Moved into place whole: a folder that exists is complete.
  mv "$unpacked" "$dest"
  rm -rf "$work"
  trap - EXIT
  echo "install-deps: $package $version unpacked into $dest"
}

install_packages
for package in "${source_packages[@]}"; do
  fetch_debian_source "$package"
done
