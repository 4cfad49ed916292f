#!/usr/bin/env bash
# Builds the Windows program and makes its two packages in build/release/:
# Quorvex-<version>-setup.exe (NSIS) and Quorvex-<version>-portable.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
bash packaging/make-packages.sh build/windows build/release
