// What the capsule's label reads: the target application, or the silence countdown.

export type SilenceState = 'active' | 'counting' | 'waiting';

export const DEFAULT_APP_LABEL = '받아쓰는 중';

export function silenceState(value: unknown): SilenceState {
  return value === 'waiting' || value === 'counting' ? value : 'active';
}

export function silenceSeconds(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : -1;
}

export function appLabel(name: unknown): string {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  return trimmed === '' ? DEFAULT_APP_LABEL : trimmed;
}

export function pillLabel(state: SilenceState, seconds: number, app: string): string {
  if (state === 'waiting') return '음성 입력 대기 중';
  if (state === 'counting') return `${seconds}초 후 대기`;
  return app;
}
