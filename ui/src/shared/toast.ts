import { TOAST_MS } from './constants';
import { svgIcon } from './dom';

export type ToastKind = 'success' | 'error' | 'info';

const BASE =
  'inline-flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs font-medium animate-fade-in';
const TONES: Record<ToastKind, string> = {
  success: 'border-ok/30 bg-ok-soft text-ok',
  error: 'border-danger/30 bg-danger-soft text-danger',
  info: 'border-line bg-sunken text-ink-2',
};
const ICONS: Record<ToastKind, string[]> = {
  success: ['M20 6 9 17l-5-5'],
  error: ['M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Z', 'm15 9-6 6', 'm9 9 6 6'],
  info: ['M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Z', 'M12 16v-4', 'M12 8h.01'],
};

let hideTimer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string, kind: string = 'info'): void {
  const area = document.getElementById('msg');
  if (!area) return;
  clearTimeout(hideTimer);
  const tone: ToastKind = kind === 'success' || kind === 'error' ? kind : 'info';
  area.className = `${BASE} ${TONES[tone]}`;
  area.setAttribute('data-kind', tone);
  const label = document.createElement('span');
  label.textContent = text;
  area.replaceChildren(svgIcon(14, ICONS[tone], 'shrink-0'), label);
  area.hidden = false;
  hideTimer = setTimeout(() => {
    area.hidden = true;
  }, TOAST_MS);
}
