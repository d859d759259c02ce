#!/usr/bin/env bash
# Sets up a fresh machine, builds the project and runs it on the built-in sample
# device (created in sample-device/ when it does not exist yet), with the
# program just built installed as \Program Files\UVO BackUp\UVOBackup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
device=${1:-sample-device}
if [ -f "$device/device.ini" ]; then
  install -m 755 build/tools/UVOBackup "$device/fs/Program Files/UVO BackUp/UVOBackup.exe"
else
  build/tools/uvo-device create "$device" --program build/tools/UVOBackup
fi
build/tools/uvo-device status "$device"

# A full backup: the schedule names the minute the clock is set to, so the
# launch that the schedule pages would have registered runs now, headless.
tool=build/tools/uvo-device
program_folder="$device/fs/Program Files/UVO BackUp"
printf '[Schbackfile]\nSUN=7\nTime=22:30\nPath=\\My Documents\nReset=0\n' > "$program_folder/Schedulelog.ini"
rm -f "$device/fs/My Documents/2006_12_31.exe"
$tool clock "$device" --set '2006-12-31 22:30'
env -u DISPLAY -u WAYLAND_DISPLAY $tool run "$device" --display headless --timeout 120
backup='\My Documents\2006_12_31.exe'
$tool verify "$device/fs/My Documents/2006_12_31.exe"

# The device as it was backed up, then changed: files deleted and edited, a
# contact and a message deleted, a registry value of the system hive (which the
# backup carries) changed and another deleted.
kept="$device.at-backup"
rm -rf "$kept"
$tool copy "$device" "$kept"
rm -f "$device/fs/My Documents/"*.doc
echo "edited after the backup" >> "$(find "$device/fs/My Documents" -type f ! -name '*.exe' | head -n 1)"
echo "new after the backup" > "$device/fs/My Documents/After the backup.txt"
sqlite3 "$device/fs/pim.vol" "DELETE FROM records WHERE oid = (SELECT r.oid FROM records r JOIN databases d ON r.db = d.oid WHERE d.name = 'Contacts Database' LIMIT 1)"
sqlite3 "$device/fs/cemail.vol" "DELETE FROM records WHERE oid = (SELECT MAX(oid) FROM records)"
sqlite3 "$device/state/device.db" "UPDATE registry_values SET data = X'02000000' WHERE name = 'Instl'; DELETE FROM registry_values WHERE name = 'OrigName'"
echo "== changed since the backup:"
$tool diff "$kept" "$device" || true

# The restore: the backup executable runs on the device, Yes to its question;
# it puts every piece back and resets the device.
printf 'answer Yes\nsleep 300000\n' > "$device.restore.script"
env -u DISPLAY -u WAYLAND_DISPLAY $tool run "$device" "$backup" --display headless --script "$device.restore.script" --timeout 300
rm "$device.restore.script"
echo "== after the restore, against the device as it was backed up:"
$tool diff "$kept" "$device" --verbose || true
