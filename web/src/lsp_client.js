// The language server, spoken to by CodeMirror's client in a worker. It is
// given the text as the file holds it, each line with its own end, whole at
// each change; its diagnostics come with the quick fixes it offers.
import { ViewPlugin, keymap } from "@codemirror/view";
import { Compartment } from "@codemirror/state";
import { setDiagnostics } from "@codemirror/lint";
import {
  LSPClient,
  LSPPlugin,
  findReferencesKeymap,
  hoverTooltips,
  jumpToDefinitionKeymap,
  renameKeymap,
  serverCompletion,
} from "@codemirror/lsp-client";
import { UTF8, decodeIn, encodeIn } from "./code_pages.js";
import { fileField, followEdit, stateEncoding, stateText } from "./line_ends.js";
import { timings } from "./timings.js";
import { restart, toServer } from "./workers.js";

// The server's name of the document is the file's name as the author
// opened it, which its notes' commands name: no scheme, so no path of its own.
const uriOf = (name) => name;

// The 8-bit code page of the server's session, or null for UTF-8. In one,
// the server is given the file's bytes, counts positions in them (one a
// character of the editor's), and each string of a message both ways is
// the bytes of its text in the page, a byte the character of its number. A
// string the page cannot hold (a file's name) goes as its UTF-8, and is
// known again when it comes back.
let bytePage = null;
const sentAsUtf8 = new Map();
const LATIN1 = "iso-8859-1";

function withStrings(value, change) {
  if (typeof value === "string") return change(value);
  if (Array.isArray(value)) return value.map((item) => withStrings(item, change));
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [change(key), withStrings(item, change)]));
  }
  return value;
}

function toByteString(text) {
  const { bytes } = encodeIn(text, bytePage);
  if (bytes) return decodeIn(bytes, LATIN1);
  const sent = decodeIn(new TextEncoder().encode(text), LATIN1);
  sentAsUtf8.set(sent, text);
  return sent;
}

const fromByteString = (sent) => sentAsUtf8.get(sent) ?? decodeIn(encodeIn(sent, LATIN1).bytes, bytePage);

const lspHandlers = new Set();
const syncedStates = new Map();
const transport = {
  send(body) {
    let apart;
    const did = body.includes('"method":"textDocument/did');
    if (did || bytePage) {
      let message = JSON.parse(body);
      if (did) {
        const { textDocument } = message.params;
        const state = syncedStates.get(`${textDocument.version} ${textDocument.uri}`);
        const opened = message.method === "textDocument/didOpen";
        if (state && (opened || message.method === "textDocument/didChange")) {
          // The text goes beside the message as its bytes, those the panes
          // take too, never written out as JSON, unless it holds a lone
          // surrogate, which the server's JSON refuses (or the browser cannot tell).
          const { bytes, wellFormed } = stateEncoding(state);
          const { page } = state.field(fileField);
          if (page !== UTF8 || wellFormed) apart = { bytes, opened };
          const text = apart ? "" : stateText(state);
          if (opened) textDocument.text = text;
          else message.params.contentChanges = [{ text }];
        }
        while (syncedStates.size > 100) syncedStates.delete(syncedStates.keys().next().value);
      }
      if (bytePage) {
        if (message.method === "initialize") message.params.initializationOptions = { byteStrings: true };
        message = withStrings(message, toByteString);
      }
      body = JSON.stringify(message);
    }
    toServer(body, apart);
  },
  subscribe: (handler) => lspHandlers.add(handler),
  unsubscribe: (handler) => lspHandlers.delete(handler),
};

// Notes the editor's state as the text of the version the client sent last.
export const noteSynced = (state) => {
  const synced = client.workspace.getFile(uriOf(state.field(fileField).name));
  if (synced) syncedStates.set(`${synced.version} ${synced.uri}`, state);
};

// Gives the client a message of the server's.
export function fromServer(body) {
  if (bytePage) body = JSON.stringify(withStrings(JSON.parse(body), fromByteString));
  for (const handler of lspHandlers) handler(body);
}

const toSeverity = (value) => ["error", "error", "warning", "info", "hint"][value ?? 1];

// Diagnostics as they come, each with the quick fixes the server offers for
// it; those of an older text than the editor's are passed over.
function publishDiagnostics(client, params) {
  const document = client.workspace.getFile(params.uri);
  if (!document || (params.version != null && params.version !== document.version)) return false;
  const version = document.version;
  const view = document.getView();
  const plugin = view && LSPPlugin.get(view);
  if (!view || !plugin) return false;
  const synced = plugin.syncedDoc;
  const show = (fixes) =>
    view.dispatch(
      setDiagnostics(
        view.state,
        params.diagnostics.map((item, index) => ({
          from: plugin.unsyncedChanges.mapPos(plugin.fromPosition(item.range.start, synced)),
          to: plugin.unsyncedChanges.mapPos(plugin.fromPosition(item.range.end, synced)),
          severity: toSeverity(item.severity),
          // The server puts its note in the message too.
          message: [
            item.message,
            ...(item.relatedInformation || []).map((note) => note.message).filter((note) => !item.message.includes(note)),
          ].join("\n"),
          actions: (fixes[index] || []).map((action) => ({
            name: action.title,
            apply: (target) => applyEdit(target, action.edit, synced),
          })),
        })),
      ),
    );
  show([]);
  if (params.diagnostics.length > 0) {
    const range = { start: { line: 0, character: 0 }, end: plugin.toPosition(synced.length, synced) };
    client
      .request("textDocument/codeAction", {
        textDocument: { uri: params.uri },
        range,
        context: { diagnostics: params.diagnostics, only: ["quickfix"] },
      })
      .then((actions) => {
        if (version !== client.workspace.getFile(params.uri)?.version) return;
        const key = (item) => JSON.stringify([item.range, item.message]);
        const fixes = params.diagnostics.map((item) =>
          (actions || []).filter((action) => action.edit && (action.diagnostics || []).some((d) => key(d) === key(item))),
        );
        show(fixes);
      })
      .catch(() => {});
  }
  timings.lastDiagnostics = performance.now();
  return true;
}

// Applies a workspace edit of the server's to the editor.
function applyEdit(view, edit, synced) {
  const plugin = LSPPlugin.get(view);
  const edits = (edit.changes && edit.changes[plugin.uri]) || [];
  view.dispatch({
    changes: edits.map((change) => ({
      from: plugin.unsyncedChanges.mapPos(plugin.fromPosition(change.range.start, synced)),
      to: plugin.unsyncedChanges.mapPos(plugin.fromPosition(change.range.end, synced)),
      insert: change.newText,
    })),
    userEvent: "input.fix",
  });
}

// Sends each change to the server at once, so that diagnostics follow every
// keystroke; a file of another name (an undo may bring one back) is the
// server's document of that name.
const server = new Compartment();
// A session in the code page of the state's file, started anew when it is another.
function speakIn(state) {
  const { page } = state.field(fileField);
  const wanted = page === UTF8 ? null : page;
  if (wanted === bytePage) return;
  queueMicrotask(() => {
    if (wanted === bytePage) return;
    bytePage = wanted;
    sentAsUtf8.clear();
    restart("server");
  });
}
const syncAtOnce = ViewPlugin.fromClass(
  class {
    constructor(view) {
      speakIn(view.state);
    }
    update(update) {
      followEdit(update);
      speakIn(update.state);
      const plugin = LSPPlugin.get(update.view);
      if (!plugin) return;
      if (update.docChanged) plugin.client.sync();
      noteSynced(update.state);
      const uri = uriOf(update.state.field(fileField).name);
      if (plugin.uri === uri || this.renaming) return;
      this.renaming = true;
      queueMicrotask(() => {
        this.renaming = false;
        update.view.dispatch({ effects: server.reconfigure(client.plugin(uri, "talkmill")) });
      });
    }
  },
);

const client = new LSPClient({
  rootUri: "file:///",
  timeout: 10000,
  notificationHandlers: { "textDocument/publishDiagnostics": publishDiagnostics },
  extensions: [
    {
      clientCapabilities: {
        textDocument: {
          publishDiagnostics: { versionSupport: true, relatedInformation: true },
          codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ["quickfix"] } } },
        },
      },
    },
  ],
}).connect(transport);

// A new session of the server, after its worker was started again: the
// client gives it the text again.
export function reconnect() {
  client.disconnect();
  client.connect(transport);
}

// The editor's extensions of the server's features, for the file of the name.
export const serverFeatures = (name) => [
  server.of(client.plugin(uriOf(name), "talkmill")),
  serverCompletion(),
  hoverTooltips(),
  keymap.of([...renameKeymap, ...jumpToDefinitionKeymap, ...findReferencesKeymap]),
  syncAtOnce,
];
