// Links: the address's fragment of the seed and the file, made by "Share
// link" and followed when the page opens one.
import example from "../../examples/talkmill.dat";
import { clearFileFromLink, file, sameBytes, work } from "./file_state.js";
import { notify } from "./notices.js";
import { MAX_LINK_LENGTH, packFile, readFragment, unpackFile, writeFragment } from "./share.js";

// The link of the file and the seed: in the field, and on the clipboard
// when the browser lets the page write there; one too long is not made.
export async function shareLink() {
  const hash = writeFragment({ seed: work.seed, file: await packFile(file.bytes) });
  const address = location.href.replace(/#.*$/, "") + hash;
  if (address.length > MAX_LINK_LENGTH) {
    notify("share", `The link would be ${address.length} characters long, more than the ${MAX_LINK_LENGTH} a link may be: save the file and send it instead.`);
    return;
  }
  history.replaceState(null, "", hash);
  const link = document.getElementById("share-link");
  link.value = address;
  link.hidden = false;
  link.select();
  let copied = true;
  try {
    await navigator.clipboard.writeText(address);
  } catch {
    copied = false;
  }
  const said = copied ? "The link is copied to the clipboard." : "The browser would not let the page copy the link: copy it from the field.";
  const local = location.protocol === "file:"
    ? " This page was opened from a file on this computer, so the link opens nothing elsewhere: a friend needs the page served from a web server."
    : "";
  notify("share", said + local);
}

// A link's seed and file, given to `seedChanged(seed)` and `open(bytes)`.
// Its file replaces no work of the author's unasked: the text shown is
// kept, and the link's file is one click (and one undo) away.
export async function followLink(hash, { seedChanged, open }) {
  const fragment = readFragment(hash);
  if (fragment.problem) notify("link", `This link's ${fragment.problem}; your text and seed are as they were.`);
  if (fragment.seed !== undefined && fragment.seed !== work.seed) seedChanged(fragment.seed);
  if (fragment.file === undefined) return;
  let bytes;
  try {
    bytes = await unpackFile(fragment.file);
  } catch (error) {
    notify("link", `This link's file could not be read (${error.message}); your text is as it was.`);
    clearFileFromLink();
    return;
  }
  if (sameBytes(bytes, file.bytes)) return;
  const opened = () => {
    open(bytes);
    notify("link", "The link's file is open; Undo (Ctrl+Z) brings back the text before it.");
  };
  if (sameBytes(file.bytes, example) || file.bytes.length === 0) {
    opened();
  } else {
    notify("link", `This link holds a file of ${bytes.length} bytes; your own text is shown.`, [
      ["Open the link's file", opened],
      ["Keep my text", clearFileFromLink],
    ]);
  }
}
