// Golden default-form payloads made with tweetnacl's secretbox, an implementation independent of
// the libsodium one the programs use. Not run in CI; rerun by hand:
//   npm install --prefix /tmp/qv-oracle-node tweetnacl@1.0.3
//   NODE_PATH=/tmp/qv-oracle-node/node_modules node tests/oracles/crypt/gen_secretbox.js \
//     > tests/oracles/crypt/secretbox.json
// The ciphers are keyed with the first 32 bytes of the key as held in memory (XOR with the key
// memory mask), so the mask here must equal kKeyMemoryMask in src/config/crypt/key.h.
'use strict';
const nacl = require('tweetnacl');
const crypto = require('crypto');

const MASK = Buffer.from([0x5b, 0xc2, 0x19, 0x8e, 0x73, 0xd4, 0x0a, 0xe6, 0x31, 0x9f]);

const key = crypto.randomBytes(512);
const masked = Buffer.from(key.map((b, i) => b ^ MASK[i % MASK.length]));
const cipherKey = new Uint8Array(masked.subarray(0, 32));

function seal(plain, nonce) {
  const box = nacl.secretbox(new Uint8Array(plain), new Uint8Array(nonce), cipherKey);
  return Buffer.concat([nonce, Buffer.from(box)]);
}

// A nonce whose first byte is given, so the payload looks like a versioned one.
function nonceStarting(first) {
  const n = crypto.randomBytes(24);
  n[0] = first;
  return n;
}

const plains = {
  empty: Buffer.alloc(0),
  short: Buffer.from('hunter2'),
  text: Buffer.from('Pässwörd with ünïcode and a line\nbreak'),
  binary: crypto.randomBytes(1000),
};

const cases = [];
for (const [name, plain] of Object.entries(plains)) {
  const payload = seal(plain, crypto.randomBytes(24));
  cases.push({name: 'default ' + name, form: 'default', plain_hex: plain.toString('hex'), payload: payload.toString('base64')});
  const v1 = Buffer.concat([Buffer.from([0x01]), seal(plain, crypto.randomBytes(24))]);
  cases.push({name: 'version 1 ' + name, form: 'version1', plain_hex: plain.toString('hex'), payload: v1.toString('base64')});
}
for (const first of [0x01, 0x02]) {
  const plain = Buffer.from('default form starting with byte ' + first);
  cases.push({
    name: 'default form starting with ' + first,
    form: 'default',
    plain_hex: plain.toString('hex'),
    payload: seal(plain, nonceStarting(first)).toString('base64'),
  });
}

const out = {
  generator: 'tweetnacl ' + require('tweetnacl/package.json').version + ' nacl.secretbox',
  key_hex: key.toString('hex'),
  key_base64: key.toString('base64'),
  fingerprint: crypto.createHash('sha256').update(masked).digest('hex'),
  cases,
};
process.stdout.write(JSON.stringify(out, null, 2) + '\n');
