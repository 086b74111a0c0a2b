// How an update state reads on the tab and the card.

export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'ready' | 'restarting';
export type UpdateTone = 'new' | 'ok' | 'danger';

export interface UpdateState {
  state?: string;
  version?: string;
  notes?: string[];
  urgent?: boolean;
  percent?: number;
  size_mb?: number;
}

// What the card keeps from earlier states: later progress reports often carry only the percent.
export interface Remembered {
  version: string;
  notes: string[];
  sizeMb: number | undefined;
}

export interface UpdateView {
  version: string;
  title: string;
  chip: string;
  meta: string;
  notes: string[];
  percent: number;
  laterHidden: boolean;
  installDisabled: boolean;
  installLabel: string;
}

export function updatePhase(state: UpdateState | null | undefined): UpdatePhase {
  const value = state?.state;
  return value === undefined ? 'idle' : (value as UpdatePhase);
}

export function updateTone(phase: UpdatePhase, urgent: boolean): UpdateTone {
  if (urgent) return 'danger';
  return phase === 'ready' ? 'ok' : 'new';
}

export function remember(previous: Remembered, state: UpdateState): Remembered {
  return {
    version: typeof state.version === 'string' && state.version !== '' ? state.version : previous.version,
    notes: Array.isArray(state.notes) ? state.notes.filter((n) => typeof n === 'string') : previous.notes,
    sizeMb: typeof state.size_mb === 'number' ? state.size_mb : previous.sizeMb,
  };
}

export function updatePercent(state: UpdateState, phase: UpdatePhase): number {
  const raw = typeof state.percent === 'number' && Number.isFinite(state.percent) ? state.percent : phase === 'ready' ? 100 : 0;
  return Math.min(100, Math.max(0, raw));
}

export function updateView(state: UpdateState, remembered: Remembered): UpdateView {
  const phase = updatePhase(state);
  const urgent = state.urgent === true;
  const version = typeof state.version === 'string' ? state.version : remembered.version;
  let chip = 'NEW';
  if (urgent) chip = '필수';
  else if (phase === 'ready') chip = '준비 완료';
  let installLabel = '지금 설치하고 다시 시작';
  if (phase === 'ready') installLabel = '지금 다시 시작';
  else if (phase === 'downloading') installLabel = '내려받는 중…';
  return {
    version,
    title: version === '' ? '새 버전' : `새 버전 ${version}`,
    chip,
    meta: remembered.sizeMb ? `${remembered.sizeMb}MB · 1분 안에 끝나요` : '',
    notes: remembered.notes,
    percent: updatePercent(state, phase),
    laterHidden: urgent,
    installDisabled: phase === 'downloading',
    installLabel,
  };
}
