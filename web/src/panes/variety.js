// The variety figures of the checker's --stats: a table, each template's
// share of the printed phrases as bars, and the classes whose words are
// printed least evenly.
import { bytesText, fieldText } from "../file_bytes.js";
import { splitLines } from "../line_ends.js";

const SHOWN_TEMPLATES = 40;
const OPENING_WORDS = 4;
const OPENING_LENGTH = 32;

function element(tag, fields = {}, ...children) {
  const made = Object.assign(document.createElement(tag), fields);
  made.append(...children);
  return made;
}

function row(label, value) {
  return element("tr", {}, element("th", { textContent: label }), element("td", { textContent: value }));
}

// The first words of a template's line, without its mark, cut short with an ellipsis.
function openingWords(line) {
  const words = line.replace(/^\?/, "").split(/\s+/).filter((word) => word !== "");
  let opening = words.slice(0, OPENING_WORDS).join(" ");
  if (opening.length > OPENING_LENGTH) opening = opening.slice(0, OPENING_LENGTH - 1).trimEnd();
  return opening + (opening.length < words.join(" ").length ? "…" : "");
}

// A number as C's %.3g writes it.
function threeDigits(value) {
  const exponent = Number(value.toExponential(2).split("e")[1]);
  if (value !== 0 && (exponent < -4 || exponent >= 3)) {
    const [mantissa, power] = value.toExponential(2).split("e");
    const digits = String(Math.abs(exponent)).padStart(2, "0");
    return `${mantissa.replace(/\.?0+$/, "")}e${power[0]}${digits}`;
  }
  const fixed = value.toPrecision(3);
  return fixed.includes(".") ? fixed.replace(/\.?0+$/, "") : fixed;
}

// Each template's share of all prints, one bar a row, labelled by its line
// and opening words; a full bar is 100%, so that shares compare across files.
function templateChart(templates, lines) {
  const total = templates.reduce((sum, template) => sum + template.prints, 0) || 1;
  const shown = templates.slice(0, SHOWN_TEMPLATES);
  const chart = element("ol", { className: "shares" });
  for (const template of shown) {
    const share = template.prints / total;
    const percent = `${(share * 100).toFixed(1)}%`;
    const bar = element("span", { className: "bar" });
    bar.style.width = `${share * 100}%`;
    const item = element(
      "li",
      { title: `phrase ${template.phrase}: ${percent} of prints, in ${template.runs} runs` },
      element("span", { className: "label" }, `line ${template.line} `, element("q", { textContent: openingWords(lines[template.line - 1] ?? "") })),
      element("span", { className: "track" }, bar),
      element("span", { className: "value", textContent: percent }),
    );
    item.dataset.share = String(share);
    chart.append(item);
  }
  const more = templates.length > shown.length ? ` The first ${shown.length} of the ${templates.length} templates are drawn.` : "";
  return element(
    "figure",
    {},
    chart,
    element("figcaption", { textContent: `A full bar is 100% of the printed phrases, so that bars compare across files.${more}` }),
  );
}

// The classes the checker finds printed least evenly, as it words them.
function unevenClasses(classes, page) {
  if (classes.length === 0) return element("p", { className: "note", textContent: "Every class's words are printed evenly." });
  return element(
    "ul",
    { className: "uneven" },
    ...classes.map((spread) =>
      element("li", {
        textContent:
          `${spread.line}: class [${fieldText(spread, "class", page)}]: ${spread.words} words printed ${spread.prints} time${spread.prints === 1 ? "" : "s"}, ` +
          `${spread.fewest} to ${spread.most} each, spread ${threeDigits(spread.spread)}`,
      }),
    ),
  );
}

// Shows the figures of the check of the bytes, read in the code page.
export function showVariety(container, checked, bytes, page) {
  const stats = checked.stats;
  if (!stats) {
    container.replaceChildren(element("p", { textContent: "No figures: the file does not load." }));
    return;
  }
  const unprinted = new Map();
  for (const word of stats.words) {
    if (word.prints !== 0) continue;
    const name = fieldText(word, "class", page);
    unprinted.set(name, (unprinted.get(name) || 0) + 1);
  }
  const length = (output) => (output ? `${output.bytes} bytes (seed ${output.seed})` : "none");
  const table = element(
    "table",
    { className: "figures" },
    row("runs that complete", `${stats.complete_runs} of ${stats.runs}`),
    row("distinct outputs", String(stats.distinct_outputs)),
    row("longest output", length(stats.longest_output)),
    row("shortest output", length(stats.shortest_output)),
    row("templates no run prints", stats.unprinted_templates.length ? stats.unprinted_templates.map((p) => `phrase ${p}`).join(", ") : "none"),
    row(
      "words no run prints",
      unprinted.size ? [...unprinted].map(([name, count]) => `[${name}]: ${count}`).join(", ") : "none",
    ),
  );
  container.replaceChildren(
    table,
    element("h3", { textContent: "Each template's share of the printed phrases" }),
    templateChart(stats.templates, splitLines(bytesText(bytes, page)).lines),
    element("h3", { textContent: "The classes printed least evenly (spread 0: every word as often; 1: one word alone)" }),
    unevenClasses(stats.uneven_classes || [], page),
  );
}
