// The share link: the file and the seed in the address's fragment, which no
// browser sends anywhere. #seed=N&file=DATA, DATA being the file's bytes
// compressed with raw DEFLATE (RFC 1951) in unpadded base64url (RFC 4648 §5).
import { fromBase64, toBase64 } from "./file_bytes.js";

async function through(bytes, stream) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

export async function packFile(bytes) {
  const packed = await through(bytes, new CompressionStream("deflate-raw"));
  return toBase64(packed).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export async function unpackFile(text) {
  const base64 = text.replace(/-/g, "+").replace(/_/g, "/");
  const packed = fromBase64(base64 + "=".repeat((4 - (base64.length % 4)) % 4));
  return through(packed, new DecompressionStream("deflate-raw"));
}

// The fragment's fields: {seed, file} where given (seed a number 0-65535).
export function readFragment(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ""));
  const fragment = {};
  const seed = fields.get("seed");
  if (seed !== null && /^\d+$/.test(seed) && Number(seed) < 65536) fragment.seed = Number(seed);
  if (fields.get("file") !== null) fragment.file = fields.get("file");
  return fragment;
}

export function writeFragment({ seed, file }) {
  let hash = `#seed=${seed}`;
  if (file !== undefined) hash += `&file=${file}`;
  return hash;
}
