#!/usr/bin/env bash
# Stands in for `wine` in tests. Every call appends one line to $FAKE_WINE_LOG:
# "WINEPREFIX=<prefix>" followed by each argument, each preceded by the byte
# 0x1F, so a test sees the argument vector exactly as it arrived.
# `wine reg query|add` work on a registry kept in $FAKE_WINE_STORE, one value
# a line: key 0x1F name 0x1F data (an empty name is the default value).
# $FAKE_WINE_FAIL=add|query makes that command fail with an error message.
# Any other program ("wine C:\...\Server.exe") is only recorded.
log="${FAKE_WINE_LOG:-/dev/null}"
store="${FAKE_WINE_STORE:-}"
{
    printf 'WINEPREFIX=%s' "${WINEPREFIX:-}"
    for a in "$@"; do printf '\x1f%s' "$a"; done
    printf '\n'
} >>"$log"
[ "${1:-}" = reg ] || exit 0
cmd="${2:-}"
key="${3:-}"
shift 3 || exit 2
if [ -n "${FAKE_WINE_FAIL:-}" ] && [ "$cmd" = "$FAKE_WINE_FAIL" ]; then
    echo "reg: Access is denied." >&2
    exit 5
fi
name=""
byname=0
data=""
while [ $# -gt 0 ]; do
    case "$1" in
    /v) name="$2"; byname=1; shift 2 ;;
    /ve) name=""; byname=1; shift ;;
    /t) shift 2 ;;
    /d) data="$2"; shift 2 ;;
    *) shift ;;
    esac
done
[ -n "$store" ] && touch "$store"
full="$key"
case "$key" in
HKCU\\*) full="HKEY_CURRENT_USER${key#HKCU}" ;;
HKLM\\*) full="HKEY_LOCAL_MACHINE${key#HKLM}" ;;
esac
show() { if [ -z "$1" ]; then printf '(Default)'; else printf '%s' "$1"; fi; }
case "$cmd" in
query)
    found=0
    out=""
    while IFS=$'\x1f' read -r k n d; do
        [ "$k" = "$key" ] || continue
        if [ $byname = 0 ] || [ "$n" = "$name" ]; then
            out+="    $(show "$n")    REG_SZ    $d"$'\r\n'
            found=1
        elif [ $byname = 1 ]; then
            :
        fi
        [ $byname = 0 ] && found=1
    done <"${store:-/dev/null}"
    if [ $found = 0 ]; then
        echo "reg: Unable to find the specified registry key or value" >&2
        exit 1
    fi
    printf '\r\n%s\r\n%s\r\n' "$full" "$out"
    ;;
add)
    tmp="$store.tmp"
    : >"$tmp"
    while IFS=$'\x1f' read -r k n d; do
        if [ "$k" = "$key" ] && [ "$n" = "$name" ]; then continue; fi
        printf '%s\x1f%s\x1f%s\n' "$k" "$n" "$d" >>"$tmp"
    done <"$store"
    printf '%s\x1f%s\x1f%s\n' "$key" "$name" "$data" >>"$tmp"
    mv "$tmp" "$store"
    echo "The operation completed successfully."
    ;;
*) exit 2 ;;
esac
