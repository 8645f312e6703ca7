#!/usr/bin/env bash
# The Linux and the Windows command lines make and read the same vaults.
#   exchange.sh LINUX_VAULT_TOOL WINDOWS_VAULT_TOOL CARRIER_FOLDER
# For every carrier picture of the tests, in every format: the same secret
# hidden by both builds gives the same vault, byte for byte (so both decode
# the carrier alike); each build reveals the other's vault byte for byte,
# under the secret's non-ASCII name; a wrong key fails alike on both. Then
# hardened vaults in a few of them: each build reveals the other's.
# The Windows tool runs under Wine ($WINELOADER).
set -euo pipefail
linux=$1 windows=$2 carriers=$3
wine=${WINELOADER:-wine}
export LC_ALL=C.UTF-8  # Wine turns the arguments into UTF-16 by the locale's encoding
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

secret="$work/plan été 東京.txt"
head -c 700 /dev/urandom >"$secret"
name=$(basename "$secret")
exec 3>&1  # the test's own log, whatever a caller does with standard output
# Every failure of the tool says why on standard error. A run that ends with
# a non-zero status and says nothing at all is Wine's own (seen about once
# in a few hundred runs on a loaded machine); it is tried once more, and said.
run_windows() {
  local err="$work/wine.err" status
  for attempt in 1 2; do
    status=0
    printf '%s\n' "$1" | "$wine" "$windows" "${@:2}" 2>"$err" || status=$?
    if ((status == 0 || attempt == 2)) || [[ -s "$err" ]]; then break; fi
    echo "exchange: Wine ended '${*:2}' with status $status and no output; running it again" >&3
  done
  cat "$err" >&2
  return "$status"
}
run_linux() { printf '%s\n' "$1" | "$linux" "${@:2}"; }

# Carriers the two builds decode differently, where only the crossing reveal
# is required: DWA-compressed EXR is lossy, and its float arithmetic rounds
# about one sample in ten thousand the other way on each system.
declare -A decoded_apart=([exr-dwaa.exr]=1 [exr-dwab.EXR]=1)

shopt -s nullglob
pictures=("$carriers"/*)
((${#pictures[@]} > 0)) || { echo "FAILED: no carrier pictures in $carriers"; exit 1; }
for picture in "${pictures[@]}"; do
  case=$(basename "$picture")
  out="$work/$case"
  mkdir -p "$out/from-linux" "$out/from-windows"
  linux_status=0 windows_status=0
  run_linux "clé secrète" hide "$picture" "$secret" "$out/linux.png" 2>"$out/linux.err" || linux_status=$?
  run_windows "clé secrète" hide "$picture" "$secret" "$out/windows.png" 2>"$out/windows.err" || windows_status=$?
  if ((linux_status != 0 || windows_status != 0)); then
    # A carrier too small or refused must be refused alike.
    if [[ $linux_status == "$windows_status" && "$(tr -d '\r' <"$out/windows.err")" == "$(cat "$out/linux.err")" ]]; then
      passed=$((passed + 1))
    else
      fail "$case: hide gave $linux_status '$(cat "$out/linux.err")' on Linux, $windows_status '$(tr -d '\r' <"$out/windows.err")' on Windows"
    fi
    continue
  fi
  if [[ -z "${decoded_apart[$case]:-}" ]] && ! cmp -s "$out/linux.png" "$out/windows.png"; then
    fail "$case: the two vaults differ"
    continue
  fi
  run_windows "clé secrète" reveal "$out/linux.png" --into "$out/from-linux" 2>"$out/reveal.err" ||
    { fail "$case: Windows cannot reveal the Linux vault: $(cat "$out/reveal.err")"; continue; }
  run_linux "clé secrète" reveal "$out/windows.png" --into "$out/from-windows" 2>"$out/reveal.err" ||
    { fail "$case: Linux cannot reveal the Windows vault: $(cat "$out/reveal.err")"; continue; }
  cmp -s "$secret" "$out/from-linux/$name" || { fail "$case: Windows revealed other bytes or another name"; continue; }
  cmp -s "$secret" "$out/from-windows/$name" || { fail "$case: Linux revealed other bytes or another name"; continue; }
  passed=$((passed + 1))
done

# A wrong key, on a vault of the other build: the same message, exit status 1.
first=$(find "$work" -name linux.png -print -quit)
if [[ -n "$first" ]]; then
  status=0
  err=$(run_windows "wrong" reveal "$first" "$work/nothing" 2>&1 >/dev/null | tr -d '\r') || status=$?
  if [[ $status == 1 && "$err" == "ERROR: Wrong Encryption Key" && ! -e "$work/nothing" ]]; then
    passed=$((passed + 1))
  else
    fail "wrong key on Windows: status $status, '$err'"
  fi
else
  fail "no carrier took a vault"
fi

# Hardened vaults, in an opaque carrier and in one with transparent pixels
# (which carry nothing): each build reveals the other's vault byte for byte,
# and a wrong key gives the other build's vault the message it gives on its
# own build. The two builds' vaults of the same inputs differ (the salt and
# the directions of the changes are random), and each key is stretched at
# the standard cost, so only a few carriers go this way.
hardened_key="une clé de plus de trente-deux octets, 東京"
for case in jpeg-420.jfif png-palette-trns.png; do
  picture="$carriers/$case"
  out="$work/hardened-$case"
  mkdir -p "$out/from-linux" "$out/from-windows"
  run_linux "$hardened_key" hide --hardened "$picture" "$secret" "$out/linux.png" 2>"$out/hide.err" ||
    { fail "hardened $case: Linux cannot hide: $(cat "$out/hide.err")"; continue; }
  run_windows "$hardened_key" hide --hardened "$picture" "$secret" "$out/windows.png" 2>"$out/hide.err" ||
    { fail "hardened $case: Windows cannot hide: $(cat "$out/hide.err")"; continue; }
  run_windows "$hardened_key" reveal "$out/linux.png" --into "$out/from-linux" 2>"$out/reveal.err" ||
    { fail "hardened $case: Windows cannot reveal the Linux vault: $(cat "$out/reveal.err")"; continue; }
  run_linux "$hardened_key" reveal "$out/windows.png" --into "$out/from-windows" 2>"$out/reveal.err" ||
    { fail "hardened $case: Linux cannot reveal the Windows vault: $(cat "$out/reveal.err")"; continue; }
  cmp -s "$secret" "$out/from-linux/$name" ||
    { fail "hardened $case: Windows revealed other bytes or another name"; continue; }
  cmp -s "$secret" "$out/from-windows/$name" ||
    { fail "hardened $case: Linux revealed other bytes or another name"; continue; }
  linux_status=0 windows_status=0
  linux_err=$(run_linux "${hardened_key}!" reveal "$out/linux.png" "$out/nothing" 2>&1 >/dev/null) || linux_status=$?
  windows_err=$(run_windows "${hardened_key}!" reveal "$out/linux.png" "$out/nothing" 2>&1 >/dev/null | tr -d '\r') ||
    windows_status=$?
  if [[ $linux_status != 1 || $windows_status != 1 || "$windows_err" != "$linux_err" || -e "$out/nothing" ]]; then
    fail "hardened $case: a wrong key gave $linux_status '$linux_err' on Linux, $windows_status '$windows_err' on Windows"
    continue
  fi
  passed=$((passed + 1))
done

echo "$passed passed, $failed failed"
((failed == 0))
