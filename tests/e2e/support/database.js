import { execFileSync } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';

// Direct looks at the local backend's database and mail outbox, which no API
// caller has. The settings come from scripts/with-local-backend.sh.
function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through scripts/with-local-backend.sh`);
  return value;
}

/**
 * Runs SQL as the database superuser. Parameters $1, $2, ... are passed as
 * psql variables, which psql quotes as literals. A select answers its rows.
 */
export function queryDatabase(sql, params = []) {
  const text = sql.replace(/\$(\d+)/g, (_m, n) => `:'p${n}'`);
  const isSelect = /^\s*select\b/i.test(sql);
  const statement = isSelect ? `select coalesce(json_agg(q), '[]') from (${text}) q` : text;
  const variables = params.flatMap((value, i) => ['-v', `p${i + 1}=${value}`]);
  const out = execFileSync(
    setting('TALLYVANE_BACKEND_PSQL'),
    ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', ...variables, '-d', setting('TALLYVANE_BACKEND_ADMIN_DB')],
    { encoding: 'utf8', input: `${statement};\n` },
  ).trim();
  return isSelect ? JSON.parse(out) : out;
}

/** The recovery links mailed to an address, oldest first. */
export function readRecoveryLinks(email) {
  const path = setting('TALLYVANE_BACKEND_OUTBOX');
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((message) => message.type === 'recovery' && message.email === email)
    .map((message) => message.link);
}
