import { OPACITY_MAX, OPACITY_MIN } from './constants';

// An indicator opacity in percent. Number() makes '' and null 0 (so the minimum) and
// undefined NaN (so the full default); halves round upward.
export function clampOpacity(value: unknown): number {
  const rounded = Math.round(Number(value));
  if (!Number.isFinite(rounded)) return OPACITY_MAX;
  return Math.min(OPACITY_MAX, Math.max(OPACITY_MIN, rounded));
}
