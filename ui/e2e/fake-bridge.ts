// A stand-in for the program's window.__VEKORA__: answers commands as the test scripts them and
// records every call, event subscription, emit and own-window operation.
import type { Page } from '@playwright/test';

export interface FakeAnswers {
  // command -> answer: {ok: value} resolves, {err: text} rejects; unscripted commands resolve null.
  [command: string]: { ok: unknown } | { err: unknown };
}

export interface Recorded {
  calls: { command: string; args: unknown }[];
  emitted: { event: string; payload: unknown }[];
  window: { op: string; args: unknown[] }[];
}

export async function installFakeBridge(page: Page, answers: FakeAnswers = {}, version = '0.9.15'): Promise<void> {
  await page.addInitScript(
    ({ answers, version }) => {
      const recorded = { calls: [], emitted: [], window: [] } as {
        calls: { command: string; args: unknown }[];
        emitted: { event: string; payload: unknown }[];
        window: { op: string; args: unknown[] }[];
      };
      const scripted: Record<string, { ok: unknown } | { err: unknown }> = { ...answers };
      const listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
      const deliver = (event: string, payload: unknown) => {
        for (const fn of listeners.get(event) ?? []) fn({ event, payload });
      };
      const listen = (event: string, fn: (e: { event: string; payload: unknown }) => void) => {
        listeners.set(event, [...(listeners.get(event) ?? []), fn]);
        return Promise.resolve(() => {
          listeners.set(event, (listeners.get(event) ?? []).filter((f) => f !== fn));
        });
      };
      const w = window as unknown as Record<string, unknown>;
      w.__VEKORA__ = Object.freeze({
        invoke(command: string, args: unknown = {}) {
          recorded.calls.push({ command, args });
          const answer = scripted[command];
          if (answer && 'err' in answer) return Promise.reject(answer.err);
          return Promise.resolve(answer ? answer.ok : null);
        },
        listen,
        unlisten(event: string, fn: (e: unknown) => void) {
          listeners.set(event, (listeners.get(event) ?? []).filter((f) => f !== fn));
        },
        emit(event: string, payload: unknown) {
          recorded.emitted.push({ event, payload });
          deliver(event, payload);
          return Promise.resolve(null);
        },
        app: { version: () => Promise.resolve(version) },
        window: {
          hide: () => (recorded.window.push({ op: 'hide', args: [] }), Promise.resolve(null)),
          setSize: (width: number, height: number) => (
            recorded.window.push({ op: 'setSize', args: [width, height] }), Promise.resolve(null)
          ),
          onMoved: (fn: (e: unknown) => void) => listen('vekora://window-moved', fn),
        },
      });
      // Test controls: fire an event, change an answer, read what was recorded.
      w.__fake__ = {
        recorded,
        fire: deliver,
        answer: (command: string, answer: { ok: unknown } | { err: unknown }) => (scripted[command] = answer),
      };
    },
    { answers, version },
  );
}

export async function recorded(page: Page): Promise<Recorded> {
  return page.evaluate(() => (window as unknown as { __fake__: { recorded: Recorded } }).__fake__.recorded);
}

export async function fire(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ([event, payload]) => (window as unknown as { __fake__: { fire: (e: string, p: unknown) => void } }).__fake__.fire(event as string, payload),
    [event, payload] as const,
  );
}

// The answer to command from now on.
export async function answer(page: Page, command: string, value: { ok: unknown } | { err: unknown }): Promise<void> {
  await page.evaluate(
    ([command, value]) =>
      (window as unknown as { __fake__: { answer: (c: string, a: unknown) => void } }).__fake__.answer(
        command as string,
        value,
      ),
    [command, value] as const,
  );
}
