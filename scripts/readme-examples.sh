#!/usr/bin/env bash
# Runs the command examples of the README's "Run" section as written, from
# the top of a scratch copy of the tree whose build/ holds the programs of
# the given build folder (outputs land in the scratch copy). The benchmarks
# are left out (they are never part of the test run); stargle runs headless
# with a scratch documents folder.
#   scripts/readme-examples.sh <source tree> <build folder>
set -uo pipefail
src="$(cd "${1:?source tree}" && pwd)"
bin="$(cd "${2:?build folder}" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/jx_readme_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
for entry in "$src"/*; do
  name="$(basename "$entry")"
  case "$name" in build*) continue ;; esac
  ln -s "$entry" "$scratch/$name"
done
mkdir -p "$scratch/build" "$scratch/docs"
for programs in tools launcher; do ln -s "$bin/$programs" "$scratch/build/$programs"; done

# The indented command lines of the section, without their comments.
mapfile -t examples < <(awk '/^## /{run = ($0 == "## Run")} run && /^    build\//' "$src/README.md" |
  sed -e 's/^    //' -e 's/  *#.*$//')
if [ "${#examples[@]}" -eq 0 ]; then
  echo "readme-examples: no examples found in the Run section of $src/README.md" >&2
  exit 1
fi
passed=0; failed=0
for example in "${examples[@]}"; do
  case "$example" in build/bench/*) continue ;; esac
  log="$scratch/last.log"
  if (cd "$scratch" && env HOME="$scratch/docs" XDG_DOCUMENTS_DIR="$scratch/docs" KAVU_NO_DIALOGS=1 \
        bash -c "$example" </dev/null >"$log" 2>&1); then
    echo "ok: $example"
    passed=$((passed + 1))
  else
    echo "FAILED (exit $?): $example"
    sed 's/^/    /' "$log"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
