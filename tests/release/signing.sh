#!/usr/bin/env bash
# scripts/sign, with a throwaway certificate made here (never the publisher's, never committed).
#   signing.sh setup UPDATER DIR     makes a self-signed code-signing certificate and its
#                                    PKCS#12 file (with a password) in DIR, and signs UPDATER
#                                    into DIR/updater-signed.exe
#   signing.sh verify UPDATER DIR    the signed file verifies against that certificate, and is
#                                    UPDATER plus a signature and nothing else
#   signing.sh refusals UPDATER DIR  what must not sign writes nothing, and an older file stays
set -euo pipefail
mode=$1
updater=$2
dir=$3
sign=$(cd "$(dirname "$0")/../.." && pwd)/scripts/sign
signed=$dir/updater-signed.exe
p12=$dir/signing.p12
# Throwaway, so it may be written here; quotes, spaces and a "$" go through as they are.
password='throwaway "key" of $USER, not a secret'

setup() {
    rm -rf "$dir"
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -noenc -days 7 -keyout "$dir/key.pem" \
        -out "$dir/cert.pem" -subj "/CN=Updater test signer (throwaway)" \
        -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=codeSigning" 2>/dev/null
    PASSWORD=$password openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/cert.pem" \
        -out "$p12" -passout env:PASSWORD
    rm "$dir/key.pem"
    UPDATER_SIGN_PKCS12=$p12 UPDATER_SIGN_PASSWORD=$password "$sign" "$updater" "$signed"
}

verify() {
    osslsigncode verify -in "$signed" -CAfile "$dir/cert.pem"
    if cmp -s "$updater" "$signed"; then
        echo "the signed file is the unsigned one" >&2
        exit 1
    fi
    # So a signed release compares with a rebuild once its signature is taken off.
    rm -f "$dir/unsigned-again.exe"
    osslsigncode remove-signature -in "$signed" -out "$dir/unsigned-again.exe" >/dev/null
    if ! cmp "$updater" "$dir/unsigned-again.exe"; then
        echo "signing changed more than the signature: see $dir/unsigned-again.exe" >&2
        exit 1
    fi
    rm "$dir/unsigned-again.exe"
}

failed=0
# refuse MESSAGE [NAME=VALUE...]: scripts/sign, given only these variables, fails, says MESSAGE,
# and leaves no file where it would write (no signed file, no temporary), or an older signed
# file there untouched.
refuse() {
    local message=$1
    shift
    local out=$dir/refused/updater-signed.exe older
    for older in "" "an older signed file"; do
        rm -rf "$dir/refused"
        mkdir -p "$dir/refused"
        [ -z "$older" ] || printf '%s' "$older" >"$out"
        if env -u UPDATER_SIGN_PKCS12 -u UPDATER_SIGN_PASSWORD -u UPDATER_SIGN_TIMESTAMP "$@" \
            "$sign" "$updater" "$out" >/dev/null 2>"$dir/refused.log"; then
            echo "FAIL ($message): signed" >&2
            failed=1
            continue
        fi
        if ! grep -qF -- "$message" "$dir/refused.log"; then
            echo "FAIL: the error does not say \"$message\":" >&2
            cat "$dir/refused.log" >&2
            failed=1
        fi
        local left expected=""
        left=$(ls -A "$dir/refused")
        [ -z "$older" ] || expected=updater-signed.exe
        if [ "$left" != "$expected" ] || { [ -n "$older" ] && [ "$(cat "$out")" != "$older" ]; }; then
            echo "FAIL ($message): the output folder holds \"$left\" after the refusal" >&2
            failed=1
        fi
    done
}

refusals() {
    refuse "UPDATER_SIGN_PKCS12 is not set" UPDATER_SIGN_PASSWORD="$password"
    refuse "UPDATER_SIGN_PASSWORD is not set" UPDATER_SIGN_PKCS12="$p12"
    refuse "not a file" UPDATER_SIGN_PKCS12="$dir/missing.p12" UPDATER_SIGN_PASSWORD="$password"
    refuse "could not sign" UPDATER_SIGN_PKCS12="$p12" UPDATER_SIGN_PASSWORD="not the password"
    refuse "could not sign" UPDATER_SIGN_PKCS12="$dir/cert.pem" UPDATER_SIGN_PASSWORD="$password"
    # Nothing listens on the discard port: a signature without the time stamp asked for is not
    # a finished one.
    refuse "time-stamp server" UPDATER_SIGN_PKCS12="$p12" UPDATER_SIGN_PASSWORD="$password" \
        UPDATER_SIGN_TIMESTAMP=http://127.0.0.1:9/
    rm -rf "$dir/refused" "$dir/refused.log"
    return $failed
}

case $mode in
setup | verify | refusals) "$mode" ;;
*)
    echo "usage: signing.sh setup|verify|refusals UPDATER DIR" >&2
    exit 2
    ;;
esac
