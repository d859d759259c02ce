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

# The device as it was backed up, then changed: files deleted and edited, a
# contact and a message deleted, a registry value of the system hive (which the
# backup carries) changed and another deleted.
kept="$device.at-backup"
rm -rf "$kept"
"$tool" copy "$device" "$kept"
rm -f "$device/fs/My Documents/"*.doc
echo "edited after the backup" >> "$(find "$device/fs/My Documents" -type f ! -name '*.exe' | head -n 1)"
echo "new after the backup" > "$device/fs/My Documents/After the backup.txt"
sqlite3 "$device/fs/pim.vol" "DELETE FROM records WHERE oid = (SELECT r.oid FROM records r JOIN databases d ON r.db = d.oid WHERE d.name = 'Contacts Database' LIMIT 1)"
sqlite3 "$device/fs/cemail.vol" "DELETE FROM records WHERE oid = (SELECT MAX(oid) FROM records)"
sqlite3 "$device/state/device.db" "UPDATE registry_values SET data = X'02000000' WHERE name = 'Instl'; DELETE FROM registry_values WHERE name = 'OrigName'"
echo "== changed since the backup:"
"$tool" diff "$kept" "$device" || true

# The restore: the backup executable runs on the device, Yes to its question;
# it puts every piece back and resets the device.
printf 'answer Yes\nsleep 300000\n' > "$script"
env -u DISPLAY -u WAYLAND_DISPLAY "$tool" run "$device" "\\My Documents\\$name" --display headless --script "$script" --timeout 300
echo "== after the restore, against the device as it was backed up:"
"$tool" diff "$kept" "$device" --verbose || true
