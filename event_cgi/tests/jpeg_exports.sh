#!/bin/sh
# Prints the libjpeg symbols that the program defines and exports, sorted,
# on one line.
nm -D --defined-only "$1" | awk '$3 ~ /^jpeg_/ { print $3 }' | LC_ALL=C sort | tr '\n' ' '
echo
