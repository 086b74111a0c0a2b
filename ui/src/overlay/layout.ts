// Sizes and positions of the overlay window.

import { OPACITY_MAX, OPACITY_MIN, WHEEL_STEP } from '../shared/constants';

export const OVERLAY_WIDTH = 320;
export const OVERLAY_MIN_HEIGHT = 72;
const CAPSULE_FALLBACK_HEIGHT = 34;
const BODY_PADDING = 6;
// How far the bubble's shadow reaches below it.
const BUBBLE_SHADOW = 20;

export function overlayHeight(h: number): number {
  return Math.max(OVERLAY_MIN_HEIGHT, Math.ceil(h));
}

// Body padding and card spacing around the measured parts, plus a little slack for the shadow.
export function popoverHeight(capsule: number | undefined, tabRow: number, card: number): number {
  return 2 * BODY_PADDING + (capsule ?? CAPSULE_FALLBACK_HEIGHT) + tabRow + 12 + card + 18 + 4;
}

// The measured parts the overlay paints: the notice bubble in place of the capsule, or the
// capsule (absent: not laid out yet) with its tab row and the open card, if any.
export interface PaintedParts {
  bubble?: number;
  capsule?: number;
  tabRow: number;
  card?: number;
}

// The window's height for what it paints, so no empty part of it lies over the windows below.
export function paintedHeight(parts: PaintedParts): number {
  if (parts.bubble !== undefined) return overlayHeight(BODY_PADDING + parts.bubble + BUBBLE_SHADOW);
  if (parts.card !== undefined) return overlayHeight(popoverHeight(parts.capsule, parts.tabRow, parts.card));
  return overlayHeight(2 * BODY_PADDING + (parts.capsule ?? CAPSULE_FALLBACK_HEIGHT) + parts.tabRow);
}

// The stored position is restored only when it is exactly [x, y]; anything else is ignored.
export function parseStoredPosition(text: string | null): { x: number; y: number } | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length !== 2) return null;
  const [x, y] = value;
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { x, y };
}

// A turn downward dims the overlay, any other turn brightens it.
export function wheelOpacity(current: number, deltaY: number): number {
  const next = deltaY > 0 ? current - WHEEL_STEP : current + WHEEL_STEP;
  return Math.min(OPACITY_MAX, Math.max(OPACITY_MIN, next));
}
