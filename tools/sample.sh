#!/usr/bin/env bash
# The first run: installs what the build needs, builds the two programs it runs
# (uvo-device and UVOBackup; tools/test.sh builds the rest), and tells a short
# story on the sample device (created in sample-device/ when it does not exist
# yet, with the program just built installed as \Program Files\UVO BackUp\UVOBackup.exe):
# a full backup through the wizard, headless under a UI script; its check; the
# device changed; the restore by the backup itself; and what differs before
# and after. The details of each step are kept in logs below build/.
set -euo pipefail
cd "$(dirname "$0")/.."
device=${1:-sample-device}
tool=build/tools/uvo-device
logs=build/sample-logs
mkdir -p "$logs"

step() { printf '\n== %s\n' "$*"; }
# Runs a command with its output in a log; on failure shows the log's end and stops.
logged() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*; the end of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

step "1. Install what the build needs"
tools/setup.sh

step "2. Build uvo-device and UVOBackup"
echo "the compiler's output goes to $logs/build.log; the first build takes a few minutes"
start=$SECONDS
BUILD_TARGETS="uvo-device UVOBackup" logged "$logs/build.log" tools/build.sh
echo "built in $((SECONDS - start)) s"

step "3. The sample device"
if [ -f "$device/device.ini" ]; then
  install -m 755 build/tools/UVOBackup "$device/fs/Program Files/UVO BackUp/UVOBackup.exe"
  echo "$device/ exists: reused, with the program just built installed"
else
  "$tool" create "$device" --program build/tools/UVOBackup
fi
"$tool" clock "$device"

# The wizard names the backup after the device's date: BackUp2006_5_14.exe.
date=$("$tool" clock "$device" | sed -n 's/^device clock *\([0-9]*\)-\([0-9]*\)-\([0-9]*\) .*/\1 \2 \3/p')
read -r year month day <<<"$date"
name="BackUp${year}_$((10#$month))_$((10#$day)).exe"
backup="$device/fs/My Documents/$name"
# A backup of that name from an earlier run: the file page asks whether to
# overwrite it, and the answer is Yes.
overwrite=""
[ -e "$backup" ] && overwrite="answer Yes"

script=$logs/full-backup.txt
cat >"$script" <<EOF
# main menu: Full Backup is ticked
wait IDD_MAINMENU_P
check 1001 checked
click 1028
# file page: the default name, saved in My Documents
wait IDD_PATHMENU_P
check 1009 "$name"
choose 1014 "My Documents"
click 1028
$overwrite
# summary with the estimate and the free space, then the warning
wait IDD_NOTICE_P
click 1028
wait IDD_WARN_P
click 1028
# the progress dialog runs the backup; then no restart
wait "UVO Backup" 300000
answer No
EOF

step "4. A full backup through the wizard, headless under the UI script $script"
logged "$logs/backup-run.log" "$tool" run "$device" --display headless --script "$script" --timeout 600
grep -h "message box\|program ended" "$logs/backup-run.log" || true
echo "Backup written on the device: \\My Documents\\$name"
echo "  (on this computer: $backup)"

step "5. uvo-device verify: every entry of the backup, its data included"
"$tool" verify "$backup"

# The device as it was backed up, then changed: files deleted and edited, a
# contact and a message deleted, a registry value of the system hive (which the
# backup carries) changed and another deleted.
step "6. The device changed after the backup (its state kept in $device.at-backup)"
kept="$device.at-backup"
rm -rf "$kept"
"$tool" copy "$device" "$kept"
rm -f "$device/fs/My Documents/"*.doc
echo "edited after the backup" >> "$(find "$device/fs/My Documents" -type f ! -name '*.exe' | head -n 1)"
echo "new after the backup" > "$device/fs/My Documents/After the backup.txt"
sqlite3 "$device/fs/pim.vol" "DELETE FROM records WHERE oid = (SELECT r.oid FROM records r JOIN databases d ON r.db = d.oid WHERE d.name = 'Contacts Database' LIMIT 1)"
sqlite3 "$device/fs/cemail.vol" "DELETE FROM records WHERE oid = (SELECT MAX(oid) FROM records)"
sqlite3 "$device/state/device.db" "UPDATE registry_values SET data = X'02000000' WHERE name = 'Instl'; DELETE FROM registry_values WHERE name = 'OrigName'"
echo "documents deleted, edited and added; a contact, a message and two registry values changed"
echo "uvo-device diff, the device as backed up against the device now:"
"$tool" diff "$kept" "$device" || true

# The restore: the backup executable runs on the device and is answered Yes;
# it puts every piece back and resets the device, which ends the run.
step "7. The restore: the backup runs on the device, and its question is answered Yes"
echo "answer Yes" >"$logs/restore.txt"
logged "$logs/restore-run.log" env -u DISPLAY -u WAYLAND_DISPLAY "$tool" run "$device" "\\My Documents\\$name" \
  --display headless --script "$logs/restore.txt" --timeout 300
grep -h "message box\|device reset\|program ended" "$logs/restore-run.log" || true
echo "uvo-device diff, the device as backed up against the device restored:"
"$tool" diff "$kept" "$device" --verbose || true

echo
echo "Done. Look further with $tool status|registry|dump $device, or run the wizard in a"
echo "window: $tool run $device. Every command: $tool help."
