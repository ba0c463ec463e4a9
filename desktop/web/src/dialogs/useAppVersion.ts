import { useEffect, useState } from "react";
import { appVersion } from "../bridge";

/** The program's version, asked for whenever `isOpen` turns true and it is still unknown; "" when unknown. */
export function useAppVersion(isOpen: boolean): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    if (!isOpen || version) {
      return;
    }
    let live = true;
    appVersion()
      .then((text) => live && setVersion(text))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [isOpen, version]);
  return version;
}
