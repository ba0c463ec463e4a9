// Escape goes to the top dialog: the one on the highest layer (the error
// dialog lies above the others), the newest among equals. Each open dialog
// registers its handler; one document listener calls the top one.
import { useEffect, useRef } from "react";

export const dialogLayer = 1000;
export const errorDialogLayer = 1100;

interface Entry {
  layer: number;
  call: () => void;
}

const entries: Entry[] = [];

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== "Escape" || entries.length === 0) {
    return;
  }
  event.preventDefault();
  let top = entries[0];
  for (const entry of entries) {
    if (entry.layer >= top.layer) {
      top = entry;
    }
  }
  top.call();
}

/** While `active`, Escape calls `onEscape` unless a dialog above it is active too. */
export function useEscapeKey(active: boolean, onEscape: () => void, layer: number = dialogLayer) {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!active) {
      return;
    }
    const entry: Entry = { layer, call: () => latest.current() };
    entries.push(entry);
    if (entries.length === 1) {
      document.addEventListener("keydown", onKeyDown);
    }
    return () => {
      entries.splice(entries.indexOf(entry), 1);
      if (entries.length === 0) {
        document.removeEventListener("keydown", onKeyDown);
      }
    };
  }, [active, layer]);
}

/** Props for a backdrop that calls `onClose` when clicked outside the dialog box. */
export function backdropProps(className: string, onClose: () => void) {
  return {
    className,
    onClick: (event: { target: unknown; currentTarget: unknown }) => {
      if (event.target === event.currentTarget) {
        onClose();
      }
    },
  };
}
