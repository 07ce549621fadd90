// The 8-bit code pages a file's bytes may be read and written in besides
// UTF-8: a table of the characters of bytes 0x80-0xFF each. Bytes below 0x80
// are ASCII in all of them, 0x00-0x1F and 0x7F too, which DOS drew as
// pictures but a data file holds as line ends, TAB and the end mark 0x1A.
// A byte a page has no character for is U+F700 plus the byte, a character of
// the private use area, which is written back as that byte and nothing else.

export const UTF8 = "utf-8";
const UNMAPPED = 0xf700;

// The table of each 8-bit page by its name, the characters of 0x80 on: past
// its end a byte is the character of its number, as in Latin-1; "\0"
// stands for a byte the page has no character for.
const HIGH_HALVES = {
  cp437:
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0",
  "iso-8859-1": "",
  "windows-1252": "€\0‚ƒ„…†‡ˆ‰Š‹Œ\0Ž\0\0‘’“”•–—˜™š›œ\0žŸ",
};

// The pages the author may choose, by name, with what the page calls them.
export const CODE_PAGES = [
  [UTF8, "UTF-8"],
  ["cp437", "code page 437 (DOS)"],
  ["iso-8859-1", "Latin-1 (ISO-8859-1)"],
  ["windows-1252", "Windows-1252"],
];

// Each page's 256 characters and the byte of each character, made when first used.
const made = new Map();
function tables(page) {
  let known = made.get(page);
  if (known === undefined) {
    const characters = new Array(256);
    const bytes = new Map();
    for (let byte = 0; byte < 256; ++byte) {
      const given = (byte >= 0x80 && HIGH_HALVES[page][byte - 0x80]) || String.fromCharCode(byte);
      characters[byte] = byte >= 0x80 && given === "\0" ? String.fromCharCode(UNMAPPED + byte) : given;
      bytes.set(characters[byte].charCodeAt(0), byte);
    }
    known = { characters, bytes };
    made.set(page, known);
  }
  return known;
}

// Whether the name is a page the playground reads.
export const isCodePage = (page) => page === UTF8 || Object.hasOwn(HIGH_HALVES, page);

// What the page calls the code page of the name.
export const codePageName = (page) => CODE_PAGES.find(([name]) => name === page)?.[1] ?? page;

// The text of bytes in an 8-bit page: one character a byte.
export function decodeIn(bytes, page) {
  const { characters } = tables(page);
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x2000) {
    text += Array.prototype.map.call(bytes.subarray(i, i + 0x2000), (byte) => characters[byte]).join("");
  }
  return text;
}

// The bytes of text in an 8-bit page, or the first character it has no byte
// for: {bytes} or {missing}.
export function encodeIn(text, page) {
  const { bytes } = tables(page);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    const byte = bytes.get(text.charCodeAt(i));
    if (byte === undefined) return { missing: String.fromCodePoint(text.codePointAt(i)) };
    out[i] = byte;
  }
  return { bytes: out };
}

// The first character of text that the 8-bit page has no byte for, or null.
export function missingIn(text, page) {
  const { bytes } = tables(page);
  for (let i = 0; i < text.length; ++i) {
    if (!bytes.has(text.charCodeAt(i))) return String.fromCodePoint(text.codePointAt(i));
  }
  return null;
}

// The byte of a character that stands for one the page has no character
// for, or null for any other.
export function unmappedByte(code) {
  return code > UNMAPPED + 0x7f && code <= UNMAPPED + 0xff ? code - UNMAPPED : null;
}
