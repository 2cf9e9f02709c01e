#!/usr/bin/env bash
# The main job: dictation on the embedded local default engine.
# The local engine is not in this build yet. Until it is, this installs the
# packages, builds the program and shows what it offers, without pretending
# to dictate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target orlato
echo "Local dictation is not in this build yet; here is what the program offers today:"
./build/linux/src/orlato help || true
