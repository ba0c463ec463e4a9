// The error value the error dialog shows, made from whatever a failed call
// rejected with.

export interface ErrorValue {
  message: string;
  category: string;
  /** What failed, shown under a message that does not say it. */
  reason?: string;
}

/**
 * A {message, category} object keeps its texts (the fallback or "unknown"
 * for one that is not text) and its reason when that is a text; any other
 * value becomes its text, or the fallback when it is empty or absent, with
 * the category "unknown".
 */
export function normalizeError(value: unknown, fallback: string): ErrorValue {
  if (typeof value === "object" && value !== null && "message" in value && "category" in value) {
    const { message, category, reason } = value as { message: unknown; category: unknown; reason?: unknown };
    const normal: ErrorValue = {
      message: typeof message === "string" ? message : fallback,
      category: typeof category === "string" ? category : "unknown",
    };
    if (typeof reason === "string" && reason !== "") {
      normal.reason = reason;
    }
    return normal;
  }
  return { message: value ? String(value) : fallback, category: "unknown" };
}
