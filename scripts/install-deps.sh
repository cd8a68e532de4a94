#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages that are not installed
# yet. Works as root or through sudo; does nothing when all are present.
# A package counts as present when it, or an installed package that provides
# it, is installed (a nodejs built elsewhere may carry its own npm).
set -euo pipefail
cd "$(dirname "$0")/.."
have=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
    awk '$1 == "ii" { for (i = 2; i <= NF; i++) { n = $i; sub(/[,(].*/, "", n); if (n != "" && n !~ /^[=<>]/) print n } }' |
    sed 's/:.*//' | sort -u)
missing=()
while read -r pkg; do
    case "$pkg" in '' | '#'*) continue ;; esac
    grep -Fxq -- "$pkg" <<<"$have" || missing+=("$pkg")
done <.ci/packages
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
