let counter = 0;

/** A fresh e-mail address per call, so test runs never collide. */
export function uniqueEmail(label = 'owner') {
  counter += 1;
  return `${label}-${Date.now().toString(36)}-${counter}@example.com`;
}

export const PASSWORD = 'correct-horse-battery';
