import { emit, invoke } from '../bridge';
import { ARGS, COMMANDS, EVENTS } from '../protocol';
import { byId } from '../shared/dom';

// A preview of the overlay's update notices, cycled by double-clicking the version badge.
export const DEMO_STATES: readonly Record<string, unknown>[] = [
  {
    state: 'available',
    version: 'v0.9.14',
    size_mb: 43.7,
    notes: ['무음 자동 종료가 더 안정적으로 동작해요', '설정 창에서 저장하면 자동으로 닫혀요', '인디케이터가 더 가볍고 선명해졌어요'],
  },
  { state: 'downloading', version: 'v0.9.14', percent: 46 },
  { state: 'downloading', version: 'v0.9.14', percent: 78 },
  { state: 'ready', version: 'v0.9.14' },
  { state: 'idle' },
];
// The overlay may only now be loading its page: a second copy reaches it once it listens.
const REPEAT_MS = 900;

let step = 0;

async function showDemoStep(state: Record<string, unknown>, last: boolean): Promise<void> {
  try {
    await invoke(COMMANDS.OVERLAY_ENSURE_VISIBLE);
    void emit(EVENTS.UPDATE_STATE, state).catch(() => {});
    setTimeout(() => void emit(EVENTS.UPDATE_STATE, state).catch(() => {}), REPEAT_MS);
  } catch {
    void emit(EVENTS.UPDATE_STATE, state).catch(() => {});
  }
  if (!last) return;
  try {
    // Before any dictation there is nothing for the overlay to show once the demo ends.
    if ((await invoke(COMMANDS.GET_OVERLAY_STATE)) === null) {
      await invoke(COMMANDS.OVERLAY_SET_VISIBLE, { [ARGS.VISIBLE]: false });
    }
  } catch {
    // The demo is cosmetic; a failed overlay call changes nothing the user relies on.
  }
}

export function wireVersionDemo(): void {
  const badge = byId('version_badge');
  if (!badge) return;
  badge.title = '더블클릭: 업데이트 안내 데모(임시)';
  badge.classList.add('cursor-pointer');
  badge.addEventListener('dblclick', () => {
    const state = DEMO_STATES[step];
    step = (step + 1) % DEMO_STATES.length;
    void showDemoStep(state, step === 0);
  });
}
