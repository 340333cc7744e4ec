// A note's content as a list of blocks (paragraph texts and pictures), and
// which blocks of an earlier version differ from the note as it is now: what
// the read-only view of "历史版本" marks.
import { getImageName, readContentDocument } from '../../content/content';

export type Block = { kind: 'text'; text: string } | { kind: 'picture'; name: string };

/** The top-level blocks of `content`, in order: each paragraph's text, each named picture. */
export function contentBlocks(content: string): Block[] {
  const doc = readContentDocument(content);
  const blocks: Block[] = [];
  for (const node of Array.from(doc.body.childNodes)) {
    if (node.nodeType === node.ELEMENT_NODE && (node as Element).tagName === 'IMG') {
      const name = getImageName(node as Element);
      if (name !== null) blocks.push({ kind: 'picture', name });
      continue;
    }
    const text = (node.textContent ?? '').replace(/\u00A0/g, ' ');
    if (node.nodeType === node.TEXT_NODE && text.trim() === '') continue;
    blocks.push({ kind: 'text', text });
    // A picture inside a paragraph still shows as a block of its own.
    if (node.nodeType === node.ELEMENT_NODE) {
      for (const img of Array.from((node as Element).querySelectorAll('img'))) {
        const name = getImageName(img);
        if (name !== null) blocks.push({ kind: 'picture', name });
      }
    }
  }
  return blocks;
}

const key = (block: Block) => (block.kind === 'text' ? `t:${block.text}` : `p:${block.name}`);

/**
 * For each block of `version`, whether it is changed relative to `current`:
 * blocks outside a longest common run of equal blocks (in order) are changed,
 * so an inserted or removed paragraph marks only itself, not what follows.
 */
export function changedBlocks(version: readonly Block[], current: readonly Block[]): boolean[] {
  const a = version.map(key);
  const b = current.map(key);
  // lengths[i][j]: longest common subsequence of a[i..] and b[j..].
  const lengths = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      lengths[i][j] = a[i] === b[j] ? lengths[i + 1][j + 1] + 1 : Math.max(lengths[i + 1][j], lengths[i][j + 1]);
    }
  }
  const changed = new Array<boolean>(a.length).fill(true);
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      changed[i] = false;
      i += 1;
      j += 1;
    } else if (lengths[i + 1][j] >= lengths[i][j + 1]) {
      i += 1;
    } else {
      j += 1;
    }
  }
  return changed;
}

/** "+1.2 KB", "-300 B", "±0 B"; null (the oldest version) gives "". */
export function sizeChangeText(delta: number | null): string {
  if (delta === null) return '';
  const sign = delta > 0 ? '+' : delta < 0 ? '-' : '±';
  const bytes = Math.abs(delta);
  if (bytes < 1024) return `${sign}${bytes} B`;
  if (bytes < 1024 * 1024) return `${sign}${(bytes / 1024).toFixed(1)} KB`;
  return `${sign}${(bytes / 1024 / 1024).toFixed(1)} MB`;
}
