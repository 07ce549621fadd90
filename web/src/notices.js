// Messages that stay until the author acts, one of each kind.
export function notify(kind, text, actions = []) {
  let item = document.querySelector(`#notices [data-kind="${kind}"]`);
  if (!item) {
    item = Object.assign(document.createElement("li"), { role: "alert" });
    item.dataset.kind = kind;
    document.getElementById("notices").append(item);
  }
  const buttons = [...actions, ["Dismiss", () => {}]].map(([label, act]) => {
    const button = Object.assign(document.createElement("button"), { textContent: label });
    button.onclick = () => {
      unnotify(kind);
      act();
    };
    return button;
  });
  item.replaceChildren(Object.assign(document.createElement("span"), { className: "text", textContent: text }), ...buttons);
}

// Takes a kind's message away.
export function unnotify(kind) {
  document.querySelector(`#notices [data-kind="${kind}"]`)?.remove();
}
