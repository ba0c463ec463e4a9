// The document tree in its JSON object form, as the program sends it. Only
// the outer shape is typed: the preview reads node contents by position.

export interface PandocNode {
  t: string;
  c?: unknown;
}

export type Inline = PandocNode;
export type Block = PandocNode;

/** id, classes and key-value pairs. */
export type Attr = [string, string[], [string, string][]];

/** URL and title. */
export type Target = [string, string];

export interface PandocDocument {
  "pandoc-api-version"?: number[];
  meta?: Record<string, unknown>;
  blocks: Block[];
}
