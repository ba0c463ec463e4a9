/*
 * A stand-in for the desktop program's side of the bridge (see bridge.ts),
 * for unit tests (installed into jsdom) and browser tests (bundled into an
 * init script). It answers every command from a table of replies, keeps the
 * settings and the telemetry switch like the program does, and logs calls.
 */
import type { Settings } from "../dialogs/SettingsDialog";

export type { Settings };

export const defaultSettings: Settings = {
  wrap_paragraphs: "Disabled",
  lists_style: "Tight",
  indent_style: "Standard",
  code_blocks_style: "Backticks",
  preserve_html: "Disabled",
  media_path: "media",
  citation_style: "",
};

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A canned answer: a result, a failure value, or a function of the arguments. */
export type Reply =
  | { result: unknown }
  | { error: unknown }
  | ((args: Record<string, unknown>) => unknown | Promise<unknown>);

export class FakeFailure {
  constructor(readonly value: unknown) {}
}

export interface FakeProgram {
  calls: Call[];
  settings: Settings;
  telemetryEnabled: boolean;
  clipboard: string | null;
  version: string | null;
  acknowledgments: string | null;
  /** Sets the answer to a command until it is set again. */
  respond(cmd: string, reply: Reply): void;
  /** Sends an event to the page, as the program does. */
  emit(name: string, payload?: unknown): boolean;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installFakeProgram(target: Window = window): FakeProgram {
  // Results are kept as the JSON text the program would send, made when the
  // answer is set, as the program makes it off the page's thread.
  const replies = new Map<string, Reply | { resultText: string }>();
  const program: FakeProgram = {
    calls: [],
    settings: { ...defaultSettings },
    telemetryEnabled: true,
    clipboard: null,
    version: "4.8.3",
    acknowledgments: "Acknowledgments\n\nReact (MIT)\nKaTeX (MIT)\n",
    respond(cmd, reply) {
      replies.set(cmd, typeof reply === "object" && "result" in reply ? { resultText: JSON.stringify(reply.result ?? null) } : reply);
    },
    emit(name, payload = null) {
      return target.__penloft ? target.__penloft.emit(name, payload) : false;
    },
    callsOf(cmd) {
      return program.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
  };

  const builtIn: Record<string, (args: Record<string, unknown>) => unknown> = {
    frontend_ready: () => null,
    open_file: () => null,
    save_markdown: () => null,
    save_docx: () => null,
    track_render_failed: () => null,
    get_settings: () => ({ ...program.settings }),
    save_settings: (args) => {
      program.settings = { ...(args.settings as Settings) };
      return null;
    },
    get_telemetry_enabled: () => program.telemetryEnabled,
    set_telemetry_enabled: (args) => {
      program.telemetryEnabled = args.enabled === true;
      return null;
    },
    get_acknowledgments: () => {
      if (program.acknowledgments === null) {
        throw new FakeFailure("Failed to read acknowledgments: No such file or directory (os error 2) (path: /opt/penloft/Acknowledgments.txt)");
      }
      return program.acknowledgments;
    },
    "shell:read_clipboard": () => program.clipboard,
    "shell:app_version": () => {
      if (program.version === null) {
        throw new FakeFailure("version unknown");
      }
      return program.version;
    },
    "shell:open_url": () => null,
  };

  /** The reply text of a command. */
  async function answer(cmd: string, args: Record<string, unknown>): Promise<string> {
    const reply = replies.get(cmd);
    if (reply === undefined) {
      const handler = builtIn[cmd];
      if (!handler) {
        throw new FakeFailure(`Command ${cmd} not found`);
      }
      return JSON.stringify(handler(args) ?? null);
    }
    if (typeof reply === "function") {
      return JSON.stringify((await reply(args)) ?? null);
    }
    if ("resultText" in reply) {
      return reply.resultText;
    }
    if ("error" in reply) {
      throw new FakeFailure(reply.error);
    }
    return JSON.stringify(reply.result ?? null);
  }

  target.webkit = {
    messageHandlers: {
      ipc: {
        async postMessage(message: string): Promise<unknown> {
          const { cmd, args } = JSON.parse(message) as Call;
          program.calls.push({ cmd, args });
          try {
            return await answer(cmd, args);
          } catch (failure) {
            const value = failure instanceof FakeFailure ? failure.value : String(failure);
            throw new Error(JSON.stringify(value));
          }
        },
      },
    },
  };
  return program;
}
