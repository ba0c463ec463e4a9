// Pictures of the document. Only data: URIs and the page's own files are
// loaded; a web address (and any other place) is drawn as a placeholder and
// never fetched. A picture the document names by reference is drawn from
// the document's pictures, each held once however often it is drawn.
import { picturesLimit, type Pictures } from "./shown";

/** The text of the placeholder of a picture the program left out. */
export const leftOutTitle = `Not shown: this document's pictures together pass ${picturesLimit}`;

/** True when the picture may be loaded: a data: URI or a file of the page's own origin. */
export function isLoadablePicture(url: string, base: string = document.baseURI): boolean {
  if (url.startsWith("http://") || url.startsWith("https://")) {
    return false;
  }
  if (/^data:/i.test(url)) {
    return true;
  }
  let resolved: URL;
  let page: URL;
  try {
    resolved = new URL(url, base);
    page = new URL(base);
  } catch {
    return false;
  }
  return resolved.protocol === page.protocol && resolved.host === page.host && page.host !== "";
}

function placeholder(className: string, title: string, alt: string): HTMLElement {
  const node = document.createElement("span");
  node.className = className;
  node.title = title;
  node.textContent = `[${alt || "image"}]`;
  return node;
}

/**
 * An image of class "document-image"; a "[alt]" placeholder with the URL as
 * tooltip for a picture that is not loaded, or one of class
 * "omitted-image-placeholder" for a picture the program left out.
 */
export function renderPicture(url: string, title: string, alt: string, pictures: Pictures): HTMLElement {
  const held = pictures.get(url);
  if (held === null) {
    return placeholder("omitted-image-placeholder", leftOutTitle, alt);
  }
  const source = held ?? url;
  if (!isLoadablePicture(source)) {
    return placeholder("remote-image-placeholder", url, alt);
  }
  const img = document.createElement("img");
  img.className = "document-image";
  img.src = source;
  img.alt = alt;
  if (title) {
    img.title = title;
  }
  return img;
}
