#!/usr/bin/env bash
# Debian's own checks of the package: lintian reports no error and no warning, and no tag about
# missing hardening (those are only informational, so they are looked for by name).
# Usage: lintian.sh PACKAGE.deb
set -euo pipefail
package=$1
command -v lintian >/dev/null || {
    echo "lintian is missing: run tools/setup.sh" >&2
    exit 1
}

# lintian's status only says whether it found errors; the tags say the rest.
report=$(lintian --info --display-info "$package" 2>/dev/null) || true
echo "$report"
failures=$(grep -E '^(E|W): |^I: [^ ]+ hardening-' <<<"$report" || true)
if [ -n "$failures" ]; then
    echo "FAIL: lintian reports:" >&2
    echo "$failures" >&2
    exit 1
fi
echo "lintian: no error, no warning and no missing hardening in $(basename "$package")"
