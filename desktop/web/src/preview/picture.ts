// Pictures of the document. Only data: URIs and the page's own files are
// loaded; a web address (and any other place) is drawn as a placeholder and
// never fetched.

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

/** An image of class "document-image", or a "[alt]" placeholder with the URL as tooltip. */
export function renderPicture(url: string, title: string, alt: string): HTMLElement {
  if (!isLoadablePicture(url)) {
    const placeholder = document.createElement("span");
    placeholder.className = "remote-image-placeholder";
    placeholder.title = url;
    placeholder.textContent = `[${alt || "image"}]`;
    return placeholder;
  }
  const img = document.createElement("img");
  img.className = "document-image";
  img.src = url;
  img.alt = alt;
  if (title) {
    img.title = title;
  }
  return img;
}
