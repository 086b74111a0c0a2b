import { describe, expect, it } from 'vitest';

import { appLabel, pillLabel, silenceSeconds, silenceState } from '../src/overlay/label';
import { overlayHeight, paintedHeight, parseStoredPosition, popoverHeight, wheelOpacity } from '../src/overlay/layout';
import { barScales } from '../src/overlay/meter';
import {
  cutBody,
  lastSeenNoticeId,
  noticeDate,
  noticePosts,
  noticeToKeep,
  noticeToOpen,
  recentNotices,
  type NoticePost,
} from '../src/overlay/notice-rules';
import { remember, updateTone, updateView, type Remembered } from '../src/overlay/update-rules';
import { clampOpacity } from '../src/shared/opacity';

describe('level meter', () => {
  it.each([
    [0, [0.15, 0.15, 0.15, 0.15, 0.15]],
    [0.25, [0.7, 1, 1, 0.9, 0.65]],
    [0.2125, [0.6175, 0.8725, 1, 0.7875, 0.575]],
    [1, [1, 1, 1, 1, 1]],
    [-0.5, [0.15, 0.15, 0.15, 0.15, 0.15]],
    [Number.NaN, [0.15, 0.15, 0.15, 0.15, 0.15]],
  ])('level %s', (level, scales) => {
    barScales(level).forEach((s, k) => expect(s).toBeCloseTo(scales[k], 10));
  });
});

describe('capsule label', () => {
  it.each([
    ['counting', 3, '3초 후 대기'],
    ['waiting', -1, '음성 입력 대기 중'],
    ['active', 3, '메모장'],
  ] as const)('%s with %s seconds', (state, seconds, label) => {
    expect(pillLabel(state, seconds, '메모장')).toBe(label);
  });

  it.each([
    ['waiting', 'waiting'],
    ['counting', 'counting'],
    ['active', 'active'],
    ['paused', 'active'],
    [undefined, 'active'],
  ])('silence state %s reads as %s', (given, taken) => {
    expect(silenceState(given)).toBe(taken);
  });

  it('seconds default to -1 and names fall back to the dictation label', () => {
    expect(silenceSeconds(undefined)).toBe(-1);
    expect(silenceSeconds(12)).toBe(12);
    expect(appLabel('  한글 문서  ')).toBe('한글 문서');
    expect(appLabel('   ')).toBe('받아쓰는 중');
    expect(appLabel(null)).toBe('받아쓰는 중');
  });
});

describe('opacity', () => {
  it.each([
    ['abc', 100],
    [24.5, 25],
    [100.4, 100],
    [57.5, 58],
    [-3, 25],
    [undefined, 100],
    ['', 25],
    [null, 25],
    ['60', 60],
  ])('clampOpacity(%s) = %s', (value, expected) => {
    expect(clampOpacity(value)).toBe(expected);
  });

  it('ten turns downward from 100 end at 50; the limits hold', () => {
    let value = 100;
    for (let i = 0; i < 10; i++) value = wheelOpacity(value, 100);
    expect(value).toBe(50);
    expect(wheelOpacity(25, 100)).toBe(25);
    expect(wheelOpacity(100, -100)).toBe(100);
    expect(wheelOpacity(50, 0)).toBe(55);
  });
});

describe('window sizes and stored position', () => {
  it('popover height adds the spacing to the measured parts', () => {
    expect(popoverHeight(34, 24, 200)).toBe(12 + 34 + 24 + 12 + 200 + 18 + 4);
    expect(popoverHeight(undefined, 0, 100)).toBe(12 + 34 + 0 + 12 + 100 + 18 + 4);
    expect(overlayHeight(40)).toBe(72);
    expect(overlayHeight(180.2)).toBe(181);
  });

  // What is painted sets the height: a card that gave way to a bubble leaves nothing tall behind.
  it.each([
    ['the capsule', { capsule: 34, tabRow: 0 }, 72],
    ['the capsule with its tabs', { capsule: 34, tabRow: 24 }, 72],
    ['an open card', { capsule: 34, tabRow: 24, card: 270 }, 374],
    ['an open card before layout', { tabRow: 0, card: 100 }, 180],
    ['a one-line bubble', { bubble: 42, tabRow: 0 }, 72],
    ['a bubble of three lines', { bubble: 74, tabRow: 0 }, 100],
    ['a bubble over an open card', { bubble: 42, capsule: 34, tabRow: 24, card: 270 }, 72],
  ])('%s', (_, parts, height) => {
    expect(paintedHeight(parts)).toBe(height);
  });

  it.each([
    ['[1500,-20]', { x: 1500, y: -20 }],
    ['[10.5, 3]', { x: 10.5, y: 3 }],
    ['[1,2,3]', null],
    ['[1]', null],
    ['{"x":1,"y":2}', null],
    ['["1",2]', null],
    ['not json', null],
    [null, null],
  ])('%s', (text, position) => {
    expect(parseStoredPosition(text)).toEqual(position);
  });
});

const DAY = 24 * 60 * 60 * 1000;
const NOW = Date.parse('2026-12-15T12:00:00Z');
const at = (daysAgo: number) => new Date(NOW - daysAgo * DAY).toISOString();

describe('notices', () => {
  it('recent means at most seven days old, by published_at else created_at; unreadable dates stay', () => {
    const posts: NoticePost[] = [
      { id: 1, published_at: at(7) },
      { id: 2, published_at: at(7.001) },
      { id: 3, created_at: at(1) },
      { id: 4, published_at: at(30), created_at: at(1) },
      { id: 5, published_at: 'someday' },
      { id: 6 },
    ];
    expect(recentNotices(posts, NOW).map((p) => p.id)).toEqual([1, 3, 5, 6]);
  });

  it.each([
    [null, 0],
    ['', 0],
    ['abc', 0],
    ['7', 7],
    [' 12 ', 12],
  ])('last seen id from %s is %s', (stored, id) => {
    expect(lastSeenNoticeId(stored)).toBe(id);
  });

  const newestFirst: NoticePost[] = [{ id: 7 }, { id: 5 }];
  const oldestFirst: NoticePost[] = [{ id: 3 }, { id: 5 }, { id: 7 }];
  it.each([
    [newestFirst, 5, 7],
    [newestFirst, 7, 7],
    [oldestFirst, 3, 5],
    [oldestFirst, 0, 3],
    [oldestFirst, 9, 3],
  ])('the tab opens the first unread else the first (%j, seen %s)', (posts, seen, id) => {
    expect(noticeToOpen(posts, seen)?.id).toBe(id);
  });

  it('a refreshed list keeps the shown notice when it is still there', () => {
    expect(noticeToKeep(oldestFirst, 7, 0)?.id).toBe(7);
    expect(noticeToKeep(oldestFirst, 99, 3)?.id).toBe(5);
    expect(noticeToKeep([], 7, 0)).toBeUndefined();
  });

  it.each([
    ['a'.repeat(180), 'a'.repeat(180), false],
    ['a'.repeat(181), `${'a'.repeat(180)} …`, true],
    [`${'a'.repeat(175)}     bbbbbb`, `${'a'.repeat(175)} …`, true],
    // A surrogate pair counts as two units, as the server counts.
    [`${'😀'.repeat(91)}`, `${'😀'.repeat(90)} …`, true],
    [undefined, '', false],
  ])('body cut %#', (body, text, cut) => {
    expect(cutBody(body)).toEqual({ text, cut });
  });

  it('dates read in Korean, empty when unreadable', () => {
    expect(noticeDate({ id: 1, published_at: '2026-03-05T12:00:00Z' })).toBe('2026년 3월 5일');
    expect(noticeDate({ id: 1, created_at: '2026-11-20T12:00:00Z' })).toBe('2026년 11월 20일');
    expect(noticeDate({ id: 1, published_at: 'soon' })).toBe('');
    expect(noticeDate({ id: 1 })).toBe('');
  });

  it('a list without posts changes nothing; entries without an id are skipped', () => {
    expect(noticePosts({})).toBeNull();
    expect(noticePosts(null)).toBeNull();
    expect(noticePosts({ posts: [{ id: 2 }, { title: 'x' }, 3] })).toEqual([{ id: 2 }]);
  });
});

describe('update card', () => {
  const none: Remembered = { version: '', notes: [], sizeMb: undefined };
  it.each([
    [{ state: 'available', version: '1.2.0' }, { title: '새 버전 1.2.0', chip: 'NEW', percent: 0, installLabel: '지금 설치하고 다시 시작', installDisabled: false, laterHidden: false }],
    [{ state: 'available', urgent: true }, { title: '새 버전', chip: '필수', laterHidden: true }],
    [{ state: 'downloading', percent: 42.6 }, { percent: 42.6, installLabel: '내려받는 중…', installDisabled: true }],
    [{ state: 'downloading', percent: 140 }, { percent: 100 }],
    [{ state: 'downloading', percent: -5 }, { percent: 0 }],
    [{ state: 'ready' }, { chip: '준비 완료', percent: 100, installLabel: '지금 다시 시작', installDisabled: false }],
    [{ state: 'ready', urgent: true }, { chip: '필수' }],
    [{ state: 'restarting' }, { percent: 0, installLabel: '지금 설치하고 다시 시작' }],
  ])('%j', (state, expected) => {
    expect(updateView(state, remember(none, state))).toMatchObject(expected);
  });

  it('later states keep the version, notes and size given earlier', () => {
    const first = remember(none, { state: 'available', version: '2.0.1', notes: ['빠른 입력'], size_mb: 12 });
    const later = remember(first, { state: 'downloading', version: '', percent: 10 });
    expect(later).toEqual({ version: '2.0.1', notes: ['빠른 입력'], sizeMb: 12 });
    const view = updateView({ state: 'downloading', percent: 10 }, later);
    expect(view).toMatchObject({ title: '새 버전 2.0.1', meta: '12MB · 1분 안에 끝나요', notes: ['빠른 입력'] });
    expect(updateView({ state: 'available' }, remember(none, { size_mb: 0 })).meta).toBe('');
  });

  it.each([
    ['available', false, 'new'],
    ['downloading', false, 'new'],
    ['ready', false, 'ok'],
    ['ready', true, 'danger'],
    ['available', true, 'danger'],
  ] as const)('%s urgent=%s has tone %s', (phase, urgent, tone) => {
    expect(updateTone(phase, urgent)).toBe(tone);
  });
});
