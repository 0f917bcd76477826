#!/bin/sh
# Makes the key-store fixtures of the TLS tests. Run once from this folder;
# the outputs are committed. Needs openssl and keytool (openjdk).
#
# Test-only material: the CA key is committed so the tests can issue server
# certificates at run time that chain to the stores below.
set -eu
cd "$(dirname "$0")"
rm -f *.pem *.p12 *.jks *.crt *.srl *.csr *.ext
DAYS=36500

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $DAYS \
  -subj "/CN=zevu test CA" -keyout ca.key.pem -out ca.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
cp ca.pem ca.crt

# Two client certificates, a and b, issued by the CA.
for n in a b; do
  openssl req -newkey rsa:2048 -nodes -subj "/CN=client-$n" \
    -keyout client-$n.key.pem -out client-$n.csr
  printf 'extendedKeyUsage=clientAuth\nbasicConstraints=CA:FALSE\n' > client.ext
  openssl x509 -req -in client-$n.csr -CA ca.pem -CAkey ca.key.pem -CAcreateserial \
    -days $DAYS -sha256 -extfile client.ext -out client-$n.cert.pem
  rm -f client-$n.csr client.ext
done
# PEM key store: chain and key in one file.
cat client-a.cert.pem ca.pem client-a.key.pem > client-a.pem

# PKCS#12 key stores: modern (AES, HMAC-SHA256), legacy (RC2/3DES), no password.
openssl pkcs12 -export -in client-a.cert.pem -inkey client-a.key.pem -certfile ca.pem \
  -name a -passout pass:storepass1 -out client-a.p12
openssl pkcs12 -export -legacy -in client-a.cert.pem -inkey client-a.key.pem -certfile ca.pem \
  -name a -passout pass:storepass1 -out client-a-legacy.p12
openssl pkcs12 -export -in client-a.cert.pem -inkey client-a.key.pem -certfile ca.pem \
  -name a -passout pass: -out client-a-nopass.p12
# A PKCS#12 file under a .jks name: read as PKCS#12.
cp client-a.p12 client-a-p12.jks

# JKS key stores: store password storepass1, key password keypass12.
keytool -importkeystore -noprompt -srckeystore client-a.p12 -srcstoretype PKCS12 \
  -srcstorepass storepass1 -srcalias a -destkeystore client-a.jks -deststoretype JKS \
  -deststorepass storepass1 -destkeypass keypass12 -destalias a 2>/dev/null
# Same store password as key password.
keytool -importkeystore -noprompt -srckeystore client-a.p12 -srcstoretype PKCS12 \
  -srcstorepass storepass1 -srcalias a -destkeystore client-a-samepass.jks -deststoretype JKS \
  -deststorepass storepass1 -destkeypass storepass1 -destalias a 2>/dev/null
# Two private-key entries: b stored first, then a; the reader must take a.
openssl pkcs12 -export -in client-b.cert.pem -inkey client-b.key.pem -certfile ca.pem \
  -name b -passout pass:storepass1 -out client-b.p12
for n in b a; do
  keytool -importkeystore -noprompt -srckeystore client-$n.p12 -srcstoretype PKCS12 \
    -srcstorepass storepass1 -srcalias $n -destkeystore client-ba.jks -deststoretype JKS \
    -deststorepass storepass1 -destkeypass storepass1 -destalias $n 2>/dev/null
done
rm -f client-b.p12

# Trust stores holding the CA: JKS, PKCS#12 (keytool), PKCS#12 without password.
keytool -importcert -noprompt -alias ca -file ca.pem -keystore trust.jks -storetype JKS \
  -storepass trustpass 2>/dev/null
keytool -importcert -noprompt -alias ca -file ca.pem -keystore trust.p12 -storetype PKCS12 \
  -storepass trustpass 2>/dev/null
openssl pkcs12 -export -nokeys -in ca.pem -passout pass: -out trust-nopass.p12
cp trust.p12 trust-p12.jks
rm -f *.srl
ls -l
