import { invoke } from '../bridge';
import { ARGS, COMMANDS } from '../protocol';
import { byId } from '../shared/dom';
import { friendlyError } from '../shared/errors';
import { showToast } from '../shared/toast';
import { loadedConfig } from './config';

export interface AccountInfo {
  email: string;
  sub: string;
}

export const LOGGED_OUT_TEXT = 'Google 계정으로 로그인하세요';

// The server's account text; without a text "sub" the account can't be shown, so it is a failure.
export function parseAccount(answer: unknown): AccountInfo {
  const value: unknown = typeof answer === 'string' ? JSON.parse(answer) : answer;
  if (typeof value !== 'object' || value === null) throw new Error('account answer is not an object');
  const { email, sub } = value as Record<string, unknown>;
  if (typeof sub !== 'string') throw new Error('account answer has no sub');
  return { email: typeof email === 'string' ? email : '', sub };
}

function setStatus(text: string, loggedIn: boolean): void {
  const line = byId('acctmsg');
  if (!line) return;
  line.textContent = text;
  line.classList.toggle('text-ok', loggedIn);
  line.classList.toggle('text-ink-3', !loggedIn);
}

function display(loggedIn: boolean): void {
  byId('account_logged_out')?.classList.toggle('hidden', loggedIn);
  const card = byId('account_logged_in');
  card?.classList.toggle('hidden', !loggedIn);
  card?.classList.toggle('flex', loggedIn);
  card?.classList.toggle('flex-col', loggedIn);
  byId('glogout')?.classList.toggle('hidden', !loggedIn);
}

export function showAccount(info: AccountInfo): void {
  display(true);
  const name = info.email || info.sub;
  const email = byId('user_email');
  if (email) email.textContent = name;
  const sub = byId('user_sub');
  if (sub) sub.textContent = `UID: ${info.sub.slice(0, 16)}`;
  const avatar = byId('user_avatar');
  if (avatar) avatar.textContent = name.trim().charAt(0).toUpperCase() || 'U';
  setStatus('연결됨', true);
}

export function showLoggedOut(text: string = LOGGED_OUT_TEXT): void {
  display(false);
  setStatus(text, false);
}

async function checkConnection(serverUrl: string, token: string): Promise<AccountInfo> {
  const answer = await invoke(COMMANDS.CHECK_CONNECTION, { [ARGS.SERVER_URL]: serverUrl, [ARGS.AUTH_TOKEN]: token });
  return parseAccount(answer);
}

// At start: a stored token is only trusted once the server accepts it.
export async function checkStoredAccount(serverUrl: string, token: string): Promise<void> {
  if (token === '') {
    showLoggedOut(LOGGED_OUT_TEXT);
    return;
  }
  try {
    showAccount(await checkConnection(serverUrl, token));
  } catch {
    showLoggedOut('로그인이 풀렸어요. 다시 로그인해 주세요.');
  }
}

async function signIn(): Promise<void> {
  setStatus('브라우저에서 Google 로그인을 마쳐주세요...', false);
  showToast('로그인 창을 여는 중...', 'info');
  try {
    const token = await invoke<string>(COMMANDS.GOOGLE_LOGIN, { [ARGS.CLIENT_ID]: '', [ARGS.CLIENT_SECRET]: '' });
    const cfg = loadedConfig();
    if (cfg) cfg.auth_token = token;
    showAccount(await checkConnection(cfg?.server_url ?? '', token));
    showToast('로그인했어요.', 'success');
  } catch (error) {
    const text = friendlyError(error, '로그인하지 못했어요. 다시 시도해 주세요.');
    setStatus(text, false);
    showToast(text, 'error');
  }
}

async function signOut(): Promise<void> {
  try {
    await invoke(COMMANDS.LOGOUT);
  } catch (error) {
    showToast(friendlyError(error, '로그아웃하지 못했어요. 잠시 후 다시 시도해 주세요.'), 'error');
    return;
  }
  const cfg = loadedConfig();
  if (cfg) cfg.auth_token = '';
  showLoggedOut('로그아웃했어요.');
  showToast('로그아웃했어요.', 'info');
}

// The speech server refused the token; the program has already cleared its stored copy.
export function onAuthExpired(): void {
  const cfg = loadedConfig();
  if (cfg) cfg.auth_token = '';
  const text = '로그인이 만료됐어요. 다시 로그인해 주세요.';
  showLoggedOut(text);
  showToast(text, 'error');
}

export function wireAccount(): void {
  byId('glogin')?.addEventListener('click', () => void signIn());
  byId('glogout')?.addEventListener('click', () => void signOut());
}
