// A second, independent implementation of the feed's signing rules, written from
// docs/feed-protocol.md alone with Node's built-in Ed25519: it signs a feed that the launcher's
// decoder must accept (checked through `qolu-publish check`), and verifies a feed that
// `qolu-publish publish` wrote.
//   node independent_signer.mjs QOLU_PUBLISH WRITE_SAMPLE_IMAGES
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [tool, writeImages] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'independent-signer-'));
let passed = 0;
let failed = 0;

function expect(condition, what) {
  if (condition) {
    passed += 1;
  } else {
    failed += 1;
    console.error(`FAIL: ${what}`);
  }
}

// From the document: 29 ASCII characters and one zero byte.
const context = Buffer.concat([Buffer.from('qolutolvo-native-release-v001', 'ascii'), Buffer.from([0])]);

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const fromBase64Url = (text) => Buffer.from(text.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
const publicKeyFromRaw = (raw) =>
  crypto.createPublicKey({
    key: { kty: 'OKP', crv: 'Ed25519', x: raw.toString('base64url') },
    format: 'jwk',
  });

function runTool(args) {
  const result = spawnSync(tool, args, { encoding: 'utf8' });
  return { status: result.status, output: `${result.stdout}${result.stderr}` };
}

// A feed folder signed here: latest.json and files/<sha256>.exe.
function writeFeed(folder, executable, release, privateKey, message) {
  fs.mkdirSync(path.join(folder, 'files'), { recursive: true });
  fs.copyFileSync(executable, path.join(folder, 'files', `${release.sha256}.exe`));
  const data = Buffer.from(JSON.stringify(release), 'utf8');
  const signature = crypto.sign(null, message(data), privateKey);
  const manifest = { data: data.toString('base64'), signature: signature.toString('base64') };
  fs.writeFileSync(path.join(folder, 'latest.json'), JSON.stringify(manifest));
}

try {
  execFileSync(writeImages, [work]);
  const client = path.join(work, 'client-1.exe');
  const seed = path.join(work, 'client-2.exe');
  const clientBytes = fs.readFileSync(client);

  // 1. Signed here, decoded by the launcher's rules.
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const rawPublic = fromBase64Url(publicKey.export({ format: 'jwk' }).x);
  const config = path.join(work, 'config.json');
  const made = runTool(['config', '--feed', 'https://feed.example.test/qolu/', '--public-key',
    rawPublic.toString('base64'), '--seed', seed, '--revision', '26', '--version', '1.0.0-native.26',
    '--out', config]);
  expect(made.status === 0, `config: ${made.output}`);
  const release = {
    product: 'com.zeplorin.qolutolvo.basic',
    platform: 'windows-amd64',
    channel: 'stable',
    revision: 27,
    version: '1.1.0-native.27',
    size: clientBytes.length,
    sha256: sha256(clientBytes),
  };
  const good = path.join(work, 'signed-here');
  writeFeed(good, client, release, privateKey, (data) => Buffer.concat([context, data]));
  const accepted = runTool(['check', '--feed-dir', good, '--config', config]);
  expect(accepted.status === 0 && accepted.output.includes('stage revision 27'),
    `check of the feed signed here: ${accepted.output}`);

  // The same check must refuse what the document rules out, or it proves nothing.
  const controls = {
    'without the zero byte': (data) => Buffer.concat([context.subarray(0, 29), data]),
    'without the context': (data) => data,
  };
  for (const [name, message] of Object.entries(controls)) {
    const folder = path.join(work, name.replace(/ /g, '-'));
    writeFeed(folder, client, release, privateKey, message);
    const refused = runTool(['check', '--feed-dir', folder, '--config', config]);
    expect(refused.status === 1 && refused.output.includes('发布签名未通过验证'),
      `check of a feed signed ${name}: ${refused.output}`);
  }

  // 2. Written by the publisher tool, verified here.
  const key = path.join(work, 'release.key');
  const keygen = runTool(['keygen', '--private', key]);
  expect(keygen.status === 0, `keygen: ${keygen.output}`);
  const toolPublic = Buffer.from(keygen.output.trim(), 'base64');
  expect(toolPublic.length === 32, 'keygen printed a 32-byte public key');
  const feed = path.join(work, 'published');
  const published = runTool(['publish', '--key', key, '--feed-dir', feed, '--client', client,
    '--revision', '27', '--version', '1.1.0-native.27']);
  expect(published.status === 0, `publish: ${published.output}`);

  const manifestText = fs.readFileSync(path.join(feed, 'latest.json'));
  expect(manifestText.length <= 16384, 'latest.json is at most 16,384 bytes');
  expect(manifestText[0] !== 0xef, 'latest.json has no byte-order mark');
  const manifest = JSON.parse(manifestText.toString('utf8'));
  expect(JSON.stringify(Object.keys(manifest).sort()) === '["data","signature"]',
    `the envelope has exactly data and signature: ${Object.keys(manifest)}`);
  const base64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
  expect(base64.test(manifest.data) && base64.test(manifest.signature), 'both are padded standard base64');
  const data = Buffer.from(manifest.data, 'base64');
  const signature = Buffer.from(manifest.signature, 'base64');
  expect(signature.length === 64, 'the signature is 64 bytes');
  const verifier = publicKeyFromRaw(toolPublic);
  expect(crypto.verify(null, Buffer.concat([context, data]), verifier, signature),
    'the signature verifies over the context and data');
  expect(!crypto.verify(null, data, verifier, signature), 'the signature does not verify over data alone');

  const record = JSON.parse(data.toString('utf8'));
  expect(JSON.stringify(Object.keys(record).sort()) ===
    '["channel","platform","product","revision","sha256","size","version"]', 'the seven release keys');
  expect(record.product === 'com.zeplorin.qolutolvo.basic' && record.platform === 'windows-amd64' &&
    record.channel === 'stable' && record.revision === 27 && record.version === '1.1.0-native.27',
    `the release record: ${data}`);
  expect(record.size === clientBytes.length && record.sha256 === sha256(clientBytes),
    'size and sha256 are those of the client');
  const served = fs.readFileSync(path.join(feed, 'files', `${record.sha256}.exe`));
  expect(served.equals(clientBytes), 'files/<sha256>.exe holds the client');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
