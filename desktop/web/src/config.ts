// Values fixed when the front end is built.

/**
 * The error-report page that "Report Error" opens, from the build's
 * VITE_ERROR_REPORT_URL; empty by default, which leaves the button out.
 */
export function errorReportUrl(): string {
  return (import.meta.env.VITE_ERROR_REPORT_URL ?? "").trim();
}
