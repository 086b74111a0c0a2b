// The page's only way to the program: everything that touches window.__VEKORA__ is here.
import type { CommandName, EventName } from './protocol';

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}
export type Unlisten = () => void;

interface VekoraApi {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent<unknown>) => void): Promise<Unlisten>;
  unlisten(event: string, handler: (e: BridgeEvent<unknown>) => void): void;
  emit(event: string, payload?: unknown): Promise<unknown>;
  app: { version(): Promise<string> };
  window: {
    hide(): Promise<unknown>;
    setSize(width: number, height: number): Promise<unknown>;
    onMoved(handler: (e: BridgeEvent<{ x: number; y: number }>) => void): Promise<Unlisten>;
  };
}

declare global {
  interface Window {
    __VEKORA__?: VekoraApi;
  }
}

function api(): VekoraApi {
  const found = window.__VEKORA__;
  if (!found) throw new Error('the program bridge is missing');
  return found;
}

// Rejects with the command's error value (a text for the program's commands).
export function invoke<T = unknown>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return api().invoke(command, args) as Promise<T>;
}

export function listen<T = unknown>(event: EventName, handler: (e: BridgeEvent<T>) => void): Promise<Unlisten> {
  return api().listen(event, handler as (e: BridgeEvent<unknown>) => void);
}

export function emit(event: EventName, payload: unknown): Promise<unknown> {
  return api().emit(event, payload);
}

export function appVersion(): Promise<string> {
  return api().app.version();
}

export function hideOwnWindow(): Promise<unknown> {
  return api().window.hide();
}

// Logical pixels, the inner size of the page's own window.
export function setOwnWindowSize(width: number, height: number): Promise<unknown> {
  return api().window.setSize(width, height);
}

// Moves of the page's own window, in physical pixels.
export function onOwnWindowMoved(handler: (position: { x: number; y: number }) => void): Promise<Unlisten> {
  return api().window.onMoved((e) => handler(e.payload));
}
