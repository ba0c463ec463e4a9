// The failure of an action: the friendly text of its category, else its own
// message, and under it what failed when the failure says so; "Report
// Error" for failures without a friendly text.
import { openUrl } from "../bridge";
import type { ErrorValue } from "../app/errors";
import { errorReportUrl } from "../config";
import { friendlyErrorText } from "./choices";
import { backdropProps, errorDialogLayer, useEscapeKey } from "./escape";

interface Props {
  error: ErrorValue | null;
  onClose: () => void;
}

/** The report page's address with the query message={message}&version=desktop. */
export function errorReportLink(base: string, message: string): string {
  const query = new URLSearchParams([
    ["message", message],
    ["version", "desktop"],
  ]).toString();
  return base + (base.includes("?") ? "&" : "?") + query;
}

export function ErrorDialog({ error, onClose }: Props) {
  useEscapeKey(error !== null, onClose, errorDialogLayer);
  if (!error) {
    return null;
  }
  const friendly = friendlyErrorText(error.category);
  const reportBase = errorReportUrl();
  const report = () => {
    openUrl(errorReportLink(reportBase, error.message)).catch((failure) =>
      console.error("Failed to open the error-report page:", failure),
    );
  };
  return (
    <div {...backdropProps("error-dialog-backdrop", onClose)}>
      <div className="error-dialog" role="alertdialog" aria-modal="true" aria-labelledby="error-dialog-title" aria-describedby="error-dialog-text">
        <div className="error-dialog-header">
          <h2 id="error-dialog-title" className="error-dialog-title">
            Penloft
          </h2>
        </div>
        <div className="error-dialog-content">
          <p id="error-dialog-text" className="error-dialog-text">
            {friendly ?? error.message}
          </p>
          {error.reason && <p className="error-dialog-reason">{error.reason}</p>}
        </div>
        <div className="error-dialog-footer">
          {friendly === undefined && reportBase !== "" && (
            <button type="button" className="dialog-btn dialog-btn-secondary" onClick={report}>
              Report Error
            </button>
          )}
          <button type="button" className="dialog-btn error-dialog-ok" onClick={onClose} autoFocus>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}
