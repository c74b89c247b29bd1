# The helpers of the publisher tool's shell tests, sourced by them:
#   TEST.sh QOLU_PUBLISH WRITE_SAMPLE_IMAGES [EMULATOR]
# With an emulator (the Windows build under wine), both programs run through it. Sets tool,
# write_images, runner, windows, sep and missing_file (the platform's path separator and wording
# of a missing file), work (a temporary folder removed at exit), and the counters that expect,
# refuses, same and note_failure keep; finish prints the totals and gives the exit status.
tool=$1
write_images=$2
runner=("${@:3}")
windows=0
[[ $tool == *.exe ]] && windows=1
# Windows wording of a missing file, and Windows line ends on standard output.
missing_file="No such file or directory"
sep=/
if ((windows)); then
  missing_file="File not found."
  sep='\'
fi
run_tool() { "${runner[@]}" "$tool" "$@" | tr -d '\r'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

note_failure() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_case COMMAND...: the tool's standard output and error together in `output`, its exit code in
# `status`; one check more.
run_case() {
  checks=$((checks + 1))
  output=$("${runner[@]}" "$tool" "$@" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
}

# expect CODE TEXT -- COMMAND...: the exit code is CODE and standard output and error together
# contain TEXT.
expect() {
  local code=$1 text=$2
  shift 3
  local output status
  run_case "$@"
  if [[ $status -ne $code ]]; then
    note_failure "$* exited $status, expected $code: $output"
  elif [[ $output != *"$text"* ]]; then
    note_failure "$* printed \"$output\", expected \"$text\""
  fi
}

# refuses ENGLISH LAUNCHER-TEXT -- COMMAND...: exit code 1, an English explanation containing
# ENGLISH (a pattern), and the launcher's own text quoted in full as "LAUNCHER-TEXT" (empty: none).
# Outside quotes the refusal is ASCII: whoever reads no Chinese still learns what is wrong.
refuses() {
  local english=$1 quoted=$2
  shift 3
  local output status unquoted
  run_case "$@"
  unquoted=$(sed 's/"[^"]*"//g' <<<"$output" | LC_ALL=C tr -d '\000-\177')
  if [[ $status -ne 1 ]]; then
    note_failure "$* exited $status, expected 1: $output"
  elif [[ $output != *${english//\\/\\\\}* ]]; then  # a Windows path's "\" stands for itself
    note_failure "$* printed \"$output\", expected \"$english\""
  elif [[ -n $quoted && $output != *"\"$quoted\""* ]]; then
    note_failure "$* printed \"$output\", without the launcher's \"$quoted\""
  elif [[ -n $unquoted ]]; then
    note_failure "$* printed text other than English outside quotes: $output"
  fi
}

# same FILE FILE: the two files hold the same bytes.
same() {
  checks=$((checks + 1))
  cmp -s "$1" "$2" || note_failure "$1 differs from $2"
}

sha() { sha256sum "$1" | cut -d' ' -f1; }

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  ((failures == 0))
}
