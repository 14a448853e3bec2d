#!/usr/bin/env bash
# Writes what the setup program writes before brel first starts, when it has not
# been written yet: the program folder ThisProgramDir ($XDG_DATA_HOME/brel, that is
# ~/.local/share/brel) and InstallingTheProgram = 1. Safe to run on every start:
# values already in the settings store are left as they are.
#   scripts/first-run.sh [build-dir]
set -euo pipefail
umask 077
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
store=${QUENLOW_REGISTRY:-$config_home/quenlow/registry.db}
folder="$data_home/brel"
key='HKEY_LOCAL_MACHINE\Software\Quenlow\Applications\brel\Configure'

mkdir -p "$(dirname "$store")" "$folder"
sql_quote() { printf "%s" "$1" | sed "s/'/''/g"; }
sqlite3 "$store" >/dev/null <<SQL
PRAGMA journal_mode=WAL;
PRAGMA busy_timeout=5000;
CREATE TABLE IF NOT EXISTS registry(key TEXT NOT NULL, name TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY(key, name));
BEGIN IMMEDIATE;
INSERT OR REPLACE INTO registry(key, name, data)
  SELECT '$(sql_quote "$key")', 'InstallingTheProgram', '1'
  WHERE NOT EXISTS (SELECT 1 FROM registry WHERE key = '$(sql_quote "$key")' AND name = 'ThisProgramDir' AND data <> '');
INSERT OR REPLACE INTO registry(key, name, data)
  SELECT '$(sql_quote "$key")', 'ThisProgramDir', '$(sql_quote "$folder")'
  WHERE NOT EXISTS (SELECT 1 FROM registry WHERE key = '$(sql_quote "$key")' AND name = 'ThisProgramDir' AND data <> '');
COMMIT;
SQL
# The store holds passwords: it and its journal files stay private.
for f in "$store" "$store-wal" "$store-shm"; do
  if [ -e "$f" ]; then chmod 600 "$f"; fi
done
