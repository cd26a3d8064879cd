#!/usr/bin/env bash
# Verifying a signed 10,000-entry version map (SHA-256 of the map and one Ed25519 check), beside
# reading the map itself, which every update does already; goal: the check under 5 ms.
set -euo pipefail
"$BUILD/bench/verify_map" "${ENTRIES:-10000}" "${REPS:-50}"
