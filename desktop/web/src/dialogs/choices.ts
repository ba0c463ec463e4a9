// Fixed choices and texts of the dialogs.

/** The citation styles offered for DOCX saving; the empty value turns citations off. */
export const citationStyles: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "None" },
  { value: "apa", label: "APA (7th edition)" },
  { value: "ieee", label: "IEEE" },
  { value: "modern-language-association", label: "MLA (9th edition)" },
  { value: "vancouver", label: "Vancouver" },
  { value: "harvard-cite-them-right", label: "Harvard" },
  { value: "american-chemical-society", label: "ACS" },
  { value: "american-medical-association", label: "AMA" },
  { value: "iso-690-author-date", label: "ISO 690 (author-date)" },
];

/** Friendly texts by error category; other categories show the error's own message. */
export const errorMessages: Readonly<Record<string, string>> = {
  "file-locked": "The file is in use by another program. Close it and try again.",
  "file-not-found": "The file could not be found. It may have been moved or deleted.",
  "permission-denied": "Penloft does not have permission to access the file.",
  "invalid-docx-format": "The Word document appears to be corrupted or is in an unsupported format.",
  "invalid-markdown-format": "The file does not appear to be a valid Markdown file.",
};

export function friendlyErrorText(category: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(errorMessages, category) ? errorMessages[category] : undefined;
}
