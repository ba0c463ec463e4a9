/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ERROR_REPORT_URL?: string;
}
