import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import { ARGS, COMMANDS, EVENTS } from '../src/protocol';

// The program's lists: `inline constexpr std::string_view NAME = "value";` inside a namespace.
function nativeList(header: string, namespace: string): Record<string, string> {
  const path = resolve(__dirname, '../../src/protocol/include/protocol', header);
  const text = readFileSync(path, 'utf8');
  const block = text.match(new RegExp(`namespace vekora::protocol::${namespace} \\{([\\s\\S]*?)\\n\\}`));
  if (!block) throw new Error(`no namespace ${namespace} in ${header}`);
  const out: Record<string, string> = {};
  for (const m of block[1].matchAll(/std::string_view (\w+) = "([^"]*)";/g)) out[m[1]] = m[2];
  return out;
}

describe('the page and the program name things alike', () => {
  it.each([
    ['events.hpp', 'events', EVENTS],
    ['commands.hpp', 'commands', COMMANDS],
    ['commands.hpp', 'args', ARGS],
  ])('%s %s', (header, namespace, page) => {
    expect({ ...page }).toEqual(nativeList(header, namespace));
  });
});
