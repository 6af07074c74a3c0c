#!/bin/sh
# uninstall.sh <install_manifest.txt> [DESTDIR]
# Removes exactly the files the last install listed (the list holds them
# without DESTDIR), then the program's own library directory once it is
# empty. Shared directories (bin, share/man ...) stay: other programs may
# have had them first.
set -eu
manifest=$1
destdir=${2:-}
if [ ! -f "$manifest" ]; then
  echo "cinerun: $manifest: nothing was installed from this build" >&2
  exit 1
fi
private=
# The list's last line has no newline.
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  rm -f -- "$destdir$file"
  case $file in
    */lib/cinerun/*) private=${file%/*} ;;
  esac
done < "$manifest"
if [ -n "$private" ]; then
  rmdir -- "$destdir$private" 2>/dev/null || true
fi
