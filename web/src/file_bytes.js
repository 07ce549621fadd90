// A data file's bytes beside the text the editor holds of them: the text is
// exact when the bytes are UTF-8; its separator is the line end that a line
// break made in the editor takes, the one most of the file's lines end in.
const encoder = new TextEncoder();

// The editor's view of bytes: {text, separator, editable, reason}.
export function readBytes(bytes) {
  let text;
  try {
    text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    const at = firstInvalidByte(bytes);
    return {
      text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes),
      separator: "\n",
      editable: false,
      reason: `byte ${at} (0x${bytes[at].toString(16).padStart(2, "0")}) is not UTF-8 text, so the editor cannot hold the file's bytes`,
    };
  }
  const crlf = (text.match(/\r\n/g) || []).length;
  const lf = (text.match(/\n/g) || []).length - crlf;
  const separator = crlf > lf ? "\r\n" : "\n";
  return { text, separator, editable: true, reason: "" };
}

// The file's bytes of the editor's text, each line with its own end.
export function textBytes(text) {
  return encoder.encode(text);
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
