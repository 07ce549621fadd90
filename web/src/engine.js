// The WebAssembly module's calls over bytes: the program's run, the
// checker's JSON report, its phrase listings, where a run's phrases come
// from, and one message to the language server session.
import createTalkmill from "talkmill-module";

const decoder = new TextDecoder();
const encoder = new TextEncoder();
// Where the server puts a text given apart: in a didOpen, or a didChange.
const TEXT_OPENED = 1;
const TEXT_CHANGED = 2;

// Splits what the server wrote, Content-Length framed, into message bodies.
function unframe(bytes) {
  const bodies = [];
  let at = 0;
  while (at < bytes.length) {
    const head = decoder.decode(bytes.subarray(at, Math.min(bytes.length, at + 64)));
    const match = /^Content-Length: (\d+)\r\n\r\n/.exec(head);
    if (!match) break;
    const start = at + match[0].length;
    const end = start + Number(match[1]);
    bodies.push(decoder.decode(bytes.subarray(start, end)));
    at = end;
  }
  return bodies;
}

// Starts the module, compiled (a WebAssembly.Module) or as its bytes; resolves to its calls.
export async function startEngine(wasm) {
  const compiled = wasm instanceof WebAssembly.Module;
  const module = await createTalkmill({
    ...(compiled
      ? {
          instantiateWasm: (imports, started) => {
            WebAssembly.instantiate(wasm, imports).then((instance) => started(instance, wasm));
            return {};
          },
        }
      : { wasmBinary: wasm }),
    print: () => {},
    printErr: () => {},
  });
  const put = (bytes) => {
    const at = module._talkmill_input(bytes.length);
    module.HEAPU8.set(bytes, at);
  };
  const take = (at, size) => module.HEAPU8.slice(at, at + (size >>> 0));
  const output = () => take(module._talkmill_output(), module._talkmill_output_size());
  return {
    // The program's run of the data file bytes with seed: stdout, stderr, status.
    run(bytes, seed) {
      put(bytes);
      const status = module._talkmill_run(seed);
      const err = take(module._talkmill_run_error(), module._talkmill_run_error_size());
      return { status, out: output(), err };
    },
    // The checker's object for the file, as its --format=json document holds
    // it, its notes' commands naming the file name.
    check(bytes, now, stats, name = "talkmill.dat") {
      const named = encoder.encode(name);
      const at = module._talkmill_name(named.length);
      module.HEAPU8.set(named, at);
      put(bytes);
      module._talkmill_check(now, stats ? 1 : 0);
      return decoder.decode(output());
    },
    // What the checker's --format=json writes with --sample=COUNT (a count)
    // or --phrases=LINE (none): its standard output, its standard error (its
    // bytes, which name the file's) and its exit status.
    phrases(bytes, now, count, line) {
      put(bytes);
      const status = module._talkmill_phrases(now, count, line);
      const err = take(module._talkmill_run_error(), module._talkmill_run_error_size());
      return { status, json: decoder.decode(output()), err };
    },
    // What the checker's --explain=SEED --format=json writes: its standard
    // output, its standard error (bytes) and its exit status.
    explain(bytes, seed) {
      put(bytes);
      const status = module._talkmill_explain(seed);
      const err = take(module._talkmill_run_error(), module._talkmill_run_error_size());
      return { status, json: decoder.decode(output()), err };
    },
    // The server's answers to one message body; apart, when given, holds
    // the text (or the bytes) of the document it opens or changes whole,
    // left empty in it.
    lsp(body, apart) {
      if (apart) {
        const text = apart.bytes ?? encoder.encode(apart.text);
        const at = module._talkmill_lsp_text(text.length);
        module.HEAPU8.set(text, at);
      }
      put(encoder.encode(body));
      module._talkmill_lsp(apart ? (apart.opened ? TEXT_OPENED : TEXT_CHANGED) : 0);
      return unframe(output());
    },
  };
}
