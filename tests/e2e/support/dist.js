import { readFileSync } from 'node:fs';
import path from 'node:path';

export const DIST = path.resolve(import.meta.dirname, '../../../dist');

export function builtIndexHtml() {
  return readFileSync(path.join(DIST, 'index.html'), 'utf8');
}
