// A data file's bytes beside the text the editor holds of them: the text is
// exact when the bytes are UTF-8, or read in an 8-bit code page; its
// separator is the line end that a line break made in the editor takes, the
// one most of the file's lines end in.
import { UTF8, decodeIn, encodeIn } from "./code_pages.js";

const encoder = new TextEncoder();
const lossy = new TextDecoder();

// The editor's view of bytes read in the code page: {text, separator, page,
// editable, reason}. Bytes that are not UTF-8 are shown, read only, as UTF-8.
export function readBytes(bytes, page = UTF8) {
  let text;
  if (page !== UTF8) {
    text = decodeIn(bytes, page);
  } else {
    try {
      text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
    } catch {
      const at = firstInvalidByte(bytes);
      return {
        text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes),
        separator: "\n",
        page,
        editable: false,
        reason: `byte ${at} (0x${bytes[at].toString(16).padStart(2, "0")}) is not UTF-8 text, so the editor cannot hold the file's bytes`,
      };
    }
  }
  const crlf = (text.match(/\r\n/g) || []).length;
  const lf = (text.match(/\n/g) || []).length - crlf;
  const separator = crlf > lf ? "\r\n" : "\n";
  return { text, separator, page, editable: true, reason: "" };
}

// The file's bytes of the editor's text in the code page, each line with its
// own end. The editor lets in no character the page has no byte for.
export function textBytes(text, page = UTF8) {
  if (page === UTF8) return encoder.encode(text);
  const { bytes, missing } = encodeIn(text, page);
  if (missing !== undefined) throw new Error(`${JSON.stringify(missing)} has no byte in ${page}`);
  return bytes;
}

// The text of bytes the module wrote, in the code page (UTF-8 shown lossily).
export const bytesText = (bytes, page = UTF8) => (page === UTF8 ? lossy.decode(bytes) : decodeIn(bytes, page));

// The text of a field of the checker's JSON in the code page: its bytes are
// those in `key_base64` when it has them, else the field's UTF-8.
export function fieldText(object, key, page = UTF8) {
  const exact = object[`${key}_base64`];
  if (page === UTF8 || object[key] === undefined || object[key] === null) return object[key];
  return decodeIn(exact !== undefined ? fromBase64(exact) : encoder.encode(object[key]), page);
}

// The bytes of a field of the checker's JSON, as base64.
export function fieldBase64(object, key) {
  return object[`${key}_base64`] ?? toBase64(encoder.encode(object[key]));
}

// Where the first byte that is not part of UTF-8 text stands.
function firstInvalidByte(bytes) {
  const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  for (let i = 0; i < bytes.length; ) {
    const lead = bytes[i];
    const size = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
    try {
      if (size === 0) return i;
      decoder.decode(bytes.subarray(i, i + size));
    } catch {
      return i;
    }
    i += size;
  }
  return 0;
}

// Bytes as base64, and back.
export function toBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A short fingerprint of bytes (32-bit FNV-1a, 8 hex digits), for scripts that
// tell which file the run pane shows; worked out once for each array.
const fingerprints = new WeakMap();
export function fingerprint(bytes) {
  let known = fingerprints.get(bytes);
  if (known === undefined) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) hash = Math.imul(hash ^ bytes[i], 0x01000193);
    known = (hash >>> 0).toString(16).padStart(8, "0");
    fingerprints.set(bytes, known);
  }
  return known;
}
