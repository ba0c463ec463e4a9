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

interface PictureProps {
  url: string;
  title: string;
  alt: string;
}

export function DocumentImage({ url, title, alt }: PictureProps) {
  if (!isLoadablePicture(url)) {
    return (
      <span className="remote-image-placeholder" title={url}>
        [{alt || "image"}]
      </span>
    );
  }
  return <img className="document-image" src={url} alt={alt} title={title || undefined} />;
}
