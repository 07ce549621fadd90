// The panes' small helpers of the page's elements.
export const byId = (id) => document.getElementById(id);

// An element of the tag holding the text.
export const element = (tag, text) => Object.assign(document.createElement(tag), { textContent: text });
