// The findings: the checker's over the file's bytes, the runs that fail, and
// the first failing seed, each seed a button that selects its run.
import { fieldText, fingerprint } from "../file_bytes.js";
import { SEED_COUNT } from "../file_state.js";
import { timings } from "../timings.js";
import { byId, element } from "./dom.js";

// Shows the check of the bytes, its texts read in the code page: {json,
// failure}; `onSeed(seed)` selects a run.
export function showCheck(result, bytes, page, onSeed) {
  const checked = JSON.parse(result.json);
  const findings = byId("findings");
  const notes = byId("notes");
  findings.replaceChildren();
  notes.replaceChildren();
  findings.dataset.file = fingerprint(bytes);
  const first = byId("first-failing");
  if (!checked) {
    findings.append(element("li", result.failure || "the file could not be checked"));
    byId("findings-summary").textContent = "";
    first.hidden = true;
    return;
  }
  for (const finding of checked.findings) {
    const item = document.createElement("li");
    item.textContent = `${finding.line}: ${finding.severity}: ${fieldText(finding, "message", page)}`;
    item.className = finding.severity;
    findings.append(item);
  }
  const nowSeed = Math.floor(Date.now() / 1000) % SEED_COUNT;
  let nearest = null;
  for (const failure of checked.runs.failures) {
    const item = document.createElement("li");
    const button = Object.assign(document.createElement("button"), { textContent: `seed ${failure.next.seed}` });
    button.onclick = () => onSeed(failure.next.seed);
    item.append(`${failure.line}: note: ${fieldText(failure, "note", page)} `, button);
    notes.append(item);
    const wait = (failure.next.seed - nowSeed + SEED_COUNT) % SEED_COUNT;
    if (nearest === null || wait < nearest.wait) nearest = { wait, seed: failure.next.seed };
  }
  first.hidden = nearest === null;
  if (nearest) {
    first.textContent = `First failing seed: ${nearest.seed} (${checked.runs.failing} of ${SEED_COUNT} runs fail)`;
    first.onclick = () => onSeed(nearest.seed);
  }
  byId("findings-summary").textContent =
    `${checked.errors} error${checked.errors === 1 ? "" : "s"}, ${checked.warnings} warning${checked.warnings === 1 ? "" : "s"}; ` +
    `${checked.runs.failing} of ${SEED_COUNT} runs fail`;
  timings.checks.push(result.ms);
  timings.lastCheck = performance.now();
  timings.firstFindings ??= timings.lastCheck;
}
