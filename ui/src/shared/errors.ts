// A failed command's error text turned into something a user can act on. The first rule looks at
// the text as the program wrote it (its Korean hotkey error); the others ignore case.
const RULES: { needles: string[]; text: string }[] = [
  { needles: ['401', 'unauthorized', 'revoked'], text: '로그인이 필요해요. 다시 로그인해 주세요.' },
  {
    needles: ['500', '502', '503', '504', '서버 오류'],
    text: '서버에 잠시 문제가 생겼어요. 잠시 후 다시 시도해 주세요.',
  },
  { needles: ['reset', 'broken pipe', 'unexpected eof'], text: '서버와 연결이 끊겼어요. 다시 시도해 주세요.' },
  {
    needles: ['연결 실패', 'connect', 'timed out', 'timeout', 'dns', 'refused', 'network', 'unreachable'],
    text: '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요.',
  },
];

export const HOTKEY_TAKEN_TEXT = '이 단축키는 다른 앱이 쓰고 있어요. 다른 단축키로 바꿔 주세요.';

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error === undefined || error === null) return '';
  return String(error);
}

export function friendlyError(error: unknown, fallback: string): string {
  const message = errorMessage(error);
  console.error('[vekora] error:', message);
  if (message.includes('단축키')) return HOTKEY_TAKEN_TEXT;
  const lower = message.toLowerCase();
  return RULES.find((rule) => rule.needles.some((needle) => lower.includes(needle)))?.text ?? fallback;
}
