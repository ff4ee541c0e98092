#!/bin/bash
# Writes the bundled level-2 example with the faults a sender's office makes
# into DIR: faulty.xml (windows-1252; an impossible date, a decimal in
# minutes, stops moved off their line, a stretch run faster than 120 km/h, a
# stop outside Italy, an unknown stop in a standard trip) and stopped.xml
# (the same with a trip without its `parte`, which stops the load).
#   faulty_valdora.sh SOURCE_DIR DIR
set -euo pipefail
src=$1/examples/valdora-level2.xml
dir=$2
sed -e '1s/encoding="UTF-8"/encoding="windows-1252"/' \
    -e '51s|data="02/01/2026"|data="30/02/2026"|' \
    -e '6s|x="1522010.25"|x="1522610.25"|' \
    -e '8s|x="1522760.25"|x="1523360.25"|' \
    -e '12s|y="5039285.50"|y="5639285.50"|' \
    -e '1202s|code="VD002"|code="VD099"|' \
    -e '1203s|arriva="4"|arriva="4.5"|' \
    -e '1204s|metri="1395.5"|metri="9395.5"|' \
    "$src" | iconv -f UTF-8 -t WINDOWS-1252 > "$dir/faulty.xml"
sed -e '1481s| parte="07:15"||' "$dir/faulty.xml" > "$dir/stopped.xml"
