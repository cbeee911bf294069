#!/usr/bin/env bash
# The alert rules shipped for Prometheus are valid and fire as their unit tests say.
# Fails, naming the package, when promtool is not installed.
# Usage: alerts_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
promtool=/usr/bin/promtool
[ -x "$promtool" ] || { echo "$promtool is missing: install the Debian package prometheus"; exit 1; }
"$promtool" check rules "$src/packaging/prometheus/qoregais-alerts.yml"
"$promtool" test rules "$src/tests/status/alerts_test.yml"
