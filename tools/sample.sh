#!/usr/bin/env bash
# Sets up a fresh machine, builds the project and runs it on the built-in sample
# device (created in sample-device/ when it does not exist yet), with the
# program just built installed as \Program Files\UVO BackUp\UVOBackup.exe.
# Then makes a full backup of the device the way a person would, through the
# wizard headless under a UI script, and checks the backup it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
device=${1:-sample-device}
tool=build/tools/uvo-device
if [ -f "$device/device.ini" ]; then
  install -m 755 build/tools/UVOBackup "$device/fs/Program Files/UVO BackUp/UVOBackup.exe"
else
  "$tool" create "$device" --program build/tools/UVOBackup
fi
"$tool" status "$device"

# The wizard names the backup after the device's date: BackUp2006_5_14.exe.
date=$("$tool" status "$device" | sed -n 's/^clock *\([0-9]*\)-\([0-9]*\)-\([0-9]*\) .*/\1 \2 \3/p')
read -r year month day <<<"$date"
name="BackUp${year}_$((10#$month))_$((10#$day)).exe"
backup="$device/fs/My Documents/$name"
# A backup of that name from an earlier run: the file page asks whether to
# overwrite it, and the answer is Yes.
overwrite=""
[ -e "$backup" ] && overwrite="answer Yes"

script=$(mktemp)
trap 'rm -f "$script"' EXIT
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

echo
echo "Full backup through the wizard (headless):"
"$tool" run "$device" --display headless --script "$script" --timeout 600
echo
echo "Backup written on the device: \\My Documents\\$name"
echo "  (on the host: $backup)"
echo "uvo-device verify:"
"$tool" verify "$backup"
