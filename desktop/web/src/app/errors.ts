// The error value the error dialog shows, made from whatever a failed call
// rejected with.

export interface ErrorValue {
  message: string;
  category: string;
}

/**
 * A {message, category} object keeps its texts (the fallback or "unknown"
 * for one that is not text); any other value becomes its text, or the
 * fallback when it is empty or absent, with the category "unknown".
 */
export function normalizeError(value: unknown, fallback: string): ErrorValue {
  if (typeof value === "object" && value !== null && "message" in value && "category" in value) {
    const { message, category } = value as { message: unknown; category: unknown };
    return {
      message: typeof message === "string" ? message : fallback,
      category: typeof category === "string" ? category : "unknown",
    };
  }
  return { message: value ? String(value) : fallback, category: "unknown" };
}
