// The page's elements: one made with its class and text, and a sentence of
// RudidiWords' parts put into an element, each file name in a <bdi> of its
// own, isolated from the text around it and shown by RudidiNames.
//
// A classic script: it defines RudidiDom, and needs RudidiNames, loaded
// before it.
"use strict";

var RudidiDom = (function () {
  function element(name, className, text) {
    var node = document.createElement(name);
    if (className) {
      node.className = className;
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    return node;
  }

  function nameNode(name) {
    return element("bdi", "name", RudidiNames.visibleName(name));
  }

  // Fills `node` with `parts`: strings, and { name } for a file name.
  function fill(node, parts) {
    node.textContent = "";
    parts.forEach(function (part) {
      node.appendChild(typeof part === "string" ? document.createTextNode(part)
        : nameNode(part.name));
    });
    return node;
  }

  return { element: element, fill: fill };
})();
