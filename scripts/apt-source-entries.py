#!/usr/bin/env python3
"""Prints the deb-src entries (deb822 format) that serve the source of an installed package.

apt-source-entries.py BINARY_PACKAGE

The archive, suite and component come from the apt entry that supplied the installed version
(as "apt-cache policy" names it); its options (Signed-By, Architectures, ...) are copied from
that entry as the machine's own sources give it, one-line (.list) or deb822 (.sources). Exits 1
when no enabled entry supplies the installed version.
"""
import glob
import os
import re
import subprocess
import sys


def one_line_entries(path):
    """The 'deb' entries of a one-line sources.list file, as dicts of deb822 fields."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as handle:
        for raw in handle:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            options = {}
            match = re.match(r"^(deb|deb-src)\s+\[([^\]]*)\]\s+(.*)$", line)
            if match:
                kind, option_text, rest = match.groups()
                for option in option_text.split():
                    if "=" in option:
                        name, value = option.split("=", 1)
                        options[name.lower()] = value
            else:
                parts = line.split(None, 1)
                if len(parts) < 2:
                    continue
                kind, rest = parts
            words = rest.split()
            if kind != "deb" or len(words) < 2:
                continue
            fields = {"URIs": words[0], "Suites": words[1], "Components": " ".join(words[2:])}
            names = {"signed-by": "Signed-By", "arch": "Architectures", "trusted": "Trusted"}
            for name, value in options.items():
                if name in names:
                    fields[names[name]] = value.replace(",", " ")
            entries.append(fields)
    return entries


def deb822_entries(path):
    """The enabled stanzas of a .sources file whose Types include 'deb', as dicts of fields
    (multi-line values, such as an inline Signed-By key, keep their continuation lines)."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        name = None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
                continue
            if ":" not in line:
                continue
            name, value = line.split(":", 1)
            name = name.strip()
            fields[name] = value.strip()
        if "deb" not in fields.get("Types", "").split():
            continue
        if fields.get("Enabled", "yes").lower() == "no":
            continue
        entries.append(fields)
    return entries


def machine_entries():
    entries = []
    paths = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
    for path in paths:
        if os.path.isfile(path):
            entries += one_line_entries(path)
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        entries += deb822_entries(path)
    return entries


def installed_origins(package):
    """(uri, suite, component) of each archive that offers the installed version."""
    policy = subprocess.run(["apt-cache", "policy", package], check=True, capture_output=True,
                            text=True).stdout
    origins = []
    in_installed = False
    for line in policy.splitlines():
        version = re.match(r"^ (\*\*\*| {3}) \S+ \d+$", line)
        if version:
            in_installed = version.group(1) == "***"
            continue
        origin = re.match(r"^\s+\d+\s+(\S+)\s+(\S+)\s+\S+\s+Packages$", line)
        if in_installed and origin:
            uri, suite_component = origin.groups()
            suite, _, component = suite_component.partition("/")
            origins.append((uri.rstrip("/"), suite, component or "main"))
    return origins


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    entries = machine_entries()
    stanzas = []
    for uri, suite, component in installed_origins(sys.argv[1]):
        for fields in entries:
            uris = [u.rstrip("/") for u in fields.get("URIs", "").split()]
            if uri in uris and suite in fields.get("Suites", "").split():
                stanza = ["Types: deb-src", "URIs: " + uri, "Suites: " + suite, "Components: " + component]
                for name in ("Signed-By", "Trusted"):
                    if name in fields:
                        stanza.append(name + ": " + fields[name])
                if stanza not in stanzas:
                    stanzas.append(stanza)
                break
    if not stanzas:
        print("apt-source-entries: no enabled apt entry supplies the installed %s" % sys.argv[1],
              file=sys.stderr)
        return 1
    print("\n\n".join("\n".join(stanza) for stanza in stanzas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
