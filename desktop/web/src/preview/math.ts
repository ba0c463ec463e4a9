// TeX math typeset with KaTeX. KaTeX builds the formula as DOM nodes whose
// styles are set through the style object, which the page's content security
// policy allows (it forbids inline style attributes, and so KaTeX's HTML
// text). Trust is off: \href, \includegraphics, \htmlStyle and the like are
// drawn as unsupported commands, never as links, pictures or styles.
import katex from "katex";

function textElement(className: string, text: string): HTMLElement {
  const element = document.createElement("span");
  element.className = className;
  element.textContent = text;
  return element;
}

/**
 * The typeset formula, inside an element of class "math-display" (a block)
 * or "math-inline". A parse error is drawn inline as KaTeX draws it (the TeX
 * in an element of class "katex-error" with the error as tooltip), made here
 * because KaTeX colours it through a style attribute; when KaTeX raises
 * anything else, an element of class "math-error" holds the TeX as plain text.
 */
export function renderMath(tex: string, displayMode: boolean): HTMLElement {
  const host = document.createElement("span");
  host.className = displayMode ? "math-display" : "math-inline";
  try {
    katex.render(tex, host, { displayMode, throwOnError: true, trust: false, strict: "ignore" });
  } catch (error) {
    if (error instanceof katex.ParseError) {
      const drawn = textElement("katex-error", tex);
      drawn.title = error.toString();
      host.replaceChildren(drawn);
    } else {
      host.replaceChildren(textElement("math-error", String(tex)));
    }
  }
  return host;
}
