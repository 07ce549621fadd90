// Builds the playground's site from the page's sources and the WebAssembly
// modules: SITE/index.html with playground.js, playground.css, worker.js with
// talkmill.wasm, and worker-simd.js with talkmill-simd.wasm, the module built
// with 128-bit lanes, which the page starts instead where the browser has
// them; and SITE/playground.html, the same page in one file that works opened
// from disk.
// Usage: node build.mjs MODULE_DIR SITE_DIR
import { build } from "esbuild";
import { mkdirSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { createHash } from "node:crypto";

const [moduleDir, siteDir] = process.argv.slice(2).map((path) => resolve(path));
if (!moduleDir || !siteDir) {
  console.error("usage: node build.mjs MODULE_DIR SITE_DIR");
  process.exit(2);
}
const here = new URL(".", import.meta.url).pathname;
mkdirSync(siteDir, { recursive: true });

const common = {
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2022",
  write: false,
  logLevel: "warning",
  alias: { "talkmill-module": join(moduleDir, "talkmill.js") },
  loader: { ".dat": "binary" },
  legalComments: "none",
};
// Each module's worker holds its own factory: their minified names differ.
const moduleOf = (name) => ({ alias: { "talkmill-module": join(moduleDir, `${name}.js`) } });
const built = await Promise.all(
  [
    ["start.js", {}],
    ["main.js", {}],
    ["worker.js", moduleOf("talkmill")],
    ["worker.js", moduleOf("talkmill-simd")],
  ].map(([name, more]) => build({ ...common, ...more, entryPoints: [join(here, "src", name)] })),
);
// Warnings are errors here as in the module's build.
if (built.some((one) => one.warnings.length > 0)) process.exit(1);
const [startScript, pageScript, workerScript, workerSimdScript] = built.map((one) => one.outputFiles[0].text);
const style = readFileSync(join(here, "src/style.css"), "utf8");
const html = readFileSync(join(here, "index.html"), "utf8");
const wasm = readFileSync(join(moduleDir, "talkmill.wasm"));
const wasmSimd = readFileSync(join(moduleDir, "talkmill-simd.wasm"));

// Nothing but the page's own files: the policy allows no other address.
const policy = (sources) =>
  `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; ${sources}; style-src 'self' 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'">`;
const page_html = (head, first, last) =>
  html
    .replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, () => head)
    .replace("<!--STYLE-->", "")
    .replace("<!--START-->", () => first)
    .replace("<!--SCRIPT-->", () => last);

writeFileSync(join(siteDir, "start.js"), startScript);
writeFileSync(join(siteDir, "playground.js"), pageScript);
writeFileSync(join(siteDir, "worker.js"), workerScript);
writeFileSync(join(siteDir, "worker-simd.js"), workerSimdScript);
writeFileSync(join(siteDir, "playground.css"), style);
copyFileSync(join(moduleDir, "talkmill.wasm"), join(siteDir, "talkmill.wasm"));
copyFileSync(join(moduleDir, "talkmill-simd.wasm"), join(siteDir, "talkmill-simd.wasm"));
writeFileSync(
  join(siteDir, "index.html"),
  page_html(
    policy("script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; connect-src 'self'") +
      '\n<link rel="stylesheet" href="playground.css">',
    '<script src="start.js"></script>',
    '<script src="playground.js"></script>',
  ),
);

// The one-file page: both workers and both modules inline, as base64. The
// policy names each inline script by its hash, so that no other runs, nor
// any handler in an attribute.
const inline = (script) => script.replace(/<\/script/gi, "<\\/script");
const embedded = JSON.stringify({
  worker: Buffer.from(workerScript).toString("base64"),
  wasm: wasm.toString("base64"),
  workerSimd: Buffer.from(workerSimdScript).toString("base64"),
  wasmSimd: wasmSimd.toString("base64"),
});
const scripts = [`window.TALKMILL_EMBEDDED = ${embedded};`, inline(startScript), inline(pageScript)];
const hashes = scripts.map((script) => `'sha256-${createHash("sha256").update(script).digest("base64")}'`);
writeFileSync(
  join(siteDir, "playground.html"),
  page_html(
    policy(`script-src ${hashes.join(" ")} 'wasm-unsafe-eval' blob:; worker-src blob:; connect-src 'none'`) +
      `\n<style>${style}</style>`,
    `<script>${scripts[0]}</script>\n<script>${scripts[1]}</script>`,
    `<script>${scripts[2]}</script>`,
  ),
);
