// The share link: the file and the seed in the address's fragment, which no
// browser sends anywhere. #seed=N&file=DATA, DATA being the file's bytes
// compressed with raw DEFLATE (RFC 1951) in unpadded base64url (RFC 4648 §5).
import { fromBase64, toBase64 } from "./file_bytes.js";

// The largest file a link opens, and the longest link "Share link" makes.
export const MAX_LINK_FILE_BYTES = 16 * 1024 * 1024;
export const MAX_LINK_LENGTH = 64 * 1024;

async function through(bytes, stream, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      reader.cancel();
      throw new Error(`it unpacks to more than ${limit} bytes, the most a link opens`);
    }
    parts.push(value);
  }
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

export async function packFile(bytes) {
  const packed = await through(bytes, new CompressionStream("deflate-raw"), Infinity);
  return toBase64(packed).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// The file's bytes of DATA; a fault says what is wrong with it.
export async function unpackFile(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error("it is not base64url");
  const base64 = text.replace(/-/g, "+").replace(/_/g, "/");
  const packed = fromBase64(base64 + "=".repeat((4 - (base64.length % 4)) % 4));
  try {
    return await through(packed, new DecompressionStream("deflate-raw"), MAX_LINK_FILE_BYTES);
  } catch (error) {
    if (error.message.startsWith("it unpacks")) throw error;
    throw new Error("it is not a raw DEFLATE stream");
  }
}

// The fragment's fields: {seed, file} where given (seed a number 0-65535),
// and a problem when its seed is not one.
export function readFragment(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ""));
  const fragment = {};
  const seed = fields.get("seed");
  if (seed !== null && /^\d+$/.test(seed) && Number(seed) < 65536) {
    fragment.seed = Number(seed);
  } else if (seed !== null) {
    fragment.problem = `seed "${seed.slice(0, 40)}" is not a number from 0 to 65535`;
  }
  if (fields.get("file") !== null) fragment.file = fields.get("file");
  return fragment;
}

export function writeFragment({ seed, file }) {
  let hash = `#seed=${seed}`;
  if (file !== undefined) hash += `&file=${file}`;
  return hash;
}
