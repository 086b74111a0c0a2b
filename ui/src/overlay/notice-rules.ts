// Which notices count as recent and unread, which one a card shows, and how a post reads.

export interface NoticePost {
  id: number;
  title?: string;
  body?: string;
  published_at?: string;
  created_at?: string;
}

const RECENT_MS = 7 * 24 * 60 * 60 * 1000;
const BODY_LIMIT = 180;

function postTime(post: NoticePost): number {
  const text = post.published_at ?? post.created_at;
  return text === undefined ? Number.NaN : Date.parse(text);
}

// A post whose date can't be read is kept: better shown once too often than never.
export function recentNotices(posts: readonly NoticePost[], now: number): NoticePost[] {
  return posts.filter((post) => {
    const time = postTime(post);
    return Number.isNaN(time) || now - time <= RECENT_MS;
  });
}

export function lastSeenNoticeId(stored: string | null): number {
  const value = stored === null || stored.trim() === '' ? Number.NaN : Number(stored);
  return Number.isFinite(value) ? value : 0;
}

export function isUnread(post: NoticePost, lastSeen: number): boolean {
  return post.id > lastSeen;
}

export function firstUnread(recent: readonly NoticePost[], lastSeen: number): NoticePost | undefined {
  return recent.find((post) => isUnread(post, lastSeen));
}

// What the notice tab opens: the first unread recent notice, else the first recent one.
export function noticeToOpen(recent: readonly NoticePost[], lastSeen: number): NoticePost | undefined {
  return firstUnread(recent, lastSeen) ?? recent[0];
}

// After a new list arrives: keep the notice on screen when it is still there.
export function noticeToKeep(
  recent: readonly NoticePost[],
  shownId: number | undefined,
  lastSeen: number,
): NoticePost | undefined {
  return recent.find((post) => post.id === shownId) ?? noticeToOpen(recent, lastSeen);
}

export interface CutBody {
  text: string;
  cut: boolean;
}

// Counted in UTF-16 code units, as the server's limit is.
export function cutBody(body: unknown): CutBody {
  const text = typeof body === 'string' ? body : '';
  if (text.length <= BODY_LIMIT) return { text, cut: false };
  return { text: `${text.slice(0, BODY_LIMIT).trimEnd()} …`, cut: true };
}

export function noticeDate(post: NoticePost): string {
  const time = postTime(post);
  if (Number.isNaN(time)) return '';
  return new Date(time).toLocaleDateString('ko-KR', { year: 'numeric', month: 'long', day: 'numeric' });
}

export function noticePosts(list: unknown): NoticePost[] | null {
  if (typeof list !== 'object' || list === null) return null;
  const posts = (list as { posts?: unknown }).posts;
  if (!Array.isArray(posts)) return null;
  return posts.filter((p): p is NoticePost => typeof p === 'object' && p !== null && typeof p.id === 'number');
}
