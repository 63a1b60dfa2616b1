#!/bin/sh
# Signs copies of the self-update tests' program with test certificates (made once per
# build folder): patch_child_signed.exe by "Hollowmere", patch_child_other.exe by
# another signer, and the first certificate as patch_test_root.cer for the test's store.
#   patch_sign.sh OPENSSL OSSLSIGNCODE PROGRAM CERT_DIR OUT_DIR
set -eu
openssl=$1 sign=$2 program=$3 certs=$4 out=$5
mkdir -p "$certs"
for who in publisher other; do
    if [ ! -s "$certs/$who.pem" ]; then
        name=Hollowmere; [ "$who" = other ] && name="Someone Else"
        "$openssl" req -x509 -newkey rsa:2048 -nodes -subj "/CN=$name" -days 3650 \
            -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
            -keyout "$certs/$who.key" -out "$certs/$who.pem" 2>/dev/null
    fi
done
"$openssl" x509 -in "$certs/publisher.pem" -outform DER -out "$out/patch_test_root.cer"
rm -f "$out/patch_child_signed.exe" "$out/patch_child_other.exe"
"$sign" sign -certs "$certs/publisher.pem" -key "$certs/publisher.key" -n Quorvast \
    -in "$program" -out "$out/patch_child_signed.exe" >/dev/null
"$sign" sign -certs "$certs/other.pem" -key "$certs/other.key" -n Quorvast \
    -in "$program" -out "$out/patch_child_other.exe" >/dev/null
