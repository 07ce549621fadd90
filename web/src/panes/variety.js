// The variety figures of the checker's --stats as a table and a small chart:
// how the templates share the prints, and the words that no run prints.
const SVG = "http://www.w3.org/2000/svg";

function element(tag, fields = {}, ...children) {
  const made = Object.assign(document.createElement(tag), fields);
  made.append(...children);
  return made;
}

function row(label, value) {
  return element("tr", {}, element("th", { textContent: label }), element("td", { textContent: value }));
}

// Bars of each template's share of all prints, one a row, labelled by line.
function templateChart(templates) {
  const total = templates.reduce((sum, template) => sum + template.prints, 0) || 1;
  const shown = templates.slice(0, 40);
  const most = Math.max(...shown.map((template) => template.prints), 1);
  const height = 14;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", `0 0 300 ${shown.length * height}`);
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", "each template's share of the printed phrases");
  shown.forEach((template, index) => {
    const share = template.prints / total;
    const label = document.createElementNS(SVG, "text");
    label.setAttribute("x", "0");
    label.setAttribute("y", String(index * height + 11));
    label.textContent = `line ${template.line}`;
    const bar = document.createElementNS(SVG, "rect");
    bar.setAttribute("x", "70");
    bar.setAttribute("y", String(index * height + 2));
    bar.setAttribute("height", String(height - 4));
    bar.setAttribute("width", String(Math.max((template.prints / most) * 180, 0.5)));
    const title = document.createElementNS(SVG, "title");
    title.textContent = `phrase ${template.phrase}: ${(share * 100).toFixed(1)}% of prints, in ${template.runs} runs`;
    bar.append(title);
    const value = document.createElementNS(SVG, "text");
    value.setAttribute("x", "255");
    value.setAttribute("y", String(index * height + 11));
    value.textContent = `${(share * 100).toFixed(1)}%`;
    svg.append(label, bar, value);
  });
  return svg;
}

export function showVariety(container, checked) {
  const stats = checked.stats;
  if (!stats) {
    container.replaceChildren(element("p", { textContent: "No figures: the file does not load." }));
    return;
  }
  const unprinted = new Map();
  for (const word of stats.words) {
    if (word.prints === 0) unprinted.set(word.class, (unprinted.get(word.class) || 0) + 1);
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
    templateChart(stats.templates),
  );
}
