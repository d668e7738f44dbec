#!/usr/bin/env bash
# Installs what is needed, builds, and starts narlo on the real sites: the hosts compiled
# in, or those given in NARLO_DILANDAU_HOST, NARLO_MP3SKULL_HOST, NARLO_SHOUTCAST_HOST and
# NARLO_TUNEIN_HOST, and the Internet Archive at NARLO_ARCHIVE_URL; the Radio Browser server
# given in NARLO_RADIOBROWSER_URL, else one of its published pool. Arguments are passed on to
# narlo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --run
bash scripts/build.sh --run
exec build/narlo "$@"
