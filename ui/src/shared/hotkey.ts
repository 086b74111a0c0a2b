import { keyLabel } from './accelerator';
import { el } from './dom';

export const KEYCAP_CLASS =
  'keycap inline-flex h-7 min-w-7 select-none items-center justify-center rounded-md border border-key-edge ' +
  'border-b-[3px] border-b-key-skirt bg-linear-to-b from-key-top to-key-top-2 px-2 font-sans text-xs font-semibold ' +
  'text-ink shadow-sm';
const SEPARATOR_CLASS = 'text-xs font-semibold text-ink-3';

// The keycap labels of an accelerator; empty parts (doubled or stray "+") are no keys.
export function hotkeyKeyLabels(accelerator: string): string[] {
  return accelerator
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((part) => keyLabel(part) ?? part.toUpperCase());
}

export function renderHotkeyKeys(accelerator: string): void {
  const target = document.getElementById('hotkey_visual_keys');
  if (!target) return;
  const labels = hotkeyKeyLabels(accelerator.trim());
  if (labels.length === 0) {
    target.replaceChildren(el('span', 'text-xs text-ink-3', '지정된 단축키 없음'));
    return;
  }
  const nodes: HTMLElement[] = [];
  labels.forEach((label, i) => {
    if (i > 0) nodes.push(el('span', SEPARATOR_CLASS, '+'));
    nodes.push(el('kbd', KEYCAP_CLASS, label));
  });
  target.replaceChildren(...nodes);
}
