#!/usr/bin/env bash
# The Python package's tests (tests/python) with pytest, on the package as
# built, against the converter, the probe and the seed movie writer.
#   check_python.sh <python> <package path> <source dir> <converter> <probe> <make-fuzz-seeds> [pytest arguments]
# (the tests to run, all of them when none are given)
# Exits 77 (skipped) where pytest, numpy or Pillow is not installed for
# that interpreter.
set -euo pipefail
python=$1 path=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
for module in pytest numpy PIL; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "check_python: skipped: $python has no $module (python3-pytest, python3-numpy, python3-pil)"
    exit 77
  fi
done
export PYTHONDONTWRITEBYTECODE=1 ANIMJ_PYTHON_PATH=$path ANIMJ_SOURCE=$source ANIMJ_CONVERTER=$4 ANIMJ_PROBE=$5 ANIMJ_SEEDER=$6
shift 6
cd "$source/tests/python"
[ $# -gt 0 ] || set -- .
exec "$python" -m pytest -q -p no:cacheprovider "$@"
