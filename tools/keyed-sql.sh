#!/usr/bin/env bash
# Runs the SQL on standard input against an rdp.db keyed with the initial
# password and the program's pinned cipher settings.
# Usage: keyed-sql.sh DB [PASSWORD]
set -euo pipefail
{
  printf "PRAGMA key = '%s';\n" "${2:-480917}"
  printf "PRAGMA cipher = 'aes-128-cbc';\nPRAGMA kdf_iter = 64000;\nPRAGMA cipher_page_size = 1024;\n"
  cat
} | sqlcipher "$1" > /dev/null
