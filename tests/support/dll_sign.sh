#!/bin/sh
# Signs copies of stand-in libraries as the publisher ("Hollowmere", a test
# certificate made once per build folder) for the library loader tests: NAME.dll
# becomes NAME_signed.dll, and the certificate kv_dll_test_root.cer for the test's store.
#   dll_sign.sh OPENSSL OSSLSIGNCODE CERT_DIR OUT_DIR LIBRARY...
set -eu
openssl=$1 sign=$2 certs=$3 out=$4
shift 4
mkdir -p "$certs"
if [ ! -s "$certs/publisher.pem" ]; then
    "$openssl" req -x509 -newkey rsa:2048 -nodes -subj "/CN=Hollowmere" -days 3650 \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
        -keyout "$certs/publisher.key" -out "$certs/publisher.pem" 2>/dev/null
fi
"$openssl" x509 -in "$certs/publisher.pem" -outform DER -out "$out/kv_dll_test_root.cer"
for lib in "$@"; do
    signed="$out/$(basename "$lib" .dll)_signed.dll"
    rm -f "$signed"
    "$sign" sign -certs "$certs/publisher.pem" -key "$certs/publisher.key" -n Quorvast \
        -in "$lib" -out "$signed" >/dev/null
done
