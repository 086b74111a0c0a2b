import { TERM_LIMIT } from './constants';

// Trimmed, blank lines and exact repeats dropped; over the limit the longest terms stay,
// still in the order the user wrote them.
export function normalizeTerms(lines: readonly string[]): string[] {
  const seen = new Set<string>();
  const terms: string[] = [];
  for (const line of lines) {
    const term = line.trim();
    if (term === '' || seen.has(term)) continue;
    seen.add(term);
    terms.push(term);
  }
  if (terms.length <= TERM_LIMIT) return terms;
  // Stable sort: among equal lengths the earlier term ranks first and so survives.
  const kept = new Set(
    terms
      .map((term, index) => ({ term, index }))
      .sort((a, b) => b.term.length - a.term.length)
      .slice(0, TERM_LIMIT)
      .map((entry) => entry.index),
  );
  return terms.filter((_, index) => kept.has(index));
}
