#!/usr/bin/env bash
# The settings step of scripts/run.sh, kept apart so that a test can run it against what the
# demo sites print. Sourced: `demo_settings LOG` exports every setting (NARLO_NAME=value, one
# a line) that the demo sites printed into LOG, whatever its name, so each one they serve
# reaches narlo. Lines of any other shape are left alone.
demo_settings() {
  local name value
  while IFS='=' read -r name value; do
    export "$name=$value"
  done < <(grep -E '^NARLO_[A-Z0-9_]+=' "$1")
}
