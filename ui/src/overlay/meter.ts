// The level meter: five bars whose vertical scale follows the microphone level.

const BAR_WEIGHTS = [0.55, 0.85, 1, 0.75, 0.5] as const;
export const BAR_REST_SCALE = 0.15;

export function barScales(level: number): number[] {
  const safe = Number.isFinite(level) ? level : 0;
  return BAR_WEIGHTS.map((weight) => Math.min(1, Math.max(BAR_REST_SCALE, BAR_REST_SCALE + safe * weight * 4)));
}
