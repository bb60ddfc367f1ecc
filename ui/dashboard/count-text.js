/** "1 entry", "0 entries": a count with its noun in the right number. */
export function countText(count, singular, plural) {
  return `${count} ${count === 1 ? singular : plural}`;
}
