import { OPACITY_MAX, OPACITY_MIN } from './constants';

// Number() semantics on purpose: absent gives NaN (→ 100), '' and null give 0 (→ 25).
export function clampOpacity(value: unknown): number {
  const n = Math.floor(Number(value) + 0.5);
  if (!Number.isFinite(n)) return OPACITY_MAX;
  return Math.min(OPACITY_MAX, Math.max(OPACITY_MIN, n));
}
